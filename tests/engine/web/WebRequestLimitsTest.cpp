/*
 * Checks the bounds a request keeps: the cap on the body size, the order of its headers, the
 * addresses that count as web addresses, and certificate checks over TLS. Most tests build an
 * httplib server with its routes, hand it to Serving, which runs it on a second thread, and drive
 * the request from the test thread with RunToEnd. The header test uses a raw capture instead, and
 * the address test needs no network at all.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/web/WebRequest.h"
#include "engine/web/WebRequestPump.h"
#include "tests/support/RawRequestCapture.h"
#include "tests/support/SelfSignedCertificate.h"

namespace Engine {
namespace {

using namespace std::chrono_literals;
using Kind = WebRequest::ResultKind;

constexpr auto kLimit = 30s;

// Sends the request and turns the main pump on this thread until it is done. A failed ASSERT
// leaves only this helper, so the caller still goes on to its own checks.
void RunToEnd(WebRequest& request) {
    request.Send();
    ASSERT_TRUE(WebRequestPump::Main().RunUntil([&] { return request.IsDone(); }, kLimit));
}

// Serves the given server on 127.0.0.1 for the life of the object.
class Serving {
public:
    // Routes must be registered on the server before this call, since requests can arrive as soon
    // as it returns. Binding comes first so that the port is known, and the closing loop waits
    // until the server runs, because stop() has no effect on a server that is not yet running and
    // the join would then hang.
    explicit Serving(httplib::Server& server) : server_(server) {
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    // Joining after stop() means that no handler runs once the object is gone.
    ~Serving() {
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& scheme, const std::string& host, const std::string& path) const {
        return scheme + "://" + host + ":" + std::to_string(port_) + path;
    }

private:
    // Not owned: the server has to be declared before the Serving object so that it outlives the
    // thread.
    httplib::Server& server_;
    std::thread thread_;
    int port_ = 0;
};

TEST(WebRequestLimitsTest, ABodyOverTheCapEndsTheRequestAsSoonAsItIsPassed) {
    constexpr std::size_t kCap = 1000;
    // The handlers hold references to these two. They are declared before serving, so its
    // destructor joins the server thread while they still exist.
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> endlessSent{0};
    httplib::Server server;
    server.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
    });
    // No length announced, and no end: only the client's cap stops it.
    server.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        // The provider is called again and again, sending 4096 bytes each time. It ends when it
        // returns false, either because the client has closed the connection and the write fails
        // or because the test sets stopping.
        res.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
            const std::string block(4096, 'x');
            endlessSent += block.size();
            return !stopping && sink.write(block.data(), block.size());
        });
    });
    Serving serving(server);

    struct Case {
        const char* name;
        const char* path;
        // 0 means that SetMaxResponseBytes is not called at all, which tests the default.
        std::uint64_t cap;
        Kind kind;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"at the cap", "/bytes/1000", kCap, Kind::Success, kCap},
        {"announced length over the cap", "/bytes/5000", kCap, Kind::DataProcessingError, 0},
        {"endless chunked body", "/endless", kCap, Kind::DataProcessingError, 0},
        {"no cap by default", "/bytes/5000", 0, Kind::Success, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = WebRequest::Get(serving.Url("http", "127.0.0.1", c.path));
        if (c.cap != 0) request->SetMaxResponseBytes(c.cap);
        RunToEnd(*request);
        EXPECT_EQ(request->Result(), c.kind);
        EXPECT_EQ(request->Data().size(), c.bytes) << "a refused body is dropped, not kept";
        if (c.kind != Kind::Success) {
            EXPECT_EQ(request->Error(), WebRequest::kResponseTooLargeError);
        }
    }
    stopping = true;
    // The server can run ahead of the client by whatever the socket buffers hold, so the check is
    // a loose one: 64 MiB, or 16384 blocks, against a cap of 1000 bytes.
    EXPECT_LT(endlessSent.load(), 64u * 1024 * 1024) << "the endless body was cut short";
}

TEST(WebRequestLimitsTest, HeadersGoOutInTheOrderTheyWereFirstSet) {
    // The raw lines are needed because httplib keeps parsed headers in a map, which would lose the
    // order in which they came.
    Testing::RawRequestCapture capture;
    WebRequest request("http://127.0.0.1:" + std::to_string(capture.Port()) + "/h", "POST");
    const std::vector<std::string> order = {"X-Zulu", "X-Alpha", "Authorization", "X-Mike", "Accept-Language"};
    for (const std::string& name : order) request.SetRequestHeader(name, "first");
    // Names match whatever their case. The new value takes the old position and the first spelling
    // stays, so the line sent is "X-Alpha: second", still in second place.
    request.SetRequestHeader("x-alpha", "second");  // replaced in place
    request.SetUploadData({'{', '}'}, "application/json");
    RunToEnd(request);
    ASSERT_EQ(request.Result(), Kind::Success) << request.Error();

    const auto requests = capture.Requests();
    ASSERT_EQ(requests.size(), 1u);
    std::vector<std::string> sent;
    for (const std::string& line : requests[0].headerLines) {
        // Leaves out lines the client adds by itself, such as Host, as well as the content type of
        // the upload.
        if (line.starts_with("X-") || line.starts_with("Authorization") || line.starts_with("Accept-Language")) {
            sent.push_back(line);
        }
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"X-Zulu: first", "X-Alpha: second", "Authorization: first",
                                              "X-Mike: first", "Accept-Language: first"}));
}

TEST(WebRequestLimitsTest, OnlyAbsoluteWebAddressesAreWebAddresses) {
    struct Case {
        const char* url;
        bool web;
    };
    // The scheme may be in capitals, but a single slash after it or a space before it is enough to
    // be refused.
    const Case cases[] = {
        {"http://a.test/x", true},   {"https://a.test/x", true}, {"HTTPS://a.test/x", true},
        {"file:///etc/passwd", false}, {"ftp://a.test/x", false}, {"/relative/path", false},
        {"", false},                 {"http:/a.test", false},    {" https://a.test", false},
    };
    for (const Case& c : cases) EXPECT_EQ(WebRequest::IsWebAddress(c.url), c.web) << c.url;
}

TEST(WebRequestLimitsTest, TlsVerificationStaysOnWithATrustedAuthority) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("velto-tls-" + std::to_string(::getpid()));
    Testing::SelfSignedCertificate tls(folder);
    httplib::SSLServer server(tls.CertificateFile().c_str(), tls.KeyFile().c_str());
    ASSERT_TRUE(server.is_valid());
    std::atomic<int> served{0};
    server.Get("/hello", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("hello", "text/plain");
    });
    Serving serving(server);

    struct Case {
        const char* name;
        bool trusted;
        const char* host;
        Kind kind;
    };
    const Case cases[] = {
        {"self-signed and not trusted", false, "127.0.0.1", Kind::ConnectionError},
        {"trusted authority", true, "127.0.0.1", Kind::Success},
        {"trusted, but issued for another host name", true, "localhost", Kind::ConnectionError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting is static and so shared by all requests; each case sets it anew instead of
        // inheriting the one before.
        WebRequest::SetTrustedCertificatesFile(c.trusted ? tls.CertificateFile().string() : "");
        const int before = served;
        auto request = WebRequest::Get(serving.Url("https", c.host, "/hello"));
        RunToEnd(*request);
        EXPECT_EQ(request->Result(), c.kind) << request->Error();
        // A refused certificate ends the connection during the handshake, so the handler must not
        // have run. The counter runs on across the cases, hence the difference.
        EXPECT_EQ(served - before, c.kind == Kind::Success ? 1 : 0);
        if (c.kind == Kind::Success) {
            EXPECT_EQ(request->Text(), "hello");
        }
    }
    // Clears the shared setting before the file it named is deleted, or later tests in this
    // process would start with a path to nothing.
    WebRequest::SetTrustedCertificatesFile("");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace Engine
