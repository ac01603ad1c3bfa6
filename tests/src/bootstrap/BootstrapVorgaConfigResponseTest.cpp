/*
 * Pins down the three outcomes of BootstrapVorgaConfigResponse::Parse: no value for blank or null
 * text, a filled response for a JSON object, and an Engine::FormatError for the malformed texts
 * tried here. The tests call Parse directly on literals, so they share no state and need no order.
 * Success is judged apart from parsing, since an answer that carries an error number still gives a
 * response.
 */
#include "src/bootstrap/BootstrapVorgaConfigResponse.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/Errors.h"

namespace GameCode::Bootstrap {
namespace {

TEST(BootstrapVorgaConfigResponseTest, EmptyTextsGiveNoResponse) {
    for (const char* text : {"", "  \n", "null"}) {
        EXPECT_FALSE(BootstrapVorgaConfigResponse::Parse(text).has_value()) << '"' << text << '"';
    }
}

TEST(BootstrapVorgaConfigResponseTest, MembersAreReadByNameAndMissingOnesKeepDefaults) {
    const auto full = BootstrapVorgaConfigResponse::Parse(
        R"({"errNo":0,"errstr":null,"extra":[1],"data":{"avaiable":true,"vorgaVersion":21035,"vorgaCodeVersion":1700,)"
        R"("url":"http://x","serverFlag":1,"toJun":1,"showDownload":1}})");
    ASSERT_TRUE(full && full->data);
    EXPECT_TRUE(full->IsSuccess());
    EXPECT_FALSE(full->errstr.has_value());
    EXPECT_TRUE(full->data->avaiable);
    EXPECT_EQ(full->data->vorgaVersion, 21035);
    EXPECT_EQ(full->data->vorgaCodeVersion, 1700);
    EXPECT_EQ(full->data->url, "http://x");
    EXPECT_EQ(full->data->serverFlag, 1);
    EXPECT_EQ(full->data->toJun, 1);
    EXPECT_EQ(full->data->showDownload, 1);

    const auto sparse = BootstrapVorgaConfigResponse::Parse(R"({"data":{"avaiable":true}})");
    ASSERT_TRUE(sparse && sparse->data);
    EXPECT_EQ(sparse->data->vorgaCodeVersion, 0) << "a missing code version reads as 0";
    EXPECT_EQ(sparse->data->showDownload, 0);

    // A refusal is still a well-formed answer: Parse returns a value, errNo 2000 makes IsSuccess
    // false, and the null data member stays unset instead of becoming a default object.
    const auto kicked = BootstrapVorgaConfigResponse::Parse(R"({"errNo":2000,"errstr":"kicked","data":null})");
    ASSERT_TRUE(kicked);
    EXPECT_FALSE(kicked->IsSuccess());
    EXPECT_EQ(kicked->errstr, "kicked");
    EXPECT_FALSE(kicked->data.has_value());
}

TEST(BootstrapVorgaConfigResponseTest, MalformedResponsesAreFormatErrorsThatDoNotQuoteTheText) {
    // The brackets balance, so only the shape of this text is wrong, not its JSON syntax. The
    // string must outlive cases, which keeps its c_str() pointer.
    const std::string deep = R"({"errstr":"secret-value","data":)" + std::string(20000, '[') + std::string(20000, ']') + "}";
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"NotJson", "{secret-value"},
        {"NotAnObject", "[\"secret-value\"]"},
        {"TextForNumber", R"({"errNo":"secret-value"})"},
        {"BeyondInt32", R"({"errNo":2147483648})"},
        {"FractionForNumber", R"({"data":{"toJun":1.5}})"},
        {"TextForBool", R"({"data":{"avaiable":"true"}})"},
        {"NumberForText", R"({"errstr":5})"},
        {"DataNotAnObject", R"({"data":"secret-value"})"},
        {"NestedPastTheBound", deep.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            BootstrapVorgaConfigResponse::Parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const Engine::FormatError& error) {
            // Another exception type would escape this handler and fail the test, so both the type
            // and the wording are checked.
            EXPECT_EQ(std::string(error.what()).find("secret-value"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace GameCode::Bootstrap
