/*
 * Exercises the HTTP helper against real sockets: a local server on its own thread for outcomes,
 * limits and time-outs, and a raw capture for the exact lines sent. Requests start on the main
 * thread and move on while frames are stepped, so Finish alternates frames with short sleeps until
 * the task ends. Results carry a success flag and a text, plus a request id for POST, and failures
 * come back as values and are logged once. The server's handlers share atomic counters and flags
 * with the test thread, and the helper's settings are static, so each test puts them back.
 */
#include "src/core/web/VorirUvazuHTTPEngine.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/web/WebRequestError.h"
#include "src/core/foundation/GameSharedBuffer.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RawRequestCapture.h"

namespace GameCode::Core {
namespace {

using namespace std::chrono_literals;
using Engine::LogLevel;
using Engine::Task;
using Engine::TaskStatus;
using Http = VorirUvazuHTTPEngine;
using Texts = std::vector<std::string>;

enum class Method { Get, Post, Put, Delete };

// Shorter than the 60-second time-out that most cases set, so a request that hangs ends the wait
// here first.
constexpr auto kTaskLimit = 30s;
constexpr auto kServerHold = 20s;  // longest a held handler waits before it gives up

class VorirUvazuHTTPEngineTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Counts a request before any route is chosen, so a retry or an unexpected path is seen as
        // well. Returning Unhandled lets the normal routing go on.
        server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++arrived_;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The digits captured by the status pattern reach Handle as matches[1].
        for (const char* path : {"/echo", "/noid", R"(/status/(\d+))", "/stall", "/pair", "/big", "/partial"}) {
            auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
            server_.Get(path, handler);
            server_.Post(path, handler);
            server_.Put(path, handler);
            server_.Delete(path, handler);
        }
        // One request per connection, so an idle connection kept open by the client does not
        // occupy a server thread.
        server_.set_keep_alive_max_count(1);
        // The system picks a free port, and binding happens before the thread starts, so port_ is
        // fixed by the time a test builds an address.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    void TearDown() override {
        // Set before stop and join: a handler still in Hold watches this flag, and without it the
        // join could take as long as kServerHold.
        stopping_ = true;
        server_.stop();
        thread_.join();
        // The settings are static, so a one-second time-out or a small cap would otherwise reach
        // the next test.
        Http::SetSettings(Http::Settings{});
        EngineFixture::TearDown();
    }

    // Runs on the server's threads, so the fixture state it changes is atomic.
    void Handle(const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/noid") {
            res.set_content("plain", "text/plain");
        } else if (req.path.starts_with("/status/")) {
            res.status = std::stoi(req.matches[1]);
            res.set_content(req.has_param("body") ? req.get_param_value("body") : "", "text/plain");
        } else if (req.path == "/stall") {
            // Nothing releases this one, so the client's time-out comes first unless the wait runs
            // into kServerHold.
            Hold([] { return false; });
            res.set_content("late", "text/plain");
        } else if (req.path == "/pair") {
            // The increment gives the request its arrival number, which tells the first handler
            // from the second even when they overlap.
            const int here = ++pairArrived_;
            Hold([this] { return pairArrived_ >= 2; });
            // The first one still held when the second arrived: both were in flight at once.
            if (here == 1) pairSeenTogether_ = pairArrived_ >= 2;
            res.set_content(req.body, "text/plain");
        } else if (req.path == "/partial") {
            // A part of the body, then nothing more until the client gives up.
            res.set_chunked_content_provider("text/plain", [this](std::size_t offset, httplib::DataSink& sink) {
                // The provider is called again with a larger offset after the first write. That
                // second call holds the connection open, and returning false then breaks the
                // response off.
                if (offset == 0) return sink.write(std::string(kPartialBytes, 'p').data(), kPartialBytes);
                Hold([] { return false; });
                return false;
            });
        } else if (req.path == "/big") {
            res.set_content(std::string(5000, 'x'), "text/plain");
        } else {
            // Of the routes here this is the one that sends a request id, which the POST cases
            // tell apart from /noid.
            res.set_header("Request-Id", "rid-7");
            res.set_content(req.body, "text/plain");
        }
    }
    // Polls until the condition holds, the fixture is stopping or the time limit has passed, so a
    // failing test cannot block the server for good.
    void Hold(const std::function<bool()>& released) {
        const auto until = std::chrono::steady_clock::now() + kServerHold;
        while (!released() && !stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    /// Steps frames in real time until the task ends, then takes its result.
    template <typename T>
    static T Finish(Task<T>& task) {
        const auto deadline = std::chrono::steady_clock::now() + kTaskLimit;
        while (task.Status() == TaskStatus::Pending && std::chrono::steady_clock::now() < deadline) {
            // The task needs frames to make progress and the network needs real time, so both are
            // supplied in turn.
            StepFrames(1);
            std::this_thread::sleep_for(1ms);
        }
        return task.GetResultBlocking(1);
    }

    /// Any operation, its result widened to POST's; other methods report no id.
    static Http::PostResult Call(Method method, const std::string& url, const std::optional<std::string>& body) {
        if (method == Method::Post) {
            Task<Http::PostResult> task = Http::PostRequest(url, body);
            return Finish(task);
        }
        // GET takes no body, so the argument is ignored for it.
        Task<Http::Result> task = method == Method::Get   ? Http::GetRequest(url)
                                  : method == Method::Put ? Http::PutRequest(url, body)
                                                          : Http::DeleteRequest(url, body);
        auto [ok, text] = Finish(task);
        return {ok, text, std::nullopt};
    }

    /// A POST's outcome without its request id, so that it sits in a table with the other methods.
    static Task<Http::Result> WithoutId(Task<Http::PostResult> task) {
        // The task is a by-value parameter and so lives in this coroutine's frame, which keeps it
        // alive while it is being awaited.
        auto [ok, text, id] = co_await task;
        co_return Http::Result{ok, text};
    }

    static constexpr std::size_t kPartialBytes = 256 * 1024;
    httplib::Server server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> arrived_{0};
    std::atomic<int> pairArrived_{0};
    std::atomic<bool> pairSeenTogether_{false};
    int port_ = 0;
    Engine::LogCapture capture_;
};

TEST_F(VorirUvazuHTTPEngineTest, OutcomesOfTheBodyMethods) {
    Engine::Testing::ClosedPort closed;
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/echo";
    struct Case {
        const char* name;
        Method method;
        std::string url;
        int timeoutSeconds;
        bool ok;
        std::string text;
        bool textIsPrefix;
        // A success without the header gives no value, while a failed POST gives "unknown-id".
        std::optional<std::string> requestId;  // POST only
        int requests;  // kAtMostOne: a loaded server may not have read it before the time-out
    };
    // Negative, so it cannot be mistaken for a real number of requests.
    constexpr int kAtMostOne = -1;
    // The characters outside ASCII show that the bytes survive the trip both ways.
    const std::string body = R"({"name":"小明","score":3})";
    // A failing status gives "HTTP", the code and the reason, followed by the body on a new line
    // unless that is blank. The query body=%20%0A decodes to a space and a line break, so that row
    // keeps just the first line. Status 400 is the lowest one that counts as an error here.
    const Case cases[] = {
        {"post 200 with a request id", Method::Post, Url("/echo"), 60, true, body, false, "rid-7", 1},
        {"post 200 without one", Method::Post, Url("/noid"), 60, true, "plain", false, std::nullopt, 1},
        {"post 404 with a body", Method::Post, Url("/status/404?body=missing%20thing"), 60, false,
         "HTTP 404 Not Found\nmissing thing", false, "unknown-id", 1},
        {"post exactly 400", Method::Post, Url("/status/400"), 60, false, "HTTP 400 Bad Request", false, "unknown-id", 1},
        {"put 200", Method::Put, Url("/echo"), 60, true, body, false, std::nullopt, 1},
        {"put 500 with an empty body", Method::Put, Url("/status/500"), 60, false, "HTTP 500 Internal Server Error",
         false, std::nullopt, 1},
        {"delete 200 carries its body", Method::Delete, Url("/echo"), 60, true, body, false, std::nullopt, 1},
        {"delete 404 with a blank body", Method::Delete, Url("/status/404?body=%20%0A"), 60, false,
         "HTTP 404 Not Found", false, std::nullopt, 1},
        {"post to an unreachable port", Method::Post, unreachable, 60, false, "Couldn't connect to server", true,
         "unknown-id", 0},
        {"post to a stalled server", Method::Post, Url("/stall"), 1, false, "Request timeout", false, "unknown-id",
         kAtMostOne},
        {"put to a stalled server", Method::Put, Url("/stall"), 1, false, "Request timeout", false, std::nullopt,
         kAtMostOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Http::SetSettings({c.timeoutSeconds, Http::kDefaultMaxResponseBytes});
        capture_.Clear();
        arrived_ = 0;
        auto [ok, text, requestId] = Call(c.method, c.url, body);
        EXPECT_EQ(ok, c.ok);
        // The wording after the known start may differ from one machine to another.
        if (c.textIsPrefix) {
            EXPECT_TRUE(text.starts_with(c.text)) << text;
        } else {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(requestId, c.requestId);
        // The log escapes the line breaks of what it is given (a server's body, here).
        std::string logged = text;
        // The replacement is two characters long, so the search resumes after both of them.
        for (std::size_t at = logged.find('\n'); at != std::string::npos; at = logged.find('\n', at + 2)) {
            logged.replace(at, 1, "\\n");
        }
        // The log must carry the same text as the result, and a success must log nothing.
        EXPECT_EQ(capture_.Texts(LogLevel::Exception), c.ok ? Texts{} : Texts{logged}) << "each failure logged once";
        if (c.requests == kAtMostOne) {
            EXPECT_LE(arrived_.load(), 1) << "nothing is retried";
        } else {
            EXPECT_EQ(arrived_.load(), c.requests) << "nothing is retried";
        }
    }
}

TEST_F(VorirUvazuHTTPEngineTest, BodiesUpTo200000Utf8BytesAreSentAndLongerOnesFailBeforeAnyRequest) {
    // Two bytes in UTF-8, so 100000 copies make 200000 bytes but half as many characters. A limit
    // that counted characters would let the last case through.
    const std::string twoByte = "é";
    auto repeat = [](const std::string& piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    struct Case {
        const char* name;
        std::string json;
        bool sent;
    };
    // The quotes count as well: 199998 letters and 2 quotes make exactly 200000 bytes. The rows
    // without quotes are not valid JSON and still go out, so the payload is sent without being
    // parsed.
    const Case cases[] = {
        {"200000 ASCII bytes", "\"" + std::string(199998, 'a') + "\"", true},
        {"200000 bytes of two-byte characters", repeat(twoByte, 100000), true},
        {"200001 ASCII bytes", "\"" + std::string(199999, 'a') + "\"", false},
        {"one byte over with two-byte characters", repeat(twoByte, 100000) + "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture_.Clear();
        arrived_ = 0;
        Task<Http::PostResult> task = Http::PostRequest(Url("/echo"), c.json);
        auto [ok, text, requestId] = Finish(task);
        EXPECT_EQ(ok, c.sent);
        // A count of 0 shows that the length is checked before anything leaves the process.
        EXPECT_EQ(arrived_.load(), c.sent ? 1 : 0);
        if (c.sent) {
            EXPECT_EQ(text.size(), 200000u);
            EXPECT_EQ(text, c.json) << "the server got the body byte for byte";
            EXPECT_EQ(requestId, "rid-7");
        } else {
            // Both refused rows are one byte over: 199999 + 2 and 2 * 100000 + 1.
            EXPECT_EQ(text, "text of 200001 UTF-8 bytes does not fit the 200000-byte shared buffer");
            EXPECT_EQ(requestId, "unknown-id");
            EXPECT_EQ(capture_.Texts(LogLevel::Exception), Texts{text});
        }
    }
}

TEST_F(VorirUvazuHTTPEngineTest, BadAddressesHeadersAndPayloadsFailWithoutARequest) {
    const auto secretFile = TestFolder() / "local-secret.txt";
    std::filesystem::create_directories(TestFolder());
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // request could try to read it.
    std::ofstream(secretFile) << "local secret";
    const std::string fileUrl = "file://" + secretFile.string();
    Http::Headers givenBack = Http::Headers::Get();
    // Disposed on purpose: the request must report such a dictionary as a failure and not let the
    // exception escape to the caller.
    givenBack.Dispose();
    Http::Headers injected = Http::Headers::Get();
    // If this were sent as it stands, the line break would end the header and start a second one.
    injected.Set("X-Note", "a\r\nX-Injected: 1");
    const Http::PlainHeaders badName = {{"Bad Name", "x"}};

    struct Case {
        const char* name;
        // Wrapped in a function so that a request starts in its own row, after the capture was
        // cleared.
        std::function<Task<Http::Result>()> call;
        std::string message;
    };
    // Captures nothing, so the suspended coroutine does not depend on the lambda object; the task
    // it awaits is held as a parameter.
    auto post = [](Task<Http::PostResult> task) -> Task<Http::Result> {
        auto [ok, text, id] = co_await task;
        EXPECT_EQ(id, "unknown-id");
        co_return Http::Result{ok, text};
    };
    const Case cases[] = {
        {"a local file", [&] { return Http::GetRequest(fileUrl); }, "Only http and https addresses are accepted"},
        {"another scheme", [&] { return Http::PutRequest("ftp://127.0.0.1/x", "{}"); },
         "Only http and https addresses are accepted"},
        {"a missing payload", [&] { return Http::DeleteRequest(Url("/echo"), std::nullopt); },
         "The JSON payload is missing"},
        {"a header name that is no token", [&] { return post(Http::PostRequest(Url("/echo"), "{}", &badName)); },
         "Invalid header name: Bad Name"},
        {"a header value with a line break", [&] { return Http::GetRequest(Url("/echo"), &injected); },
         "Invalid value for header X-Note"},
        {"a dictionary already given back", [&] { return Http::GetRequest(Url("/echo"), &givenBack); },
         "VeltoAutoDisposeDictionary used without a dictionary (given back or never borrowed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture_.Clear();
        Task<Http::Result> task = c.call();
        auto [ok, text] = Finish(task);
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, c.message);
        EXPECT_EQ(capture_.Texts(LogLevel::Exception), Texts{c.message});
    }
    EXPECT_EQ(arrived_.load(), 0);

    // Another thread would race the shared buffer's users: refused at once, before the buffer.
    capture_.Clear();
    const auto buffer = GameSharedBuffer::MainThreadLargeBuffer();
    // A marker: writing a payload into the shared buffer would overwrite the first byte, which is
    // "{" for the JSON used below.
    buffer[0] = '#';
    Task<Http::Result> elsewhere;
    // The join ends the thread before its result is read, so elsewhere needs no lock.
    std::thread([&] { elsewhere = Http::PutRequest(Url("/echo"), R"({"a":1})"); }).join();
    auto [ok, text] = elsewhere.GetResultBlocking(1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "HTTP requests are made on the main thread only");
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(capture_.Texts(LogLevel::Exception), Texts{text});
    EXPECT_EQ(arrived_.load(), 0);
}

TEST_F(VorirUvazuHTTPEngineTest, HeadersGoOutInTheDictionarysOrderAndGetSendsNoBody) {
    Engine::Testing::RawRequestCapture raw;
    const std::string url = "http://127.0.0.1:" + std::to_string(raw.Port()) + "/h";
    // Listed in no particular order, with names that differ from the headers curl adds itself.
    const std::pair<const char*, const char*> entries[] = {
        {"X-Zeta", "1"}, {"Authorization", "Bearer t"}, {"X-Alpha", "2"}, {"Accept-Language", "zh-CN"},
        {"X-Mid", "3"},  {"X-Beta", "4"},
    };
    Http::Headers pooled = Http::Headers::Get();
    Http::PlainHeaders plain;
    for (const auto& [name, value] : entries) {
        pooled.Set(name, value);
        plain.emplace(name, value);
    }
    // The expectation is read from the dictionary as it iterates, which need not be the order of
    // insertion.
    auto lines = [](const auto& dictionary) {
        Texts expected;
        for (const auto& [name, value] : dictionary) expected.push_back(name + ": " + value);
        return expected;
    };
    Texts sorted = lines(pooled);
    std::sort(sorted.begin(), sorted.end());
    // Were the dictionary's order alphabetical by chance, code that sorts the headers would pass
    // unnoticed.
    ASSERT_NE(lines(pooled), sorted) << "pick names whose dictionary order is not alphabetical";

    struct Case {
        const char* name;
        std::function<Task<Http::Result>()> call;
        const char* requestLine;
        Texts expectedHeaders;  // every line but Host
    };
    auto with = [](Texts first, const Texts& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    // The length is that of {"a":1}, which has 7 bytes.
    const Texts json = {"Content-Type: application/json", "Content-Length: 7"};
    const Case cases[] = {
        {"get with headers", [&] { return Http::GetRequest(url, &pooled); }, "GET /h HTTP/1.1",
         with({"Accept: */*"}, lines(pooled))},
        {"get without headers", [&] { return Http::GetRequest(url); }, "GET /h HTTP/1.1", {"Accept: */*"}},
        {"post with plain headers", [&] { return WithoutId(Http::PostRequest(url, R"({"a":1})", &plain)); },
         "POST /h HTTP/1.1", with(with({"Accept: */*"}, json), lines(plain))},
        {"post without headers", [&] { return WithoutId(Http::PostRequest(url, R"({"a":1})")); }, "POST /h HTTP/1.1",
         with({"Accept: */*"}, json)},
        {"put with headers", [&] { return Http::PutRequest(url, R"({"a":1})", &pooled); }, "PUT /h HTTP/1.1",
         with(with({"Accept: */*"}, json), lines(pooled))},
        {"delete without headers", [&] { return Http::DeleteRequest(url, R"({"a":1})"); }, "DELETE /h HTTP/1.1",
         with({"Accept: */*"}, json)},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Task<Http::Result> task = c.call();
        auto [ok, text] = Finish(task);
        EXPECT_TRUE(ok) << text;
        EXPECT_EQ(text, Engine::Testing::RawRequestCapture::kAnswerBody);
        const auto requests = raw.Requests();
        // The capture keeps earlier requests, so the total must grow by exactly one per row;
        // back() is then the request of this row.
        ASSERT_EQ(requests.size(), ++seen);
        const auto& request = requests.back();
        EXPECT_EQ(request.requestLine, c.requestLine);
        Texts headers;
        for (const std::string& line : request.headerLines) {
            // Left out because the Host line contains a port that changes between runs.
            if (!line.starts_with("Host:")) headers.push_back(line);
        }
        // Where curl puts its own lines is its business; the caller's keep their order.
        auto curlsOwn = [](const std::string& l) {
            return l.starts_with("Accept:") || l.starts_with("Content-Type:") || l.starts_with("Content-Length:");
        };
        // The headers are compared twice: first the caller's alone in their order, then all of
        // them sorted, which finds extra or missing lines wherever they stand.
        Texts callerLines(headers.begin(), headers.end());
        std::erase_if(callerLines, curlsOwn);
        Texts expectedCaller = c.expectedHeaders;
        std::erase_if(expectedCaller, curlsOwn);
        EXPECT_EQ(callerLines, expectedCaller);
        std::sort(headers.begin(), headers.end());
        Texts expected = c.expectedHeaders;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(headers, expected) << "nothing more than the defaults, the caller's and a body's type and length";
        // The first letter is enough to tell GET, which must send no body, from the other methods.
        EXPECT_EQ(request.body, c.requestLine[0] == 'G' ? "" : R"({"a":1})");
    }
}

TEST_F(VorirUvazuHTTPEngineTest, ABodyGoesOutAsJsonWhateverContentTypeTheCallerNames) {
    Engine::Testing::RawRequestCapture raw;
    const std::string url = "http://127.0.0.1:" + std::to_string(raw.Port()) + "/t";
    const Http::PlainHeaders plain = {{"Content-Type", "text/plain"}, {"X-Kept", "1"}};
    Http::Headers pooled = Http::Headers::Get();
    // Lower case on purpose: header names ignore case, so this must give way to the JSON type just
    // as "Content-Type" does.
    pooled.Set("content-type", "application/xml");
    pooled.Set("X-Kept", "1");
    struct Case {
        const char* name;
        std::function<Task<Http::Result>()> call;
        Texts contentTypes;
    };
    // With a body, exactly one content type line may remain. Two of them would leave the choice to
    // the receiver.
    const Case cases[] = {
        {"post", [&] { return WithoutId(Http::PostRequest(url, "{}", &plain)); }, {"Content-Type: application/json"}},
        {"put", [&] { return Http::PutRequest(url, "{}", &pooled); }, {"Content-Type: application/json"}},
        {"delete", [&] { return Http::DeleteRequest(url, "{}", &pooled); }, {"Content-Type: application/json"}},
        {"get has no body: the caller's header goes out", [&] { return Http::GetRequest(url, &pooled); },
         {"content-type: application/xml"}},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Task<Http::Result> task = c.call();
        auto [ok, text] = Finish(task);
        EXPECT_TRUE(ok) << text;
        const auto requests = raw.Requests();
        ASSERT_EQ(requests.size(), ++seen);
        Texts contentTypes;
        bool kept = false;
        for (const std::string& line : requests.back().headerLines) {
            // Lowered for the comparison only; the line is stored as it was sent, which is how the
            // GET row sees the caller's own spelling.
            std::string name = line.substr(0, line.find(':'));
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
            if (name == "content-type") contentTypes.push_back(line);
            kept = kept || line == "X-Kept: 1";
        }
        EXPECT_EQ(contentTypes, c.contentTypes);
        EXPECT_TRUE(kept) << "the other headers still go out";
    }
}

TEST_F(VorirUvazuHTTPEngineTest, AFailuresMessageKeepsABoundedPartOfAPartialBody) {
    // One second is enough for the first part of the body to arrive before the request times out.
    Http::SetSettings({1, Http::kDefaultMaxResponseBytes});
    Task<Http::Result> task = Http::GetRequest(Url("/partial"));
    auto [ok, text] = Finish(task);
    EXPECT_FALSE(ok);
    const std::string start = "Request timeout\n";
    const std::size_t kept = Engine::WebRequestError::kMaxMessageBytes;
    // The limit covers the reason and the body together. The start takes 16 bytes and the body
    // 262144, so the number reported as cut is 262160 minus the limit; the closing note comes on
    // top of it.
    EXPECT_EQ(text, start + std::string(kept - start.size(), 'p') + "... [" +
                        std::to_string(start.size() + kPartialBytes - kept) + " bytes cut]");
    std::string logged = text;
    // The text has a single line break, after the reason, so one replacement is enough.
    logged.replace(logged.find('\n'), 1, "\\n");  // the log escapes line breaks
    EXPECT_EQ(capture_.Texts(LogLevel::Exception), Texts{logged}) << "the log line is as short";
}

TEST_F(VorirUvazuHTTPEngineTest, TwoRequestsInFlightKeepTheirOwnBodies) {
    // Both requests start before either is waited for. The bodies differ in content and length, so
    // a buffer shared between them would show up as a wrong echo.
    Task<Http::PostResult> first = Http::PostRequest(Url("/pair"), R"({"who":"first"})");
    Task<Http::PostResult> second = Http::PostRequest(Url("/pair"), R"({"who":"second","pad":"xxxxxxxx"})");
    // The frames stepped here move the second request on too. Sent one after the other, the first
    // would stay held and the flag checked below would remain false.
    auto [firstOk, firstText, firstId] = Finish(first);
    auto [secondOk, secondText, secondId] = Finish(second);
    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);
    EXPECT_EQ(firstText, R"({"who":"first"})");
    EXPECT_EQ(secondText, R"({"who":"second","pad":"xxxxxxxx"})");
    EXPECT_EQ(pairArrived_.load(), 2);
    EXPECT_TRUE(pairSeenTogether_.load()) << "both requests were at the server at once";
}

TEST_F(VorirUvazuHTTPEngineTest, AResponseOverTheCapFails) {
    // The route answers with 5000 bytes, five times this cap, so the request fails although the
    // server reports success.
    Http::SetSettings({Http::kDefaultTimeoutSeconds, 1000});
    Task<Http::Result> task = Http::GetRequest(Url("/big"));
    auto [ok, text] = Finish(task);
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "Response body exceeds the size cap");
    // The message holds no part of the body that was received.
    EXPECT_EQ(capture_.Texts(LogLevel::Exception), Texts{text});
}

TEST_F(VorirUvazuHTTPEngineTest, SettingsDefaultToSixtySecondsAnd32MegabytesAndRefuseNonsense) {
    // Holds in any order of tests because TearDown restores the defaults.
    EXPECT_EQ(Http::CurrentSettings().timeoutSeconds, 60);
    EXPECT_EQ(Http::CurrentSettings().maxResponseBytes, 32u * 1024 * 1024);
    EXPECT_THROW(Http::SetSettings({0, 1000}), std::invalid_argument);
    // The time-out is valid and the cap is not. The last check shows that the 5 was not taken over
    // before the cap was refused.
    EXPECT_THROW(Http::SetSettings({5, 0}), std::invalid_argument);
    EXPECT_EQ(Http::CurrentSettings().timeoutSeconds, 60) << "a refused setting changes nothing";
}

}  // namespace
}  // namespace GameCode::Core
