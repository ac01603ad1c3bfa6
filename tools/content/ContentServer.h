#pragma once
// Serves a content directory over HTTP on 127.0.0.1 (cpp-httplib), for the tests and the demo's
// embedded default; a file is also served in parts (one Range, or several). Extra routes answer
// before files (the configuration service registers one). For tests it can throttle every
// response body, and fail, delay or cut short the responses to chosen paths, or answer their
// ranges wrongly.
//
//     Tools::ContentServer server(contentDir);
//     server.Start();                                     // an ephemeral port on 127.0.0.1
//     server.AddFault({.pathContains = ".bundle", .truncateAfterBytes = 100, .count = 1});
//     server.AddRoute("POST", "/gameui/app/vorgaconfig", [](const auto& request) { return Response{...}; });
//     fetch(server.BaseUrl() + "/catalog_103501671.json");
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/web/WebRequest.h"

namespace Tools {

class ContentServer {
public:
    static constexpr const char* kHost = "127.0.0.1";
    static constexpr std::size_t kChunkBytes = 1 << 20;
    static constexpr const char* kFaultBody = "Injected fault";

    struct Request {
        std::string method;
        std::string path;
        std::string body;
        Engine::WebRequest::HeaderMap headers;
    };
    struct Response {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
    };
    using Handler = std::function<Response(const Request&)>;

    /// Applied to the next `count` requests whose path contains `pathContains` (-1: all of them).
    struct Fault {
        std::string pathContains{};
        /// Answer with this status and kFaultBody instead (0: answer normally).
        int status = 0;
        /// Close the connection after this many body bytes, although the full length was announced.
        std::optional<std::uint64_t> truncateAfterBytes{};
        /// Wait this long before answering.
        std::chrono::milliseconds delay{0};
        /// Answer a Range request with the whole body (200), as a server without ranges does.
        bool ignoreRange = false;
        /// Answer a Range request with the part from this byte on instead of the one asked for.
        std::optional<std::uint64_t> rangeFrom{};
        int count = 1;
    };

    explicit ContentServer(std::filesystem::path root);
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    /// Binds 127.0.0.1 (port 0: any free port) and serves on a thread of its own; returns the
    /// port. Failing to bind throws std::runtime_error.
    int Start(int port = 0);
    /// Stops serving; waits for the serving thread. Safe to call twice.
    void Stop();
    int Port() const { return port_; }
    /// "http://127.0.0.1:<port>".
    std::string BaseUrl() const;

    void AddRoute(std::string method, std::string path, Handler handler);
    /// Body bytes per second for every response (0: unlimited).
    void SetThrottle(std::uint64_t bytesPerSecond);
    void AddFault(Fault fault);
    void ClearFaults();

    /// Paths (with query) of every request so far, in arrival order.
    std::vector<std::string> RequestedPaths() const;
    void ClearRequestLog();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace Tools
