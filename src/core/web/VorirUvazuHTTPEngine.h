#pragma once
// HTTP requests of the downloaded modules, one operation per method, awaited on the frame loop.
// Nothing throws to the caller: every outcome is a tuple whose first element says whether the
// request succeeded, with the response body (or the failure's message) as text; a failure is also
// logged at exception level. A status of 400 or above is a failure. JSON bodies go out as UTF-8
// through the shared main-thread buffer, so they must fit its 200000 bytes. Main thread only.
//
//     auto [ok, text, requestId] = co_await VorirUvazuHTTPEngine::PostRequest(url, R"({"a":1})");
//     auto headers = VeltoAutoDisposeDictionary<std::string, std::string>::Get();
//     headers.Set("Authorization", token);
//     auto [found, body] = co_await VorirUvazuHTTPEngine::GetRequest(url, &headers);
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

#include "engine/tasks/Task.h"
#include "src/core/foundation/VeltoAutoDisposeDictionary.h"

namespace GameCode::Core {

class VorirUvazuHTTPEngine {
public:
    static constexpr const char* kUnknownRequestId = "unknown-id";
    static constexpr const char* kRequestIdHeader = "Request-Id";
    static constexpr const char* kJsonContentType = "application/json";
    static constexpr int kDefaultTimeoutSeconds = 60;
    static constexpr std::uint64_t kDefaultMaxResponseBytes = 32ull * 1024 * 1024;

    /// (success, response body or failure message).
    using Result = std::tuple<bool, std::string>;
    /// (success, response body or failure message, request id): the "Request-Id" response header
    /// after a success (absent when the response had none), "unknown-id" after a failure.
    using PostResult = std::tuple<bool, std::string, std::optional<std::string>>;
    using Headers = VeltoAutoDisposeDictionary<std::string, std::string>;
    using PlainHeaders = std::unordered_map<std::string, std::string>;

    struct Settings {
        /// A request not finished within this time fails (a stalled server holds nothing for ever).
        int timeoutSeconds = kDefaultTimeoutSeconds;
        /// A response body longer than this fails instead of growing memory without bound.
        std::uint64_t maxResponseBytes = kDefaultMaxResponseBytes;
    };

    VorirUvazuHTTPEngine() = delete;

    /// Applies to requests made from now on. A time-out below 1 second or a cap of 0 bytes is
    /// refused with std::invalid_argument.
    static void SetSettings(const Settings& settings);
    static const Settings& CurrentSettings();

    // Headers are read before the first wait and sent in the dictionary's order; the caller keeps
    // and disposes its dictionary. A body always goes out as "application/json", whatever
    // "Content-Type" the headers name. A missing (none) payload is a failure. A failed request's
    // message is cut to Engine::WebRequestError::kMaxMessageBytes, with a mark of what was cut.
    static Engine::Task<Result> GetRequest(std::string uri, const Headers* headers = nullptr);
    static Engine::Task<PostResult> PostRequest(std::string url, std::optional<std::string> jsonPayload,
                                                const PlainHeaders* headers = nullptr);
    static Engine::Task<Result> PutRequest(std::string url, std::optional<std::string> jsonPayload,
                                           const Headers* headers = nullptr);
    static Engine::Task<Result> DeleteRequest(std::string url, std::optional<std::string> jsonPayload,
                                              const Headers* headers = nullptr);
};

}  // namespace GameCode::Core
