#include "src/fjwsdk/UserShopData.h"

#include "src/fjwsdk/FJWRecordJson.h"

UserShopData UserShopData::FromJson(const nlohmann::ordered_json& record) {
    using namespace FJWRecordJson;
    RequireObject(record, "a shop entry");
    UserShopData entry;
    entry.shopUuid = Text(record, "shopUuid", entry.shopUuid);
    entry.detailUuid = Text(record, "detailUuid", entry.detailUuid);
    entry.productType = Int32(record, "productType", entry.productType);
    entry.productKey = Text(record, "productKey", entry.productKey);
    entry.productCount = Int32(record, "productCount", entry.productCount);
    if (const Json* detail = Member(record, "detailInfo")) entry.detailInfo = UserProductDetailData::FromJson(*detail);
    return entry;
}
