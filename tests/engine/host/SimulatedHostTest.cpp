/*
 * Pins down how the simulated host reacts to bridge calls without any network: pages, logins,
 * launch parameters, recorded calls, delayed answers and scripted post answers. A test builds an
 * envelope, passes it through Call and compares the exact messages the host sent back, in order.
 * Received empties the list as it reads, so each check covers just what happened since the
 * previous one. With no delay set, answers are there as soon as the call returns, which is why
 * most tests step no frame.
 */
#include "engine/host/SimulatedHost.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "engine/core/FrameLoop.h"

namespace Engine {
namespace {

using Json = nlohmann::ordered_json;
using Message = std::pair<std::string, std::string>;

// params is text, not an object: callers pass either a bare address or JSON that is already
// dumped.
std::string Envelope(const std::string& func, const std::string& params, const std::string& callback = "") {
    return Json{{"func", func}, {"params", params}, {"callback", callback}}.dump();
}

// The payload expected with OnPageHide and OnPageShow: {"url":"<address>"}.
std::string Page(const std::string& address) { return Json{{"url", address}}.dump(); }

class SimulatedHostTest : public testing::Test {
protected:
    void SetUp() override { FrameLoop::ResetWorld(); }

    // Hosts started by one test share received_, so a test with two of them has to drain it before
    // using the second.
    std::unique_ptr<SimulatedHost> Start(SimulatedHost::Options options = {}) {
        return std::make_unique<SimulatedHost>(std::move(options), [this](const std::string& m, const std::string& p) {
            std::lock_guard lock(mutex_);
            received_.emplace_back(m, p);
        });
    }
    static void Call(SimulatedHost& host, const std::string& envelope) {
        host.CallStatic(std::string(SimulatedHost::kBridgeClass), std::string(SimulatedHost::kBridgeMethod), envelope);
    }
    std::vector<Message> Received() {
        std::lock_guard lock(mutex_);
        // Takes the list and leaves an empty one behind, under the lock the receiver uses.
        return std::exchange(received_, {});
    }

    // Ordered Json, so user_.dump() has the same field order as the message the host sends.
    const Json user_ = {{"uid", "u1"}, {"fjwuss", "token-1"}};
    std::mutex mutex_;
    std::vector<Message> received_;
};

// With a user configured, one call runs the whole visit: the page hides the game, the login is
// reported, and the page closes again. The order matters, since the login is reported while the
// game is still hidden.
TEST_F(SimulatedHostTest, TheLoginPageHidesTheGameReportsTheUserAndShowsItAgain) {
    SimulatedHost::Options options;
    options.user = user_;
    auto host = Start(options);
    Call(*host, Envelope("openNativePage", "app://na/login", "OnLoginCallback"));
    EXPECT_EQ(Received(), (std::vector<Message>{{"OnPageHide", Page("app://na/login")},
                                                {"OnLoginCallback", user_.dump()},
                                                {"OnPageShow", Page("app://na/login")}}));
    EXPECT_EQ(host->OpenPages(), 0);
}

// The same visit split in two: the page stays open until Login supplies a user, and that call both
// reports the user and closes the page. The second list has no OnPageHide because the first
// Received took it.
TEST_F(SimulatedHostTest, WithoutAUserTheLoginPageWaitsForLogin) {
    auto host = Start();
    Call(*host, Envelope("openNativePage", "app://na/login", "OnLoginCallback"));
    EXPECT_EQ(Received(), (std::vector<Message>{{"OnPageHide", Page("app://na/login")}}));
    EXPECT_EQ(host->OpenPages(), 1);
    host->Login(user_);
    EXPECT_EQ(Received(),
              (std::vector<Message>{{"OnLoginCallback", user_.dump()}, {"OnPageShow", Page("app://na/login")}}));
    EXPECT_EQ(host->OpenPages(), 0);
}

// No page is open and no envelope named a callback, yet both changes are sent as OnLoginCallback.
// Logout keeps the uid of the latest login and blanks fjwuss, so the game has to recognise it by
// the empty value.
TEST_F(SimulatedHostTest, ASecondLoginAndALogoutAreReportedAsLogins) {
    SimulatedHost::Options options;
    options.user = user_;
    auto host = Start(options);
    host->Login(Json{{"uid", "u1"}, {"fjwuss", "token-2"}});
    host->Logout();
    EXPECT_EQ(Received(), (std::vector<Message>{{"OnLoginCallback", R"({"uid":"u1","fjwuss":"token-2"})"},
                                                {"OnLoginCallback", R"({"uid":"u1","fjwuss":""})"}}));
}

// The first request takes the parameters away. The second still gets an answer, an empty object,
// so a caller waiting for its callback is not left hanging.
TEST_F(SimulatedHostTest, LaunchParametersAreHandedOutOnce) {
    SimulatedHost::Options options;
    options.launchParameters = Json{{"jumpTo", "plaza"}, {"isOnline", 1}};
    auto host = Start(options);
    const std::string ask = Envelope("RetriveAndClearLaunchParams", "{}", "OnLaunchParamRetrived");
    Call(*host, ask);
    Call(*host, ask);
    EXPECT_EQ(Received(), (std::vector<Message>{{"OnLaunchParamRetrived", R"({"jumpTo":"plaza","isOnline":1})"},
                                                {"OnLaunchParamRetrived", "{}"}}));
}

TEST_F(SimulatedHostTest, PagesHideAndShowTheGame) {
    // This function carries its address in a JSON field, while openWebPage below passes it bare.
    // The host reports the plain address for both.
    const std::string sized = Envelope("showWebViewAtLocation", R"({"url":"fjw://quize/page/setting?x=1"})");
    auto host = Start();
    Call(*host, sized);
    EXPECT_EQ(Received(), (std::vector<Message>{{"OnPageHide", Page("fjw://quize/page/setting?x=1")},
                                                {"OnPageShow", Page("fjw://quize/page/setting?x=1")}}));

    SimulatedHost::Options stay;
    // With automatic closing off, pages pile up and it takes ClosePage to bring the game back.
    stay.autoClosePages = false;
    auto staying = Start(stay);
    Call(*staying, Envelope("openWebPage", "https://h.example/a"));
    Call(*staying, sized);
    EXPECT_EQ(staying->OpenPages(), 2);
    // The page opened last is closed first: of the two open pages the fjw one gets OnPageShow, and
    // the https one stays, leaving a count of 1.
    staying->ClosePage();
    EXPECT_EQ(Received(), (std::vector<Message>{{"OnPageHide", Page("https://h.example/a")},
                                                {"OnPageHide", Page("fjw://quize/page/setting?x=1")},
                                                {"OnPageShow", Page("fjw://quize/page/setting?x=1")}}));
    EXPECT_EQ(staying->OpenPages(), 1);
}

// Both envelopes name a callback, but the host sends nothing to it. Calls with a name filters by
// function, giving one entry for each; without a name it returns both.
TEST_F(SimulatedHostTest, TrackerAndNativeLogCallsAreOnlyRecorded) {
    auto host = Start();
    Call(*host, Envelope("trackerLog", R"({"eventName":"K41_001"})", "OnDefaultFJWCallback"));
    Call(*host, Envelope("NativeLog", R"({"tag":"Vorga"})", "OnDefaultFJWCallback"));
    EXPECT_TRUE(Received().empty());
    ASSERT_EQ(host->Calls("trackerLog").size(), 1u);
    EXPECT_EQ(host->Calls("trackerLog")[0]["params"], R"({"eventName":"K41_001"})");
    EXPECT_EQ(host->Calls("NativeLog").size(), 1u);
    EXPECT_EQ(host->Calls().size(), 2u);
}

TEST_F(SimulatedHostTest, AnswersWaitTheirDelayInFrames) {
    SimulatedHost::Options options;
    options.answerDelayFrames = 2;
    auto host = Start(options);
    // Sent with a delay of 2, so "a" is due on the second step and the first one must deliver
    // nothing.
    host->Send("OnStudyInfoChanged", "a");
    FrameLoop::Step(1.0f / 60);
    EXPECT_TRUE(Received().empty());
    // The new delay applies to later sends; "a" keeps its own. "b" is therefore delivered before
    // the second step releases "a", which gives the order b, a.
    host->SetAnswerDelayFrames(0);
    host->Send("OnStudyInfoChanged", "b");  // undelayed answers do not wait for held ones
    FrameLoop::Step(1.0f / 60);
    EXPECT_EQ(Received(), (std::vector<Message>{{"OnStudyInfoChanged", "b"}, {"OnStudyInfoChanged", "a"}}));
}

TEST_F(SimulatedHostTest, PostRequestsCanBeAnsweredByScriptOrRefused) {
    auto host = Start();
    // Scripted answers are used up in order, one per request: id-1 gets errNo 2000 and id-2 gets
    // errNo 0. An absent body becomes null, while a given body is passed on as a string.
    host->ScriptPostAnswer({2000, "kicked", std::nullopt});
    host->ScriptPostAnswer({0, "", R"({"errNo":0})"});
    const auto post = [](const std::string& id, const std::string& path) {
        return Envelope("PostRequest", Json{{"requestId", id}, {"url", path}, {"pid", "tormavel"}, {"params", "{}"},
                                            {"headers", ""}, {"confing", ""}}
                                           .dump(),
                        "OnPostRequest");
    };
    Call(*host, post("id-1", "/gameui/app/vorgaconfig"));
    Call(*host, post("id-2", "/gameui/app/vorgaconfig"));
    // A full URL is refused, as a post request may name just a path. Both scripted answers are
    // spent by now, so this result comes from the host's own check.
    Call(*host, post("id-3", "http://elsewhere.example/x"));
    // The params cannot be parsed, so there is no id to echo and the answer carries an empty
    // requestId.
    Call(*host, Envelope("PostRequest", "not json", "OnPostRequest"));
    EXPECT_EQ(Received(),
              (std::vector<Message>{
                  {"OnPostRequest", R"({"errNo":2000,"errstr":"kicked","requestId":"id-1","data":null})"},
                  {"OnPostRequest", R"({"errNo":0,"errstr":"","requestId":"id-2","data":"{\"errNo\":0}"})"},
                  {"OnPostRequest", R"({"errNo":-1,"errstr":"invalid request path","requestId":"id-3","data":null})"},
                  {"OnPostRequest", R"({"errNo":-1,"errstr":"malformed post request","requestId":"","data":null})"}}));
    // Scripted and refused requests are finished by the time the call returns and leave nothing in
    // flight.
    EXPECT_EQ(host->PostRequestsInFlight(), 0);
}

// The exception type tells the two mistakes apart: runtime_error for a class or method that does
// not exist, invalid_argument for an envelope that cannot be read. Rejected calls must not appear
// in the record.
TEST_F(SimulatedHostTest, OnlyTheBridgeClassAndMethodExist) {
    auto host = Start();
    EXPECT_THROW(host->CallStatic("com.other.Bridge", std::string(SimulatedHost::kBridgeMethod), "{}"),
                 std::runtime_error);
    EXPECT_THROW(host->CallStatic(std::string(SimulatedHost::kBridgeClass), "otherMethod", "{}"), std::runtime_error);
    EXPECT_THROW(Call(*host, "not an envelope"), std::invalid_argument);
    EXPECT_TRUE(host->Calls().empty());
}

}  // namespace
}  // namespace Engine
