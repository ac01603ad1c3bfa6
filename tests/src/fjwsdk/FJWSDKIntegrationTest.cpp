// The SDK object against the simulated host application and a real configuration service on
// loopback: login through the host's page, then a post request answered over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "engine/core/FrameLoop.h"
#include "engine/core/LogCapture.h"
#include "engine/host/HostBridge.h"
#include "engine/host/SimulatedHost.h"
#include "src/fjwsdk/FJWSDK.h"
#include "src/fjwsdk/OpenNativePageCall.h"

namespace {

using Callback = FJWSDK::Callback;
using Json = nlohmann::ordered_json;

// Bounds each wait in real time, since an HTTP answer does not arrive after a known number of
// frames.
constexpr auto kRealLimit = std::chrono::seconds(30);
constexpr auto kFramePause = std::chrono::milliseconds(5);

// Three parties take part: the SDK driven by frames on the test's thread, the simulated host that
// answers its calls, and an HTTP server on a thread of its own. Whatever the server's handler
// shares with the test goes through mutex_.
class FJWSDKIntegrationTest : public testing::Test {
protected:
    void SetUp() override {
        Engine::Log::SetConsoleEnabled(false);
        Engine::FrameLoop::ResetWorld();
        server_.Post("/gameui/app/vorgaconfig", [this](const httplib::Request& request, httplib::Response& response) {
            // The handler runs on one of the server's threads while the test steps frames, so both
            // records are written under the lock.
            std::lock_guard lock(mutex_);
            bodies_.push_back(request.body);
            contentTypes_.push_back(request.get_header_value("Content-Type"));
            response.set_content(R"({"errNo":0,"errstr":"","data":{"avaiable":true,"vorgaCodeVersion":1671}})",
                                 "application/json");
        });
        // Binding comes before the thread starts, so the port is known when the host's address is
        // built below.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        // listen_after_bind blocks until the server is stopped, so it needs its own thread.
        serverThread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits up to 5000 times 2 ms, about ten seconds, for the listener to come up.
        for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(server_.is_running());

        Engine::SimulatedHost::Options options;
        options.serviceAddress = "http://127.0.0.1:" + std::to_string(port_);
        options.user = Json{{"uid", "u1"}, {"fjwuss", "SECRET-TOKEN"}, {"coins", {{"1", 5}}}};
        // The host's callbacks are posted to the object with the SDK's name, the same route a real
        // host's messages take.
        host_ = std::make_shared<Engine::SimulatedHost>(options, Engine::HostBridge::PostTo(std::string(FJWSDK::kObjectName)));
        Engine::HostBridge::Install(host_);
    }
    void TearDown() override {
        // The host is taken out and released before the server it talks to goes down.
        Engine::HostBridge::Install(nullptr);
        host_.reset();
        // Must come before the join, as the thread ends only when the server stops listening.
        server_.stop();
        serverThread_.join();
        Engine::FrameLoop::ResetWorld();
    }

    /// Steps frames until the predicate holds; false once kRealLimit has passed.
    static bool StepUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kRealLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            Engine::FrameLoop::Step(1.0f / 60.0f);
            if (done()) return true;
            std::this_thread::sleep_for(kFramePause);
        }
        return false;
    }

    httplib::Server server_;
    std::thread serverThread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> bodies_;
    std::vector<std::string> contentTypes_;
    std::shared_ptr<Engine::SimulatedHost> host_;
};

TEST_F(FJWSDKIntegrationTest, LogsInThroughTheHostAndGetsAPostAnswerOverHttp) {
    Engine::LogCapture capture;
    FJWSDK& sdk = FJWSDK::Instance();
    std::vector<std::pair<Callback, std::string>> seen;
    Engine::Subscription token = sdk.callbackSafe.Subscribe(
        [&](Callback kind, const std::string& payload) { seen.emplace_back(kind, payload); });

    OpenNativePageCall login;
    login.nativePageUrl = "app://na/login";
    login.callbackFunctionName = "OnLoginCallback";
    FJWSDK::CallNative(login);
    // Three callbacks belong to one login through the page: hide, login, show. Waiting for the
    // user alone could stop before the last of them is delivered.
    ASSERT_TRUE(StepUntil([&] { return sdk.CurrentUser() != nullptr && seen.size() >= 3; }));
    EXPECT_EQ(sdk.CurrentUser()->fjwuss, "SECRET-TOKEN");
    EXPECT_EQ(seen[0].first, Callback::OnPageHide);
    EXPECT_EQ(seen[1].first, Callback::OnLogin);
    EXPECT_EQ(seen[2].first, Callback::OnPageShow);
    // The page hide added one and the page show took it away again.
    EXPECT_EQ(sdk.nativePageCounter, 0);

    seen.clear();
    FJWSDK::OpenPostRequest("/gameui/app/vorgaconfig", R"({"os":"linux","vorgaVersion":"11035"})");
    ASSERT_TRUE(StepUntil([&] { return !seen.empty(); }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, Callback::OnPostRequest);
    const Json answer = Json::parse(seen[0].second);
    EXPECT_EQ(answer["errNo"], 0);
    // The answer carries the id of its request, which leads back to the address that was asked
    // for.
    EXPECT_EQ(FJWSDK::GetPostRequest(answer["requestId"].get<std::string>()), "/gameui/app/vorgaconfig");
    // The server's whole body travels as a string inside the answer's data member, so it is parsed
    // again and has a data member of its own.
    EXPECT_EQ(Json::parse(answer["data"].get<std::string>())["data"]["vorgaCodeVersion"], 1671);
    {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(bodies_, (std::vector<std::string>{R"({"os":"linux","vorgaVersion":"11035"})"}));
        EXPECT_EQ(contentTypes_, (std::vector<std::string>{"application/json"}));
    }
    // The remembered requests are reached through static functions, not the SDK object, so the
    // entry is removed here rather than left for later tests.
    FJWSDK::RemovePostRequest(answer["requestId"].get<std::string>());

    seen.clear();
    // Same uid but another token, which counts as a change of account: subscribers get
    // OnDisconnect and not OnLogin.
    host_->Login(Json{{"uid", "u1"}, {"fjwuss", "SECRET-TOKEN-2"}});
    ASSERT_TRUE(StepUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen[0].first, Callback::OnDisconnect);

    // Both tokens share the prefix SECRET, so one search covers each of them in the captured
    // lines.
    for (const std::string& line : capture.Texts()) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

}  // namespace
