/*
 * Reads one shop entry: the plain members go through the kFields table, while the nested
 * detailInfo is handed to its own reader.
 */
#include "src/fjwsdk/UserShopData.h"

#include "src/fjwsdk/FJWRecordJson.h"

namespace {

using Entry = UserShopData;

constexpr FJWRecordJson::Field<Entry> kFields[] = {
    {"shopUuid", &Entry::shopUuid}, {"detailUuid", &Entry::detailUuid}, {"productType", &Entry::productType},
    {"productKey", &Entry::productKey}, {"productCount", &Entry::productCount},
};

}  // namespace

UserShopData UserShopData::FromJson(const nlohmann::ordered_json& record) {
    using namespace FJWRecordJson;
    RequireObject(record, "a shop entry");
    UserShopData entry;
    ReadFields(record, entry, kFields);
    // Without a detailInfo the entry keeps its empty detail; an error inside the detail leaves
    // this method too, so the whole entry is refused.
    if (const Json* detail = Member(record, "detailInfo")) entry.detailInfo = UserProductDetailData::FromJson(*detail);
    return entry;
}
