/*
 * Runs requests as awaitable tasks against a local HTTP server and checks how the outcome reaches
 * the waiter. The server answers on its own thread, while the test thread steps the frame loop
 * until the task is no longer pending. SendAsync turns an HTTP error into an exception and
 * SendNoThrowAsync returns the result kind, yet a cancelled token makes even the latter throw.
 */
#include "engine/web/WebRequestAwait.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "engine/core/FrameLoop.h"
#include "engine/tasks/CancellationTokenSource.h"

namespace Engine {
namespace {

using namespace std::chrono_literals;
using Kind = WebRequest::ResultKind;

class WebRequestAwaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FrameLoop::IsMainThread());
        server_.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such page", "text/plain");
        });
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // Holds the answer back for up to 300 * 10 ms = 3 s, but looks at stopping_ between
            // naps so that shutdown need not wait it out.
            for (int i = 0; i < 300 && !stopping_; ++i) std::this_thread::sleep_for(10ms);
            res.set_content("late", "text/plain");
        });
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    // The flag goes up before stop(), because join() waits for a handler that is still inside
    // /slow.
    void TearDown() override {
        stopping_ = true;
        server_.stop();
        thread_.join();
        FrameLoop::ResetWorld();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Steps frames in real time until the task ends, then takes its outcome.
    template <typename T>
    static T Finish(Task<T>& task) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (task.Status() == TaskStatus::Pending && std::chrono::steady_clock::now() < deadline) {
            FrameLoop::Step(1.0f / 60.0f);
            std::this_thread::sleep_for(1ms);
        }
        // A failed task throws its stored exception from here, which is how the tests get to see
        // WebRequestError and OperationCanceled.
        return task.GetResultBlocking(1);
    }

    httplib::Server server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
};

TEST_F(WebRequestAwaitTest, ThrowingWaitRaisesTheErrorWithTheBodyAndTheOtherReportsTheKind) {
    auto ok = WebRequest::Get(Url("/ok"));
    Task<> okTask = SendAsync(*ok);
    Finish(okTask);
    EXPECT_EQ(ok->Text(), "fine");

    auto missing = WebRequest::Get(Url("/missing"));
    Task<> missingTask = SendAsync(*missing);
    try {
        Finish(missingTask);
        ADD_FAILURE() << "no error";
    } catch (const WebRequestError& e) {
        EXPECT_EQ(std::string(e.what()), "HTTP 404 Not Found\nno such page");
        EXPECT_EQ(e.ResponseCode(), 404);
    }

    auto quiet = WebRequest::Get(Url("/missing"));
    Task<Kind> quietTask = SendNoThrowAsync(*quiet);
    EXPECT_EQ(Finish(quietTask), Kind::ProtocolError);
}

TEST_F(WebRequestAwaitTest, CancelingTheTokenAbortsTheRequest) {
    auto slow = WebRequest::Get(Url("/slow"));
    CancellationTokenSource source;
    Task<Kind> task = SendNoThrowAsync(*slow, source.Token());
    FrameLoop::Step(1.0f / 60.0f);
    source.Cancel();
    // Cancel() works within the call: the request is done without another frame, and only the
    // task's own outcome is left for Finish to collect.
    EXPECT_TRUE(slow->IsDone());
    EXPECT_EQ(slow->Error(), WebRequest::kAbortedError);
    EXPECT_THROW(Finish(task), OperationCanceled);
}

}  // namespace
}  // namespace Engine
