#pragma once
// The user's host shop catalogue as last reported: parsed and kept whole, and searched by the
// item id an entry stands for. Data only; buying goes through host calls elsewhere.
//
//     if (!FJWUserShop::DeserializationUserShop(catalogueJson)) { /* logged; earlier catalogue kept */ }
//     UserShopData entry = FJWUserShop::GetUserShopData(1001);   // a copy; all 0/null when none
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "src/fjwsdk/UserShopData.h"

class FJWUserShop {
public:
    static constexpr std::string_view kFailedLog = "[DeserializationUserShop] Failed jsonData:";

    /// The last catalogue that parsed; empty at start.
    static const std::vector<UserShopData>& userShopData();

    /// Parses a JSON list of entries, keeps it and returns it; JSON null is an empty catalogue.
    /// On failure: logs the warning and the error, returns none and keeps the earlier catalogue.
    static std::optional<std::vector<UserShopData>> DeserializationUserShop(std::string_view jsonData);
    /// A copy of the last entry whose productKey reads as this 32-bit decimal integer (sign and
    /// surrounding white space allowed); an entry with every member 0 or null when none does.
    static UserShopData GetUserShopData(std::int32_t itemId);

    /// Forgets the catalogue (for tests and a fresh session).
    static void Reset();
};
