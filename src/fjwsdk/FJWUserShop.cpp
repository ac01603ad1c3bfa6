/*
 * Keeps one shop catalogue for the whole process and searches it by number. New JSON is parsed
 * completely into a separate list, which then replaces the stored one, and a failure is logged and
 * turned into an empty result. Lookups compare numbers, not text, and have no lock, so callers
 * must not overlap them with a replacement.
 */
#include "src/fjwsdk/FJWUserShop.h"

#include <charconv>
#include <string>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "src/fjwsdk/FJWRecordJson.h"

namespace {

using Json = FJWRecordJson::Json;

std::vector<UserShopData>& Catalogue() {
    // Never deleted, so it can still be used while other static objects are being destroyed at
    // exit.
    static auto* catalogue = new std::vector<UserShopData>();  // process-wide
    return *catalogue;
}

// The white space a decimal integer may carry around it.
bool IsNumberSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool TryParseInt32(std::string_view text, std::int32_t& value) {
    while (!text.empty() && IsNumberSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsNumberSpace(text.back())) text.remove_suffix(1);
    // from_chars takes a minus sign but no plus sign.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this test "+-5" would pass as -5, since from_chars accepts the minus sign left
        // after the plus is removed.
        if (text.starts_with('-') || text.starts_with('+')) return false;
    }
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<UserShopData> ParseCatalogue(std::string_view jsonData) {
    const Json document = FJWRecordJson::Parse(jsonData);
    std::vector<UserShopData> entries;
    if (document.is_null()) return entries;
    if (!document.is_array()) throw Engine::FormatError("a shop catalogue is not a JSON list");
    // One entry that throws abandons the whole list.
    for (const Json& element : document) entries.push_back(UserShopData::FromJson(element));
    return entries;
}

}  // namespace

const std::vector<UserShopData>& FJWUserShop::userShopData() { return Catalogue(); }

std::optional<std::vector<UserShopData>> FJWUserShop::DeserializationUserShop(std::string_view jsonData) {
    try {
        // The assignment happens only once parsing has succeeded; the caller then gets a copy.
        Catalogue() = ParseCatalogue(jsonData);
        return Catalogue();
    } catch (...) {
        Engine::Log::Warning(std::string(kFailedLog) + std::string(jsonData));
        Engine::Log::CurrentException();
        return std::nullopt;
    }
}

UserShopData FJWUserShop::GetUserShopData(std::int32_t itemId) {
    UserShopData found;
    for (const UserShopData& entry : Catalogue()) {
        std::int32_t key = 0;
        // The loop runs on after a match so that the last duplicate wins; " +1001 " matches 1001,
        // and keys that are not numbers are skipped.
        if (entry.productKey && TryParseInt32(*entry.productKey, key) && key == itemId) found = entry;
    }
    return found;
}

void FJWUserShop::Reset() { Catalogue().clear(); }
