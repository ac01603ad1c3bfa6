// The simulated host performing post requests against a real HTTP service on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "engine/core/FrameLoop.h"
#include "engine/host/SimulatedHost.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/HostileHttpServer.h"

namespace Engine {
namespace {

using Json = nlohmann::ordered_json;
constexpr auto kTimeout = std::chrono::seconds(30);

// Runs a real HTTP server on its own thread next to the simulated host. Server handlers and the
// host's receiver can run on other threads than the test, so requests_ and answers_ are both
// guarded by mutex_.
class SimulatedHostHttpTest : public testing::Test {
protected:
    void SetUp() override {
        FrameLoop::ResetWorld();
        server_.Post("/gameui/app/vorgaconfig", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            requests_.push_back({request.body, request.get_header_value("Content-Type"),
                                 request.get_header_value("X-Trace")});
            response.set_content(R"({"errNo":0,"data":{"avaiable":true}})", "application/json");
        });
        server_.Post("/broken", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
            response.set_content("down", "text/plain");
        });
        // The system picks a free port, so test runs side by side do not collide. The socket is
        // bound before the thread starts, so the port number is known by then.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits up to 5000 times 2 ms, about 10 seconds, for the server to accept work.
        for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(server_.is_running());
    }
    // The host goes first, while the service it may still be talking to is running. stop() then
    // ends listen_after_bind, without which the join would wait forever; a thread still joinable
    // at destruction would end the process.
    void TearDown() override {
        host_.reset();
        server_.stop();
        thread_.join();
    }

    // Both the answer cap and the time-out are set here, so a test can shorten the time-out
    // without touching the cap. delayFrames counts the frames an answer is held back.
    void Start(int port, int delayFrames = 0, long timeoutMs = SimulatedHost::kDefaultRequestTimeoutMs) {
        SimulatedHost::Options options;
        options.requestTimeoutMs = timeoutMs;
        options.maxAnswerBytes = kAnswerCap;
        options.serviceAddress = "http://127.0.0.1:" + std::to_string(port);
        options.answerDelayFrames = delayFrames;
        host_ = std::make_unique<SimulatedHost>(options, [this](const std::string& method, const std::string& payload) {
            std::lock_guard lock(mutex_);
            // The payload is parsed with the ordered Json type, so a later dump() gives back the
            // fields in the order the host wrote them.
            answers_.emplace_back(method, Json::parse(payload));
            arrived_.notify_all();
        });
    }
    // JSON is nested as text here: body and headers are strings inside params, and params is
    // itself dumped to a string inside the envelope. Each layer has to be encoded separately, as
    // the bridge takes a single string argument.
    void Post(const std::string& id, const std::string& path, const std::string& body, const std::string& headers = "") {
        const std::string params = Json{{"requestId", id}, {"url", path},         {"pid", "tormavel"},
                                        {"params", body},  {"headers", headers}, {"confing", ""}}
                                       .dump();
        host_->CallStatic(std::string(SimulatedHost::kBridgeClass), std::string(SimulatedHost::kBridgeMethod),
                          Json{{"func", "PostRequest"}, {"params", params}, {"callback", "OnPostRequest"}}.dump());
    }
    // Returns a copy, also after a time-out, so callers check the size before they index. It steps
    // no frames: with a delay of 0 the answers must come without any.
    std::vector<std::pair<std::string, Json>> WaitForAnswers(std::size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, kTimeout, [&] { return answers_.size() >= count; });
        return answers_;
    }

    // 65536 bytes, small enough for an endless answer to pass it quickly.
    static constexpr std::size_t kAnswerCap = 64 * 1024;

    // What the service received of a request, as opposed to what the test asked for.
    struct Seen {
        std::string body;
        std::string contentType;
        std::string trace;
    };

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Seen> requests_;
    std::vector<std::pair<std::string, Json>> answers_;
    std::unique_ptr<SimulatedHost> host_;
};

TEST_F(SimulatedHostHttpTest, PerformsThePostAndAnswersWithTheServiceBody) {
    Start(port_);
    Post("id-1", "/gameui/app/vorgaconfig", R"({"os":"linux","vorgaVersion":"11035"})", R"({"X-Trace":"t-1"})");
    const auto answers = WaitForAnswers(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, "OnPostRequest");
    // The service's body comes back as a string in "data", with its quotes escaped, not as a
    // nested object. errNo 0 here speaks for the round trip; the service's own errNo sits inside
    // that string.
    EXPECT_EQ(answers[0].second.dump(),
              R"({"errNo":0,"errstr":"","requestId":"id-1","data":"{\"errNo\":0,\"data\":{\"avaiable\":true}}"})");
    std::lock_guard lock(mutex_);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].body, R"({"os":"linux","vorgaVersion":"11035"})");
    EXPECT_EQ(requests_[0].contentType, "application/json");
    EXPECT_EQ(requests_[0].trace, "t-1");
}

TEST_F(SimulatedHostHttpTest, FailuresBecomeErrNoAnswers) {
    Start(port_);
    Post("status", "/broken", "{}");
    // Once decoded, the header value holds a line break followed by what would read as a second
    // header. The host must refuse it locally, before sending.
    Post("headers", "/gameui/app/vorgaconfig", "{}", "{\"X-Trace\":\"a\\r\\nX-Injected: 1\"}");
    const auto answers = WaitForAnswers(2);
    ASSERT_EQ(answers.size(), 2u);
    // The two answers may arrive in either order: a loopback round trip can beat the next frame.
    std::map<std::string, std::string> byId;
    for (const auto& answer : answers) byId[answer.second["requestId"].get<std::string>()] = answer.second.dump();
    EXPECT_EQ(byId["headers"], R"({"errNo":-1,"errstr":"invalid request headers","requestId":"headers","data":null})");
    // An HTTP error is not a local failure: the status becomes errNo and the body is still handed
    // over.
    EXPECT_EQ(byId["status"], R"({"errNo":500,"errstr":"HTTP 500","requestId":"status","data":"down"})");
    std::lock_guard lock(mutex_);
    // The /broken handler records nothing, so an empty list shows that the request with the bad
    // headers did not reach the service.
    EXPECT_TRUE(requests_.empty());
}

TEST_F(SimulatedHostHttpTest, AHostileServiceEndsInALocalFailure) {
    // Endless: refused once the cap is passed; silent: ended by the request's time-out.
    Testing::HostileHttpServer hostile;
    hostile.On("/endless", {.kind = Testing::HostileHttpServer::Kind::Endless});
    hostile.On("/silent", {.kind = Testing::HostileHttpServer::Kind::Silent});
    // The port is the text after the last colon of the base URL. The 500 ms time-out keeps the
    // silent case short.
    Start(std::stoi(hostile.BaseUrl().substr(hostile.BaseUrl().rfind(':') + 1)), 0, 500);
    Post("endless", "/endless", "{}");
    Post("silent", "/silent", "{}");
    const auto answers = WaitForAnswers(2);
    ASSERT_EQ(answers.size(), 2u);
    std::map<std::string, Json> byId;
    for (const auto& answer : answers) byId[answer.second["requestId"].get<std::string>()] = answer.second;
    EXPECT_EQ(byId["endless"].dump(), Json({{"errNo", -1}, {"errstr", SimulatedHost::kAnswerTooLarge},
                                            {"requestId", "endless"}, {"data", nullptr}})
                                          .dump());
    // The error text is left unchecked for the silent case; only the local failure code and the
    // missing data are fixed.
    EXPECT_EQ(byId["silent"]["errNo"], -1);
    EXPECT_EQ(byId["silent"]["data"], nullptr);
    // 64u << 20 is 67108864 bytes, 1024 times the cap. The bound is loose because a sender can
    // fill socket buffers beyond what the host reads, yet it still shows that the transfer was cut
    // off.
    EXPECT_LT(hostile.BytesSent(), 64u << 20);
}

TEST_F(SimulatedHostHttpTest, AnUnreachableServiceIsALocalFailure) {
    const Engine::Testing::ClosedPort closed;
    Start(closed.Port());
    Post("id-9", "/gameui/app/vorgaconfig", "{}");
    const auto answers = WaitForAnswers(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].second["errNo"], -1);
    EXPECT_EQ(answers[0].second["requestId"], "id-9");
    // The wording depends on the connection error, so the test asks just for some text.
    EXPECT_FALSE(answers[0].second["errstr"].get<std::string>().empty());
}

TEST_F(SimulatedHostHttpTest, AnswersAreDelayedByFramesAfterTheRoundTrip) {
    Start(port_, 3);
    Post("late", "/gameui/app/vorgaconfig", "{}");
    // Waits up to 1000 times 5 ms without stepping a frame. A count of 0 then means that the round
    // trip is over while its answer is still held, so the frames below measure the delay alone.
    for (int i = 0; i < 1000 && host_->PostRequestsInFlight() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(host_->PostRequestsInFlight(), 0);
    // With a delay of 3, frames one and two must deliver nothing and the third must deliver the
    // answer.
    for (int frame = 0; frame < 2; ++frame) FrameLoop::Step(1.0f / 60);
    {
        // The lock ends with this block because the next Step runs the receiver, which takes the
        // same mutex; holding it across the step would deadlock.
        std::lock_guard lock(mutex_);
        EXPECT_TRUE(answers_.empty());
    }
    FrameLoop::Step(1.0f / 60);
    std::lock_guard lock(mutex_);
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].second["requestId"], "late");
}

}  // namespace
}  // namespace Engine
