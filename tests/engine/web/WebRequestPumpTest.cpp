/*
 * Checks how a pump hands a large body to a sink: complete and in order when the sink keeps
 * pausing, and in limited portions per poll. A server thread sends the 12 MiB body, while the test
 * thread calls Poll() by hand on a pump of its own, so the sinks' counters need no lock. Each test
 * declares its pump before the request, so the request is destroyed first.
 */
#include "engine/web/WebRequestPump.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "engine/core/FrameLoop.h"
#include "engine/web/WebRequest.h"

namespace Engine {
namespace {

using namespace std::chrono_literals;
using Answer = WebRequest::SinkAnswer;

constexpr std::size_t kBodyBytes = 12u << 20;

// The value depends on the position, so lost, repeated or swapped pieces show. i * 13 alone
// repeats every 256 bytes; i / 4093 shifts the pattern as it goes on. Byte 0 is 0, for example,
// while byte 4096 is 53248 + 1, which is 1 in the low eight bits.
std::string Body() {
    std::string body(kBodyBytes, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 13 + i / 4093);
    return body;
}

// A cpp-httplib server on 127.0.0.1 serving one large body.
class WebRequestPumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FrameLoop::IsMainThread());
        server_.Get("/body", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body_, "application/octet-stream");
        });
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    void TearDown() override {
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/body"; }
    /// Polls by hand (as the frame loop does) until the request ends or 30 s pass.
    void PollUntilDone(WebRequestPump& pump, const WebRequest& request, const std::function<void()>& afterPoll) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!request.IsDone() && std::chrono::steady_clock::now() < deadline) {
            // afterPoll follows each poll, the last one included, so a caller that measures per
            // poll misses nothing.
            pump.Poll();
            afterPoll();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(request.IsDone());
    }

    // Built once per test before the server starts and const from then on, so the handler can read
    // it from the server thread.
    const std::string body_ = Body();
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(WebRequestPumpTest, APausingSinkGetsTheWholeBodyInOrderAcrossPolls) {
    WebRequestPump pump;
    std::string received;
    int calls = 0;
    int pauses = 0;
    auto request = WebRequest::Get(Url());
    // Every other offer is refused for now: the same bytes must come again, none lost or doubled.
    request->SetPausingBodySink([&](std::span<const std::uint8_t> bytes) {
        // Odd calls pause and even calls take, so progress depends on the pump offering the
        // refused bytes again.
        if (++calls % 2 == 1) {
            ++pauses;
            return Answer::Paused;
        }
        received.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return Answer::Taken;
    });
    request->Send(pump);
    PollUntilDone(pump, *request, [] {});
    EXPECT_TRUE(request->Succeeded()) << request->Error();
    EXPECT_GT(pauses, 1);
    EXPECT_EQ(received.size(), body_.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two 12 MiB strings.
    EXPECT_TRUE(received == body_);
    EXPECT_EQ(request->DownloadedBytes(), kBodyBytes);
}

TEST_F(WebRequestPumpTest, OnePollTakesNoMoreThanItsBudget) {
    WebRequestPump pump;
    std::size_t received = 0;
    std::size_t largestPoll = 0;
    std::size_t atLastPoll = 0;
    auto request = WebRequest::Get(Url());
    request->SetBodySink([&](std::span<const std::uint8_t> bytes) {
        received += bytes.size();
        return true;
    });
    request->Send(pump);
    PollUntilDone(pump, *request, [&] {
        // received only grows, so the difference since the last poll is what this poll delivered.
        largestPoll = std::max(largestPoll, received - atLastPoll);
        atLastPoll = received;
    });
    EXPECT_TRUE(request->Succeeded()) << request->Error();
    EXPECT_EQ(received, kBodyBytes);
    // One receive buffer is allowed on top, for a last delivery that carries the poll past its
    // budget.
    EXPECT_LE(largestPoll, WebRequestPump::kPassBudgetBytes + WebRequest::kReceiveBufferBytes);
}

}  // namespace
}  // namespace Engine
