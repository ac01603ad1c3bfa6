/*
 * Runs web requests against a real HTTP server on the loopback address and checks results, error
 * texts, headers, aborting, streaming and decoding. The fixture starts the server on a thread of
 * its own, while the requests are driven from the test's thread: Send hands a request to the main
 * pump, and the transfer finishes when the pump is run, directly or by a frame step. Several tests
 * do this through Run, which waits for one request; the others drive the pump or the frame loop
 * themselves to look at the states between.
 */
#include "engine/web/WebRequest.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "MediaFixtures.h"
#include "engine/core/Errors.h"
#include "engine/core/FrameLoop.h"
#include "engine/web/WebRequestError.h"
#include "engine/web/WebRequestPump.h"
#include "tests/support/ClosedPort.h"

namespace Engine {
namespace {

using namespace std::chrono_literals;
using Kind = WebRequest::ResultKind;

// An upper bound for a hung transfer, so that a test fails and does not wait forever. It is far
// above the 3 seconds the slowest route takes.
constexpr auto kLimit = 30s;

// A cpp-httplib server on 127.0.0.1 with the routes these tests need.
class WebRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FrameLoop::IsMainThread());  // the frame loop belongs to this thread from here on
        server_.Get("/echo", [](const httplib::Request& req, httplib::Response& res) { Echo(req, res); });
        server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) { Echo(req, res); });
        server_.Put("/echo", [](const httplib::Request& req, httplib::Response& res) { Echo(req, res); });
        server_.Delete("/echo", [](const httplib::Request& req, httplib::Response& res) { Echo(req, res); });
        // The path gives the status and the body parameter the text, so /status/404?body=missing
        // answers 404 with missing; without the parameter the body is empty.
        server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content(req.has_param("body") ? req.get_param_value("body") : "", "text/plain");
        });
        server_.Get("/long-error", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 404;
            std::string body;
            // The parameters arrive decoded: %C3%A9 is one piece of two bytes, so 3000 times makes
            // 6000 bytes.
            for (int i = 0; i < std::stoi(req.get_param_value("times")); ++i) body += req.get_param_value("piece");
            res.set_content(body, "text/plain");
        });
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // Up to 300 x 10 ms = 3 s. Sleeping in small slices lets the handler see the stop flag
            // soon, so the tear-down is not held up.
            for (int i = 0; i < 300 && !stopping_; ++i) std::this_thread::sleep_for(10ms);
            res.set_content("late", "text/plain");
        });
        server_.Get("/redirect-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kBigBytes, 'x'), "application/octet-stream");
        });
        server_.Get("/png", [](const httplib::Request&, httplib::Response& res) { Serve(res, Testing::MakePng(3, 2)); });
        server_.Get("/jpeg", [](const httplib::Request&, httplib::Response& res) { Serve(res, Testing::MakeJpeg(8, 4)); });
        server_.Get("/mp3", [](const httplib::Request&, httplib::Response& res) { Serve(res, Testing::MakeSilentMp3(20)); });
        server_.set_keep_alive_max_count(1);  // no idle connection keeps stop() waiting
        // Binding comes first, with a port chosen by the system, so the port is known before the
        // server thread starts.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        // The loop below waits until the server runs, so a test neither connects too early nor
        // stops a server that has not started.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    void TearDown() override {
        // The order matters: the flag frees handlers still sleeping in /slow, stop ends the
        // listening, and only then can the join return.
        stopping_ = true;
        server_.stop();
        thread_.join();
    }

    // Sends back as response headers what the server received, so a test can check the request
    // side through GetResponseHeader. The body is returned unchanged.
    static void Echo(const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Method", req.method);
        res.set_header("X-Content-Type", req.get_header_value("Content-Type"));
        res.set_header("X-Custom", req.get_header_value("X-Custom"));
        res.set_header("Request-Id", "rid-42");
        res.set_content(req.body, "text/plain");
    }
    static void Serve(httplib::Response& res, const std::vector<std::uint8_t>& bytes) {
        // Images and audio get the same general content type, so their decoding cannot depend on
        // it.
        res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // The assertion sits in a helper, so on a time-out it leaves just this function and the
    // calling test goes on.
    static void Run(WebRequest& request) {
        request.Send();
        ASSERT_TRUE(WebRequestPump::Main().RunUntil([&] { return request.IsDone(); }, kLimit));
    }

    static constexpr std::size_t kBigBytes = 3 * 1024 * 1024 + 17;
    httplib::Server server_;
    std::thread thread_;
    // Written by the test's thread and read by the server's handler threads, hence atomic.
    std::atomic<bool> stopping_{false};
    int port_ = 0;
};

TEST_F(WebRequestTest, MethodsSendTheirBodyContentTypeAndHeaders) {
    struct Case {
        const char* name;
        const char* method;
        const char* body;  // null: no upload
        const char* contentType;
    };
    const Case cases[] = {
        {"get without body", "GET", nullptr, ""},
        {"post json", "POST", R"({"a":1})", "application/json"},
        {"put json", "PUT", R"({"b":2})", "application/json"},
        {"delete carries a body", "DELETE", R"({"c":3})", "application/json"},
        {"post raw bytes", "POST", "raw\x01", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebRequest request(Url("/echo"), c.method);
        request.SetRequestHeader("X-Custom", "value 1");
        // Without this call no body and no content type are sent, and the server echoes an empty
        // type.
        if (c.body != nullptr) {
            std::string body(c.body);
            request.SetUploadData(std::vector<std::uint8_t>(body.begin(), body.end()), c.contentType);
        }
        Run(request);
        EXPECT_EQ(request.Result(), Kind::Success) << request.Error();
        EXPECT_EQ(request.ResponseCode(), 200);
        EXPECT_EQ(request.Text(), c.body == nullptr ? "" : c.body);
        // Response headers are found whatever the case of the asked name.
        EXPECT_EQ(request.GetResponseHeader("x-method"), c.method);
        // For the GET this is a header that is present but empty, which differs from the nullopt
        // of an absent one.
        EXPECT_EQ(request.GetResponseHeader("X-CONTENT-TYPE"), c.contentType);
        EXPECT_EQ(request.GetResponseHeader("x-custom"), "value 1");
        EXPECT_EQ(request.GetResponseHeader("request-id"), "rid-42");
        EXPECT_EQ(request.GetResponseHeader("X-Absent"), std::nullopt);
        EXPECT_TRUE(request.Error().empty());
    }
}

TEST_F(WebRequestTest, StatusFourHundredAndAboveIsAProtocolErrorThatKeepsTheBody) {
    struct Case {
        const char* name;
        const char* path;
        Kind kind;
        const char* error;
        const char* body;
    };
    const Case cases[] = {
        {"ok", "/status/200?body=fine", Kind::Success, "", "fine"},
        {"redirect status below 400", "/status/204", Kind::Success, "", ""},
        {"not found with body", "/status/404?body=missing", Kind::ProtocolError, "HTTP 404 Not Found", "missing"},
        {"server error, empty body", "/status/500", Kind::ProtocolError, "HTTP 500 Internal Server Error", ""},
        {"exactly 400", "/status/400", Kind::ProtocolError, "HTTP 400 Bad Request", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = WebRequest::Get(Url(c.path));
        Run(*request);
        EXPECT_EQ(request->Result(), c.kind);
        EXPECT_EQ(request->Error(), c.error);
        EXPECT_EQ(request->Text(), c.body);
    }
    // The error of a throwing wait: the description, and the body on its own line when it has text,
    // cut to a bounded length with a mark of how much went.
    struct ErrorCase {
        const char* path;
        std::string message;
    };
    const std::string notFound = "HTTP 404 Not Found\n";
    // The first line takes 19 bytes including its line break, which leaves 4077 for the body.
    const std::size_t room = WebRequestError::kMaxMessageBytes - notFound.size();
    auto repeated = [](const std::string& piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    // A body of exactly 4077 bytes is kept whole; with 5000 the mark reports 923 cut and comes on
    // top of the limit. In the two-byte case 2038 characters use 4076 bytes, so 1924 are reported.
    // A body of nothing but white space counts as empty and adds no second line.
    const ErrorCase errors[] = {
        {"/status/404?body=missing", "HTTP 404 Not Found\nmissing"},
        {"/status/500", "HTTP 500 Internal Server Error"},
        {"/status/503?body=%20%0A%09", "HTTP 503 Service Unavailable"},
        {"/long-error?piece=y&times=4077", notFound + std::string(room, 'y')},
        {"/long-error?piece=y&times=5000",
         notFound + std::string(room, 'y') + "... [" + std::to_string(5000 - room) + " bytes cut]"},
        // 4077 bytes of room hold 2038 two-byte characters; the half of the next one goes too.
        {"/long-error?piece=%C3%A9&times=3000",
         notFound + repeated("\u00e9", room / 2) + "... [" + std::to_string(6000 - room / 2 * 2) + " bytes cut]"},
    };
    for (const ErrorCase& c : errors) {
        SCOPED_TRACE(c.path);
        auto request = WebRequest::Get(Url(c.path));
        Run(*request);
        const WebRequestError error(*request);
        EXPECT_EQ(std::string(error.what()), c.message);
        EXPECT_EQ(error.Result(), Kind::ProtocolError);
    }
}

TEST_F(WebRequestTest, UnreachablePortTimeOutAndForeignProtocolsAreConnectionErrors) {
    struct Case {
        const char* name;
        std::string url;
        int timeout;
        std::string errorStart;
    };
    const Testing::ClosedPort closed;
    const Case cases[] = {
        {"nothing listens", "http://127.0.0.1:" + std::to_string(closed.Port()) + "/x", 0, "Couldn't connect"},
        {"answer slower than the time-out", Url("/slow"), 1, WebRequest::kTimeoutError},
        {"file scheme refused", "file:///etc/hostname", 0, "Unsupported protocol"},
        {"ftp scheme refused", "ftp://127.0.0.1:" + std::to_string(port_) + "/", 0, "Unsupported protocol"},
        {"redirect to a file refused", Url("/redirect-file"), 0, "Unsupported protocol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = WebRequest::Get(c.url);
        request->SetTimeoutSeconds(c.timeout);
        Run(*request);
        EXPECT_EQ(request->Result(), Kind::ConnectionError);
        // Only the start is compared, as the text may go on with details that vary.
        EXPECT_TRUE(request->Error().starts_with(c.errorStart)) << request->Error();
        EXPECT_TRUE(request->Data().empty());
    }
}

TEST_F(WebRequestTest, AbortCompletesOnceAndDisposeStopsWithoutCompletion) {
    auto aborted = WebRequest::Get(Url("/slow"));
    auto disposed = WebRequest::Get(Url("/slow"));
    int abortedCalls = 0;
    int disposedCalls = 0;
    aborted->Completed.Add([&](WebRequest&) { ++abortedCalls; }, nullptr);
    disposed->Completed.Add([&](WebRequest&) { ++disposedCalls; }, nullptr);
    aborted->Send();
    disposed->Send();
    // Lets both transfers get going; /slow keeps them open, so both still count as active
    // afterwards.
    WebRequestPump::Main().Wait(20ms);
    EXPECT_EQ(WebRequestPump::Main().ActiveCount(), 2u);

    // Both end a running transfer at once, without another turn of the pump. Abort reports a
    // result and runs the handler; Dispose does neither, and the request cannot be sent again.
    aborted->Abort();
    disposed->Dispose();
    EXPECT_EQ(WebRequestPump::Main().ActiveCount(), 0u);
    EXPECT_EQ(aborted->Result(), Kind::ConnectionError);
    EXPECT_EQ(aborted->Error(), WebRequest::kAbortedError);
    aborted->Abort();  // already done: nothing more
    // These extra turns give a second or late completion the chance to show up.
    for (int i = 0; i < 5; ++i) WebRequestPump::Main().Wait(5ms);
    EXPECT_EQ(abortedCalls, 1);
    EXPECT_EQ(disposedCalls, 0);
    EXPECT_FALSE(disposed->IsDone());
    EXPECT_THROW(disposed->Send(), InvalidOperation);
}

TEST_F(WebRequestTest, ACompletionHandlerMayDestroyItsOwnAndAnotherRequest) {
    auto first = WebRequest::Get(Url("/status/200"));
    auto second = WebRequest::Get(Url("/status/200"));
    auto slow = WebRequest::Get(Url("/slow"));
    int completions = 0;
    // Destroys the request whose completion is being delivered, a second one that may have
    // finished in the same turn, and one still in transfer. The pump must not touch them
    // afterwards.
    auto handler = [&](WebRequest&) {
        ++completions;
        first.reset();
        second.reset();
        slow.reset();
    };
    // Either may finish first, so both get the handler; the one that loses is destroyed before its
    // own call, which keeps the count at 1.
    first->Completed.Add(handler, nullptr);
    second->Completed.Add(handler, nullptr);
    first->Send();
    second->Send();
    slow->Send();
    ASSERT_TRUE(WebRequestPump::Main().RunUntil([&] { return completions > 0; }, kLimit));
    for (int i = 0; i < 5; ++i) WebRequestPump::Main().Wait(5ms);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(WebRequestPump::Main().ActiveCount(), 0u);
}

TEST_F(WebRequestTest, FramesAloneDriveTheMainPumpAndCompleteOnTheMainThread) {
    auto request = WebRequest::Get(Url("/status/200?body=framed"));
    bool onMainThread = false;
    request->Completed.Add([&](WebRequest&) { onMainThread = FrameLoop::IsMainThread(); }, nullptr);
    request->Send();
    // The pump's own waiting is not used here, so the loop needs its own limit.
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!request->IsDone() && std::chrono::steady_clock::now() < deadline) {
        FrameLoop::Step(1.0f / 60.0f);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(request->IsDone());
    EXPECT_EQ(request->Text(), "framed");
    EXPECT_TRUE(onMainThread);
}

TEST_F(WebRequestTest, BetweenFramesTheMainPumpMovesDataButCompletesOnlyInItsPoll) {
    auto request = WebRequest::Get(Url("/big"));
    int completions = 0;
    request->Completed.Add([&](WebRequest&) { ++completions; }, nullptr);
    request->Send();
    const auto limit = std::chrono::steady_clock::now() + kLimit;
    // IdleUntil receives data but delivers no completion, so the loop watches the byte count;
    // waiting for IsDone would run into the limit.
    while (request->DownloadedBytes() < kBigBytes && std::chrono::steady_clock::now() < limit) {
        WebRequestPump::Main().IdleUntil(std::chrono::steady_clock::now() + 20ms);
    }
    ASSERT_EQ(request->DownloadedBytes(), kBigBytes);
    // One more idle turn after the last byte, in which the end of the transfer could show; it
    // still must not complete the request.
    WebRequestPump::Main().IdleUntil(std::chrono::steady_clock::now() + 20ms);
    EXPECT_FALSE(request->IsDone());
    EXPECT_EQ(completions, 0);

    FrameLoop::Step(1.0f / 60.0f);  // the frame's poll delivers it
    ASSERT_TRUE(request->IsDone());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(request->Data().size(), kBigBytes);
}

TEST_F(WebRequestTest, MisuseIsRefused) {
    EXPECT_THROW(WebRequest(Url("/echo"), "GET POST"), std::invalid_argument);
    WebRequest request(Url("/echo"), "GET");
    EXPECT_THROW(request.SetRequestHeader("Bad Name", "v"), std::invalid_argument);
    // The line break would end this header and start a second one in the request.
    EXPECT_THROW(request.SetRequestHeader("X-Inject", "v\r\nHost: other"), std::invalid_argument);
    EXPECT_THROW(request.SetTimeoutSeconds(-1), std::invalid_argument);
    // A request can be built on another thread but not sent there. Joining at once keeps the
    // checks in order.
    std::thread([&] {
        WebRequest elsewhere(Url("/echo"), "GET");
        EXPECT_THROW(elsewhere.Send(), InvalidOperation);
    }).join();
    // Once completed, a request is spent: sending it again or changing its URL or headers is
    // refused.
    Run(request);
    EXPECT_THROW(request.Send(), InvalidOperation);
    EXPECT_THROW(request.SetUrl(Url("/other")), InvalidOperation);
    EXPECT_THROW(request.SetRequestHeader("X-Late", "v"), InvalidOperation);
}

TEST_F(WebRequestTest, BodySinkStreamsTheBodyAndProgressEndsAtOne) {
    std::size_t received = 0;
    bool allX = true;
    float lastProgress = 0.0f;
    bool monotonic = true;
    auto request = WebRequest::Get(Url("/big"));
    WebRequest* raw = request.get();
    // Returning true asks for more data. The sink runs during the transfer, so the progress read
    // inside it must never fall from one chunk to the next.
    request->SetBodySink([&](std::span<const std::uint8_t> chunk) {
        received += chunk.size();
        for (std::uint8_t b : chunk) allX = allX && b == 'x';
        float progress = raw->DownloadProgress();
        monotonic = monotonic && progress >= lastProgress;
        lastProgress = progress;
        return true;
    });
    Run(*request);
    EXPECT_EQ(request->Result(), Kind::Success);
    EXPECT_EQ(received, kBigBytes);
    EXPECT_TRUE(allX);
    EXPECT_TRUE(monotonic);
    // A body that went to the sink is not kept as well, though it is counted in DownloadedBytes.
    EXPECT_TRUE(request->Data().empty());
    EXPECT_EQ(request->ExpectedBytes(), kBigBytes);
    EXPECT_EQ(request->DownloadedBytes(), kBigBytes);
    EXPECT_EQ(request->DownloadProgress(), 1.0f);

    auto refused = WebRequest::Get(Url("/big"));
    // Returning false ends the transfer, and the request reports a processing error although the
    // server answered properly.
    refused->SetBodySink([](std::span<const std::uint8_t>) { return false; });
    Run(*refused);
    EXPECT_EQ(refused->Result(), Kind::DataProcessingError);
    EXPECT_EQ(refused->Error(), WebRequest::kSinkRefusedError);
}

TEST_F(WebRequestTest, TextureAndAudioClipDownloadsAreDecoded) {
    auto png = WebRequest::GetTexture(Url("/png"));
    auto jpeg = WebRequest::GetTexture(Url("/jpeg"));
    auto mp3 = WebRequest::GetAudioClip(Url("/mp3"));
    auto notAnImage = WebRequest::GetTexture(Url("/mp3"));
    auto notAudio = WebRequest::GetAudioClip(Url("/status/200?body=hello"));
    auto missing = WebRequest::GetTexture(Url("/status/404"));
    for (auto* r : {png.get(), jpeg.get(), mp3.get(), notAnImage.get(), notAudio.get(), missing.get()}) Run(*r);

    ASSERT_EQ(png->Result(), Kind::Success) << png->Error();
    ASSERT_NE(png->DownloadedTexture(), nullptr);
    EXPECT_EQ(png->DownloadedTexture()->Width(), 3);
    EXPECT_EQ(png->DownloadedTexture()->Height(), 2);
    ASSERT_EQ(jpeg->Result(), Kind::Success) << jpeg->Error();
    EXPECT_EQ(jpeg->DownloadedTexture()->Width(), 8);
    ASSERT_EQ(mp3->Result(), Kind::Success) << mp3->Error();
    ASSERT_NE(mp3->DownloadedAudioClip(), nullptr);
    EXPECT_EQ(mp3->DownloadedAudioClip()->Frequency(), 44100);

    // The HTTP exchange itself succeeded for these two; the decoding failed, which has its own
    // kind. For the 404 below, the status decides the kind.
    EXPECT_EQ(notAnImage->Result(), Kind::DataProcessingError);
    EXPECT_EQ(notAnImage->DownloadedTexture(), nullptr);
    EXPECT_EQ(notAudio->Result(), Kind::DataProcessingError);
    EXPECT_EQ(missing->Result(), Kind::ProtocolError);
    EXPECT_EQ(missing->DownloadedTexture(), nullptr);
}

}  // namespace
}  // namespace Engine
