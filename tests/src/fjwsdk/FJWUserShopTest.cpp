/*
 * Runs the shop catalogue through its text form: each test builds JSON, hands it to
 * DeserializationUserShop and then reads entries back by item id with GetUserShopData. The
 * catalogue is static state shared by the calls, so the fixture resets it on both sides of a test.
 * A good parse replaces the catalogue, a failed one leaves it alone, and a lookup without a match
 * yields an entry of default values, which ExpectEmpty describes.
 */
#include "src/fjwsdk/FJWUserShop.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/core/Log.h"
#include "engine/core/LogCapture.h"

namespace {

using Json = nlohmann::ordered_json;

// productKey is passed as Json, not as text, so that callers can also supply a null or a number.
// The count of 2 differs from the default 0, which lets a found entry be told from an empty one.
Json Entry(const Json& productKey, std::string detailUuid) {
    return {{"shopUuid", "s"}, {"detailUuid", detailUuid}, {"productType", 1}, {"productKey", productKey},
            {"productCount", 2}};
}

// A miss is reported by default values rather than by an optional, so these checks define what
// "not found" looks like: absent texts, zero numbers and empty maps, down into detailInfo.
void ExpectEmpty(const UserShopData& entry) {
    EXPECT_EQ(entry.shopUuid, std::nullopt);
    EXPECT_EQ(entry.detailUuid, std::nullopt);
    EXPECT_EQ(entry.productType, 0);
    EXPECT_EQ(entry.productKey, std::nullopt);
    EXPECT_EQ(entry.productCount, 0);
    EXPECT_TRUE(entry.detailInfo.productInfo.empty());
    EXPECT_EQ(entry.detailInfo.productName, std::nullopt);
    EXPECT_TRUE(entry.detailInfo.price.empty());
    EXPECT_EQ(entry.detailInfo.limit, 0);
}

class FJWUserShopTest : public testing::Test {
protected:
    void SetUp() override {
        Engine::Log::SetConsoleEnabled(false);
        // The catalogue outlives a test object, so entries left by an earlier test would otherwise
        // answer this one's lookups.
        FJWUserShop::Reset();
    }
    void TearDown() override { FJWUserShop::Reset(); }
};

TEST_F(FJWUserShopTest, ProductKeysReadAsSigned32BitDecimalsAndTheLastMatchWins) {
    // Order matters here. " 12\t" follows "12" to show that the later duplicate wins, and
    // "2147483648" follows "-2147483648": were it wrapped to the 32-bit minimum, it would be the
    // later match and the lookup would return "overflow" instead of "min".
    const Json catalogue = Json::array({
        Entry("12", "first12"), Entry(" 12\t", "spaced12"), Entry("abc", "junk"), Entry("", "empty"),
        Entry("+7", "plus7"), Entry("-5", "minus5"), Entry("-2147483648", "min"), Entry("2147483648", "overflow"), Entry("4294967296", "overflowToZero"),
        Entry("2147483647", "max"), Entry("9x", "trailingJunk"), Entry("1 2", "innerSpace"), Entry("+-3", "twoSigns"),
        Entry(nullptr, "nullKey"), Entry(33, "numberKey"), Entry("0x10", "hex"), Entry("\u00A016", "nbsp"),
    });
    // Unreadable keys do not fail the parse. Such an entry simply matches no id.
    ASSERT_TRUE(FJWUserShop::DeserializationUserShop(catalogue.dump()));
    // Id 0 catches several mistakes at once: "abc", the empty key and null read as zero, or
    // 4294967296 wrapped to zero. Id 16 likewise covers both "0x10" and the key that begins with a
    // no-break space, which is not trimmed as the space and tab around 12 are.
    const std::vector<std::tuple<const char*, std::int32_t, std::optional<std::string>>> cases = {
        {"DuplicateLaterWins", 12, "spaced12"},
        {"PlusSign", 7, "plus7"},
        {"MinusSign", -5, "minus5"},
        {"Minimum", std::numeric_limits<std::int32_t>::min(), "min"},
        {"Maximum", std::numeric_limits<std::int32_t>::max(), "max"},
        {"NumberKeyAsText", 33, "numberKey"},
        {"OverflowNeverMatchesWrapped", std::numeric_limits<std::int32_t>::min(), "min"},
        {"JunkNeverMatchesZero", 0, std::nullopt},
        {"TrailingJunk", 9, std::nullopt},
        {"InnerSpace", 1, std::nullopt},
        {"TwoSigns", -3, std::nullopt},
        {"Hex", 16, std::nullopt},
        {"Missing", 404, std::nullopt},
    };
    for (const auto& [name, itemId, detail] : cases) {
        SCOPED_TRACE(name);
        const UserShopData entry = FJWUserShop::GetUserShopData(itemId);
        if (detail) {
            EXPECT_EQ(entry.detailUuid, detail);
            EXPECT_EQ(entry.productCount, 2);
        } else {
            ExpectEmpty(entry);
        }
    }
}

TEST_F(FJWUserShopTest, EntriesCarryTheirDetailsAndLookupsReturnCopies) {
    const std::string json =
        R"([{"shopUuid":"s1","detailUuid":"d1","productType":3,"productKey":"1001","productCount":4,"extra":true,)"
        R"("detailInfo":{"productInfo":{"1001":2},"productName":"金币礼包","price":{"1":100,"2":5},"limit":9}}])";
    // The unknown member "extra" does not stop the parse.
    const auto parsed = FJWUserShop::DeserializationUserShop(json);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1u);
    UserShopData entry = FJWUserShop::GetUserShopData(1001);
    EXPECT_EQ(entry.shopUuid, "s1");
    EXPECT_EQ(entry.productType, 3);
    EXPECT_EQ(entry.detailInfo.productInfo, (std::map<std::string, std::int32_t>{{"1001", 2}}));
    EXPECT_EQ(entry.detailInfo.productName, "金币礼包");
    EXPECT_EQ(entry.detailInfo.price, (std::map<std::string, std::int32_t>{{"1", 100}, {"2", 5}}));
    EXPECT_EQ(entry.detailInfo.limit, 9);
    // Writing to the returned entry must not reach the catalogue, so both a second lookup and the
    // stored list still have to show 4 after this change to 99.
    entry.productCount = 99;
    EXPECT_EQ(FJWUserShop::GetUserShopData(1001).productCount, 4);
    EXPECT_EQ(FJWUserShop::userShopData().front().productCount, 4);
}

TEST_F(FJWUserShopTest, AFailedParseKeepsTheEarlierCatalogueAndLogsTheWarning) {
    // A lookup before the first load is valid and gives the empty entry.
    ExpectEmpty(FJWUserShop::GetUserShopData(5));
    ASSERT_TRUE(FJWUserShop::DeserializationUserShop(Json::array({Entry("5", "kept")}).dump()));
    // An out-of-range count, 2147483648, fails the whole parse, unlike an out-of-range product
    // key, which merely goes unmatched. One bad entry or one bad price is enough to reject the
    // list.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"NotJson", R"([{"productKey":"5")"},
        {"NotAList", R"({"productKey":"5"})"},
        {"WrongType", R"([{"productKey":"6","productCount":"many"}])"},
        {"Overflow", R"([{"productKey":"6","productCount":2147483648}])"},
        {"NullEntry", "[null]"},
        {"BadDetail", R"([{"productKey":"6","detailInfo":{"price":{"1":"x"}}}])"},
    };
    for (const auto& [name, json] : bad) {
        SCOPED_TRACE(name);
        // A fresh capture for each input keeps the counts below to the messages of a single parse:
        // one warning that repeats the input, and one exception entry.
        Engine::LogCapture capture;
        EXPECT_EQ(FJWUserShop::DeserializationUserShop(json), std::nullopt);
        EXPECT_EQ(capture.Texts(Engine::LogLevel::Warning),
                  std::vector<std::string>{"[DeserializationUserShop] Failed jsonData:" + json});
        EXPECT_EQ(capture.Texts(Engine::LogLevel::Exception).size(), 1u);
        EXPECT_EQ(FJWUserShop::GetUserShopData(5).detailUuid, "kept");
    }
}

TEST_F(FJWUserShopTest, JsonNullGivesAnEmptyCatalogue) {
    ASSERT_TRUE(FJWUserShop::DeserializationUserShop(Json::array({Entry("5", "old")}).dump()));
    // JSON null counts as a successful parse of an empty list. It therefore returns a filled
    // optional and replaces the earlier entry, where "[null]" is an error that keeps it.
    const auto parsed = FJWUserShop::DeserializationUserShop("null");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->empty());
    EXPECT_TRUE(FJWUserShop::userShopData().empty());
    ExpectEmpty(FJWUserShop::GetUserShopData(5));
    ExpectEmpty(FJWUserShop::GetUserShopData(0));
}

}  // namespace
