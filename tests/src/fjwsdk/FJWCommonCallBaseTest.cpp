/*
 * Compares the JSON text that each kind of host call produces with an envelope written out by
 * hand. A table pairs a factory for a filled-in call with its expected text, and one parameterised
 * test runs over the table, checking first the whole text and then the three accessors behind it.
 * The comparison is on text, so key order, escaping and the choice between null, an empty string
 * and a left-out key all count. A separate test covers text that cannot be encoded.
 */
#include "src/fjwsdk/FJWCommonCallBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "src/fjwsdk/CheckFriendUnreadMessageCount.h"
#include "src/fjwsdk/CheckLaunchParameter.h"
#include "src/fjwsdk/CloseIMPage.h"
#include "src/fjwsdk/EndAudioRecorderCall.h"
#include "src/fjwsdk/FJWSDK.h"
#include "src/fjwsdk/OpenAudioRecorderCall.h"
#include "src/fjwsdk/OpenNativePageCall.h"
#include "src/fjwsdk/OpenPostRequestPageCall.h"
#include "src/fjwsdk/OpenReLoginAlert.h"
#include "src/fjwsdk/OpenSizedWebPageCall.h"
#include "src/fjwsdk/OpenWebPageCall.h"
#include "src/fjwsdk/OpenWechatProgramCall.h"
#include "src/fjwsdk/OpenWechatServiceCall.h"
#include "src/fjwsdk/TrackerLogCall.h"

namespace {

// One row of the table: how to build the call and the exact text it must give. The name becomes
// part of the test's name, so it must be unique and made of letters, digits or underscores.
struct GoldenCase {
    std::string name;
    // A factory rather than a finished object, because rows are copied by the test framework and a
    // unique_ptr cannot be.
    std::function<std::unique_ptr<FJWCommonCallBase>()> make;
    std::string envelope;
};

// Found by GoogleTest through argument-dependent lookup; without it a failing row would be printed
// as raw bytes instead of by its name.
void PrintTo(const GoldenCase& golden, std::ostream* out) { *out << golden.name; }

// Turns a call type and an optional filler into a factory. With no filler the call keeps its
// default members, which is how the null rows are made.
template <typename Call>
std::function<std::unique_ptr<FJWCommonCallBase>()> Make(std::function<void(Call&)> fill = nullptr) {
    // The filler is captured by copy since the parameter is gone when the factory runs. The lambda
    // returns a pointer to the concrete type, and std::function converts it to the base pointer.
    return [fill] {
        auto call = std::make_unique<Call>();
        if (fill) fill(*call);
        return call;
    };
}

// Both arguments may be nullopt, and the rows below tell the outcomes apart: a member without a
// value is left out of the tracker's params, whereas an empty property list is written as {}. With
// no parameter object at all the params text is the word null.
std::shared_ptr<TrackerLogCall::Parameter> Tracker(std::optional<std::string> eventName,
                                                   std::optional<TrackerLogCall::Properties> properties) {
    auto parameter = std::make_shared<TrackerLogCall::Parameter>();
    parameter->eventName = std::move(eventName);
    parameter->properties = std::move(properties);
    return parameter;
}

// The table is built on the first call and then shared. In most envelopes "params" is itself a
// JSON document stored as a string, hence the escaped quotes: an inner key "url" shows up as
// \"url\".
const std::vector<GoldenCase>& GoldenCases() {
    static const std::vector<GoldenCase> cases = {
        {"NativePageLogin", Make<OpenNativePageCall>([](auto& c) {
             // Here params is the plain address and not a nested document. The two rows after this
             // one show that an unset address or callback is written as an empty string, not as
             // null.
             c.nativePageUrl = "app://na/login";
             c.callbackFunctionName = "OnLoginCallback";
         }),
         R"({"func":"openNativePage","params":"app://na/login","callback":"OnLoginCallback"})"},
        {"NativePageWithoutCallback", Make<OpenNativePageCall>([](auto& c) { c.nativePageUrl = "app://na/videofeed"; }),
         R"({"func":"openNativePage","params":"app://na/videofeed","callback":""})"},
        {"NativePageAllNull", Make<OpenNativePageCall>(),
         R"({"func":"openNativePage","params":"","callback":""})"},
        {"WebPage", Make<OpenWebPageCall>([](auto& c) { c.webUrl = R"(https://h.example/x?a=1&b="q")"; }),
         R"({"func":"openWebPage","params":"https://h.example/x?a=1&b=\"q\"","callback":"OnDefaultFJWCallback"})"},
        {"WebPageEscapingAndChinese", Make<OpenWebPageCall>([](auto& c) { c.webUrl = "网页\t\n\"\\\x01/"; }),
         R"({"func":"openWebPage","params":"网页\t\n\"\\\u0001/","callback":"OnDefaultFJWCallback"})"},
        {"SizedWebPage", Make<OpenSizedWebPageCall>([](auto& c) {
             c.detail.webUrl = "fjw://quize/page/studymode?hideStatus=1";
             // The four numbers are x, y, width and height in that order; using different values
             // makes a swapped pair show up in the text.
             c.detail.frame = {1, 2, 3, 4};
             c.detail.isBgTransparent = 1;
             c.detail.needFullScreen = 1;
             // The flags go out as the numbers 0 and 1, not as true and false.
             c.detail.isOpenView = 0;
         }),
         R"({"func":"showWebViewAtLocation","params":"{\"url\":\"fjw://quize/page/studymode?hideStatus=1\",\"frame\":{\"x\":1,\"y\":2,\"width\":3,\"height\":4},\"isBgTransparent\":1,\"needFullScreen\":1,\"isOpenView\":0}","callback":"OnDefaultFJWCallback"})"},
        {"SizedWebPageNullUrl", Make<OpenSizedWebPageCall>(),
         R"({"func":"showWebViewAtLocation","params":"{\"url\":null,\"frame\":{\"x\":0,\"y\":0,\"width\":0,\"height\":0},\"isBgTransparent\":0,\"needFullScreen\":0,\"isOpenView\":0}","callback":"OnDefaultFJWCallback"})"},
        {"WechatService", Make<OpenWechatServiceCall>([](auto& c) {
             // The keys in the text differ from the member names: corprationId is sent as corpId
             // and serviceUrl as kfUrl.
             c.detail.corprationId = "ww123";
             c.detail.serviceUrl = "https://work.example/kf?id=1";
         }),
         R"({"func":"openWXKF","params":"{\"corpId\":\"ww123\",\"kfUrl\":\"https://work.example/kf?id=1\"}","callback":"OnDefaultFJWCallback"})"},
        {"WechatServiceNull", Make<OpenWechatServiceCall>(),
         R"({"func":"openWXKF","params":"{\"corpId\":null,\"kfUrl\":null}","callback":"OnDefaultFJWCallback"})"},
        {"FriendUnreadCount", Make<CheckFriendUnreadMessageCount>(),
         R"({"func":"getFriendsUnReadCount","params":"{}","callback":"OnFriendUnreadCount"})"},
        {"LaunchParameter", Make<CheckLaunchParameter>(),
         R"({"func":"RetriveAndClearLaunchParams","params":"{}","callback":"OnLaunchParamRetrived"})"},
        {"WechatProgram", Make<OpenWechatProgramCall>([](auto& c) {
             c.detail.pid = "gh_1";
             c.detail.path = "pages/index?x=1";
         }),
         R"({"func":"openWxMiniProgram","params":"{\"pid\":\"gh_1\",\"path\":\"pages/index?x=1\"}","callback":"OnDefaultFJWCallback"})"},
        {"WechatProgramNullPath", Make<OpenWechatProgramCall>([](auto& c) { c.detail.pid = "gh_1"; }),
         R"({"func":"openWxMiniProgram","params":"{\"pid\":\"gh_1\",\"path\":null}","callback":"OnDefaultFJWCallback"})"},
        {"AudioRecorder", Make<OpenAudioRecorderCall>([](auto& c) {
             c.detail.from = "quiz";
             c.detail.type = "en";
         }),
         R"({"func":"startAudio","params":"{\"from\":\"quiz\",\"type\":\"en\"}","callback":"OnTranslatedBack"})"},
        {"AudioRecorderNull", Make<OpenAudioRecorderCall>(),
         R"({"func":"startAudio","params":"{\"from\":null,\"type\":null}","callback":"OnTranslatedBack"})"},
        {"EndAudio", Make<EndAudioRecorderCall>(), R"({"func":"endAudio","params":"{}","callback":""})"},
        {"PostRequest", Make<OpenPostRequestPageCall>([](auto& c) {
             // Filled by position: requestId, url, pid, params, headers, confing. The params
             // member is already JSON, so its quotes are escaped twice and reach the envelope as
             // \\\". Empty strings stay empty here, while unset members become null in the next
             // row.
             c.detail = {"0b6f2c1e-4a5b-4c3d-8e9f-0a1b2c3d4e5f", "/gameui/app/vorgaconfig", "tormavel",
                         R"({"os":"android","vorgaVersion":"21035"})", "", ""};
         }),
         R"({"func":"PostRequest","params":"{\"requestId\":\"0b6f2c1e-4a5b-4c3d-8e9f-0a1b2c3d4e5f\",\"url\":\"/gameui/app/vorgaconfig\",\"pid\":\"tormavel\",\"params\":\"{\\\"os\\\":\\\"android\\\",\\\"vorgaVersion\\\":\\\"21035\\\"}\",\"headers\":\"\",\"confing\":\"\"}","callback":"OnPostRequest"})"},
        {"PostRequestNull", Make<OpenPostRequestPageCall>(),
         R"({"func":"PostRequest","params":"{\"requestId\":null,\"url\":null,\"pid\":null,\"params\":null,\"headers\":null,\"confing\":null}","callback":"OnPostRequest"})"},
        {"Tracker", Make<TrackerLogCall>([](auto& c) { c.p = Tracker("K41_001", TrackerLogCall::Properties{{"itemId", "103501671"}}); }),
         R"({"func":"trackerLog","params":"{\"eventName\":\"K41_001\",\"params\":{\"itemId\":\"103501671\"}}","callback":"OnDefaultFJWCallback"})"},
        {"TrackerPropertiesInInsertionOrder",
         Make<TrackerLogCall>([](auto& c) { c.p = Tracker("e", TrackerLogCall::Properties{{"z", "1"}, {"a", "2"}}); }),
         R"({"func":"trackerLog","params":"{\"eventName\":\"e\",\"params\":{\"z\":\"1\",\"a\":\"2\"}}","callback":"OnDefaultFJWCallback"})"},
        {"TrackerNullProperties", Make<TrackerLogCall>([](auto& c) { c.p = Tracker("K41_002", std::nullopt); }),
         R"({"func":"trackerLog","params":"{\"eventName\":\"K41_002\"}","callback":"OnDefaultFJWCallback"})"},
        {"TrackerNullEventName",
         Make<TrackerLogCall>([](auto& c) { c.p = Tracker(std::nullopt, TrackerLogCall::Properties{}); }),
         R"({"func":"trackerLog","params":"{\"params\":{}}","callback":"OnDefaultFJWCallback"})"},
        {"TrackerNullParameter", Make<TrackerLogCall>(),
         R"({"func":"trackerLog","params":"null","callback":"OnDefaultFJWCallback"})"},
        {"CloseIMPage", Make<CloseIMPage>(), R"({"func":"CloseIMPage","params":"{}","callback":"OnDefaultFJWCallback"})"},
        {"ReLoginAlert", Make<OpenReLoginAlert>(),
         R"({"func":"OpenReLoginAlert","params":"{}","callback":"OnDefaultFJWCallback"})"},
        {"NativeLog", Make<FJWSDK::LogCall>([](auto& c) {
             // The parameter sits behind a shared pointer, so there are two kinds of absence: no
             // object gives params {}, and an object with unset members gives those members as
             // null.
             c.param = std::make_shared<FJWSDK::LogCall::LogCallParam>(FJWSDK::LogCall::LogCallParam{
                 "Vorga", "ALERT", "Failed check version... Application version = 1.0 ... Big version = 1035"});
         }),
         R"({"func":"NativeLog","params":"{\"tag\":\"Vorga\",\"level\":\"ALERT\",\"message\":\"Failed check version... Application version = 1.0 ... Big version = 1035\"}","callback":"OnDefaultFJWCallback"})"},
        {"NativeLogNestedEscaping", Make<FJWSDK::LogCall>([](auto& c) {
             c.param = std::make_shared<FJWSDK::LogCall::LogCallParam>();
             // Each of these characters is escaped once for params and again for the envelope: the
             // line break becomes \n and then \\n, and the single backslash ends up as four.
             c.param->message = "说\"hi\"\n\\";
         }),
         R"({"func":"NativeLog","params":"{\"tag\":null,\"level\":null,\"message\":\"说\\\"hi\\\"\\n\\\\\"}","callback":"OnDefaultFJWCallback"})"},
        {"NativeLogWithoutParameter", Make<FJWSDK::LogCall>(),
         R"({"func":"NativeLog","params":"{}","callback":"OnDefaultFJWCallback"})"},
    };
    return cases;
}

class FJWCommonCallBaseTest : public testing::TestWithParam<GoldenCase> {};

TEST_P(FJWCommonCallBaseTest, SerialisesToTheGoldenEnvelope) {
    // The base pointer is all the test uses, so a new call type needs a new row and no new test
    // code.
    const std::unique_ptr<FJWCommonCallBase> call = GetParam().make();
    // Compared as text on purpose: two equal JSON objects with different key order or escaping
    // would pass a comparison of parsed values.
    EXPECT_EQ(call->ToJson(), GetParam().envelope);
    // The envelope is exactly its three properties.
    const auto parsed = nlohmann::ordered_json::parse(GetParam().envelope);
    // Parsing removes one level of escaping, so paramData is compared with the text as it was
    // before it was put in the envelope.
    EXPECT_EQ(call->functionName(), parsed["func"]);
    EXPECT_EQ(call->paramData(), parsed["params"]);
    EXPECT_EQ(call->callback(), parsed["callback"]);
}

// The last argument names each test after its row, so a failure shows the row's name instead of an
// index.
INSTANTIATE_TEST_SUITE_P(AllRecords, FJWCommonCallBaseTest, testing::ValuesIn(GoldenCases()),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

TEST(FJWCommonCallBaseTest, TextThatIsNotUtf8IsRefused) {
    OpenWebPageCall call;
    // The byte 0xff never occurs in valid UTF-8, and the JSON library's default is to throw while
    // writing such text. The space after \xff matters: a b directly behind it would be read as
    // another hex digit.
    call.webUrl = std::string("bad \xff byte");
    EXPECT_THROW(call.ToJson(), nlohmann::json::type_error);
}

}  // namespace
