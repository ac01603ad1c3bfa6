#pragma once
// The details of one shop entry: contents, name, price per currency and purchase limit.
//
//     UserProductDetailData detail = UserProductDetailData::FromJson(record["detailInfo"]);
//     std::int32_t gold = detail.price["1"];
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct UserProductDetailData {
    /// A JSON null gives an empty map.
    std::map<std::string, std::int32_t> productInfo;
    std::optional<std::string> productName;
    /// Per currency; a JSON null gives an empty map.
    std::map<std::string, std::int32_t> price;
    std::int32_t limit = 0;

    /// Members present in the object replace the initial values; null gives the empty record;
    /// any other value, or a member of the wrong type, throws Engine::FormatError.
    static UserProductDetailData FromJson(const nlohmann::ordered_json& record);
};
