#pragma once
// Base of every call to the host: a record says the call name, its parameter text and the host
// method that receives the answer, and serialises to the envelope {"func","params","callback"}
// (three strings, compact). Records are made for one call and not reused.
//
//     OpenNativePageCall call;
//     call.nativePageUrl = "app://na/login";
//     call.callbackFunctionName = "OnLoginCallback";
//     FJWSDK::CallNative(call);   // {"func":"openNativePage","params":"app://na/login","callback":"OnLoginCallback"}
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

class FJWCommonCallBase {
public:
    /// Answer method of every call that names no other.
    static constexpr std::string_view kDefaultCallback = "OnDefaultFJWCallback";

    virtual ~FJWCommonCallBase() = default;

    /// GetFunctionName(), or "" when it gives none.
    std::string functionName() const;
    /// GetParamStringData(), or "" when it gives none.
    std::string paramData() const;
    /// GetCallBack(), or "" when it gives none.
    std::string callback() const;

    /// The envelope text, compact; throws nlohmann::json::type_error on text that is not UTF-8.
    std::string ToJson() const;

protected:
    virtual std::optional<std::string> GetFunctionName() const = 0;
    virtual std::optional<std::string> GetParamStringData() const = 0;
    virtual std::optional<std::string> GetCallBack() const;

    /// A text member: a JSON string, or null when absent.
    static nlohmann::ordered_json TextValue(const std::optional<std::string>& text);
    /// Compact JSON with only quotation marks, backslashes and control characters escaped.
    static std::string Compact(const nlohmann::ordered_json& value);
};
