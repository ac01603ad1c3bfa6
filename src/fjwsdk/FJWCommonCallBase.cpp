/*
 * Turns the optional texts a derived call supplies into the three envelope strings, with "" for an
 * absent one, and serialises them.
 */
#include "src/fjwsdk/FJWCommonCallBase.h"

std::string FJWCommonCallBase::functionName() const { return GetFunctionName().value_or(""); }

std::string FJWCommonCallBase::paramData() const { return GetParamStringData().value_or(""); }

std::string FJWCommonCallBase::callback() const { return GetCallBack().value_or(""); }

std::string FJWCommonCallBase::ToJson() const {
    // The parameter text goes in as a string, so JSON inside it is escaped: {} becomes
    // "params":"{}", not a nested object. The ordered type keeps func, params, callback in this
    // order.
    return Compact({{"func", functionName()}, {"params", paramData()}, {"callback", callback()}});
}

std::optional<std::string> FJWCommonCallBase::GetCallBack() const { return std::string(kDefaultCallback); }

nlohmann::ordered_json FJWCommonCallBase::TextValue(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return *text;
}

std::string FJWCommonCallBase::Compact(const nlohmann::ordered_json& value) { return value.dump(); }
