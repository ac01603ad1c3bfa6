/*
 * Reads the details of a shop entry from JSON, passing each member's initial value along as the
 * fallback for an absent one.
 */
#include "src/fjwsdk/UserProductDetailData.h"

#include "src/fjwsdk/FJWRecordJson.h"

UserProductDetailData UserProductDetailData::FromJson(const nlohmann::ordered_json& record) {
    using namespace FJWRecordJson;
    UserProductDetailData detail;
    // Null has to return before RequireObject, which accepts only objects.
    if (record.is_null()) return detail;
    RequireObject(record, "a product detail");
    detail.productInfo = Int32Map(record, "productInfo", detail.productInfo);
    detail.productName = Text(record, "productName", detail.productName);
    detail.price = Int32Map(record, "price", detail.price);
    detail.limit = Int32(record, "limit", detail.limit);
    return detail;
}
