#pragma once
// One entry of the user's host shop catalogue; productKey is the item id it stands for, as
// decimal text.
//
//     UserShopData entry = FJWUserShop::GetUserShopData(1001);
//     if (entry.detailUuid) Show(entry.detailInfo.productName.value_or(""));
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "src/fjwsdk/UserProductDetailData.h"

struct UserShopData {
    std::optional<std::string> shopUuid;
    std::optional<std::string> detailUuid;
    std::int32_t productType = 0;
    /// The item id, as decimal text.
    std::optional<std::string> productKey;
    std::int32_t productCount = 0;
    UserProductDetailData detailInfo;

    /// Members present in the object replace the initial values; anything but an object, or a
    /// value of the wrong type, throws Engine::FormatError.
    static UserShopData FromJson(const nlohmann::ordered_json& record);
};
