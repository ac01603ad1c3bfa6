/*
 * Runs all four HTTP verbs through one coroutine. The public methods hand their verb, body flag
 * and headers to Perform, which has Build check the call and assemble the request, then sends it
 * and decodes the reply. Exceptions from any of these steps end in Perform, which logs them and
 * returns a failed Outcome, so the public methods only map an Outcome to their tuple. The settings
 * are one process-wide object, read while a request is being built.
 */
#include "src/core/web/VorirUvazuHTTPEngine.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/web/WebRequest.h"
#include "engine/web/WebRequestAwait.h"
#include "src/core/foundation/GameSharedBuffer.h"

namespace GameCode::Core {
namespace {

using Engine::WebRequest;

constexpr const char* kUnknownFailure = "Unknown error";

// A function-local static is created on first use, so callers do not depend on the initialisation
// order of globals.
VorirUvazuHTTPEngine::Settings& MutableSettings() {
    static VorirUvazuHTTPEngine::Settings settings;
    return settings;
}

// Serves every verb: a success fills requestId whenever the header is present, but only
// PostRequest passes it on.
struct Outcome {
    bool ok = false;
    std::string text;
    std::optional<std::string> requestId;
};

Outcome Failure(std::string message) { return {false, std::move(message), std::nullopt}; }

// The bytes go through the shared buffer first: a body that does not fit it fails here, before
// any request exists.
std::vector<std::uint8_t> EncodeBody(const std::optional<std::string>& json) {
    // Only an absent payload is refused here; an empty string passes this check.
    if (!json) throw std::invalid_argument("The JSON payload is missing");
    // The span is a view into the shared buffer, so the bytes are copied out before the buffer's
    // next user can overwrite them.
    std::span<const std::uint8_t> encoded = GameSharedBuffer::EncodeIntoLargeBuffer(*json);
    return {encoded.begin(), encoded.end()};
}

bool IsContentType(std::string_view name) {
    constexpr std::string_view kName = "Content-Type";
    // Header names ignore case in HTTP, so "content-type" has to match too. The length test comes
    // first because this form of std::equal trusts the second range to be as long as the first and
    // would read past kName for a longer name. The casts are needed because std::tolower is
    // undefined for negative char values.
    return name.size() == kName.size() && std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// A template because PostRequest brings a plain map and the other verbs a dictionary; the code
// needs only iteration over name and value pairs. The thread, body and address checks all throw
// before a WebRequest is created.
template <typename Map>
std::unique_ptr<WebRequest> Build(const std::string& url, const char* method, bool hasBody,
                                  const std::optional<std::string>& json, const Map* headers) {
    // Off the main thread the shared buffer would race its other users: refused before touching it.
    if (!Engine::FrameLoop::IsMainThread()) throw Engine::InvalidOperation("HTTP requests are made on the main thread only");
    std::vector<std::uint8_t> body;
    if (hasBody) body = EncodeBody(json);
    // Downloaded code names the address: anything but the web (file:// above all) is refused.
    if (!WebRequest::IsWebAddress(url)) throw std::invalid_argument("Only http and https addresses are accepted");
    const VorirUvazuHTTPEngine::Settings& settings = VorirUvazuHTTPEngine::CurrentSettings();
    auto request = std::make_unique<WebRequest>(url, method);
    request->SetTimeoutSeconds(settings.timeoutSeconds);
    request->SetMaxResponseBytes(settings.maxResponseBytes);
    if (headers != nullptr) {
        for (const auto& [name, value] : *headers) {
            // Every body goes out as "application/json"; a caller's own type does not replace it.
            if (hasBody && IsContentType(name)) continue;
            request->SetRequestHeader(name, value);
        }
    }
    if (hasBody) request->SetUploadData(std::move(body), VorirUvazuHTTPEngine::kJsonContentType);
    return request;
}

// Everything up to the first wait runs inside the caller's call, so the shared buffer and the
// headers are done with before the caller goes on.
template <typename Map>
Engine::Task<Outcome> Perform(std::string url, const char* method, bool hasBody, std::optional<std::string> json,
                              const Map* headers) {
    // Declared outside the try block so that both handlers can release it. The url and json
    // parameters are held by value because the coroutine outlives the call that starts it; method
    // can stay a bare pointer because each caller passes a string literal.
    std::unique_ptr<WebRequest> request;
    try {
        request = Build(url, method, hasBody, json, headers);
        // No status is examined after this wait, so a 404 has to arrive as an exception to be
        // reported as a failure.
        co_await Engine::SendAsync(*request);
        // The body and the header are taken out here, before the reset below destroys the request
        // that holds them.
        Outcome outcome{true, GameSharedBuffer::DecodeUtf8(request->Data()),
                        request->GetResponseHeader(VorirUvazuHTTPEngine::kRequestIdHeader)};
        request.reset();
        co_return outcome;
    } catch (const std::exception& e) {
        request.reset();
        Engine::Log::Exception(e);
        co_return Failure(e.what());
    } catch (...) {
        // A thrown value outside std::exception offers no message, so a fixed text is both logged
        // and returned.
        request.reset();
        Engine::Log::Exception(kUnknownFailure);
        co_return Failure(kUnknownFailure);
    }
}

}  // namespace

void VorirUvazuHTTPEngine::SetSettings(const Settings& settings) {
    // Both checks precede the assignment, so a refused call leaves the previous settings whole.
    if (settings.timeoutSeconds < 1) throw std::invalid_argument("The HTTP request time-out must be at least 1 second");
    if (settings.maxResponseBytes == 0) throw std::invalid_argument("The HTTP response cap must be above 0 bytes");
    MutableSettings() = settings;
}

// The reference is to the live object, so a caller that keeps it sees later SetSettings calls;
// copy it for a snapshot.
const VorirUvazuHTTPEngine::Settings& VorirUvazuHTTPEngine::CurrentSettings() { return MutableSettings(); }

Engine::Task<VorirUvazuHTTPEngine::Result> VorirUvazuHTTPEngine::GetRequest(std::string uri, const Headers* headers) {
    // With the body flag false, Build ignores the empty payload, attaches no upload and lets a
    // caller's own "Content-Type" header through.
    Outcome outcome = co_await Perform(std::move(uri), "GET", false, std::nullopt, headers);
    co_return Result{outcome.ok, std::move(outcome.text)};
}

Engine::Task<VorirUvazuHTTPEngine::PostResult> VorirUvazuHTTPEngine::PostRequest(std::string url,
                                                                                std::optional<std::string> jsonPayload,
                                                                                const PlainHeaders* headers) {
    // The payload stays optional all the way to Build: with std::nullopt, EncodeBody throws inside
    // Perform and the caller gets false, "The JSON payload is missing" and "unknown-id".
    Outcome outcome = co_await Perform(std::move(url), "POST", true, std::move(jsonPayload), headers);
    // The header is read only after a success; every failure reports the placeholder id.
    std::optional<std::string> requestId = outcome.ok ? std::move(outcome.requestId) : kUnknownRequestId;
    co_return PostResult{outcome.ok, std::move(outcome.text), std::move(requestId)};
}

Engine::Task<VorirUvazuHTTPEngine::Result> VorirUvazuHTTPEngine::PutRequest(std::string url,
                                                                           std::optional<std::string> jsonPayload,
                                                                           const Headers* headers) {
    Outcome outcome = co_await Perform(std::move(url), "PUT", true, std::move(jsonPayload), headers);
    co_return Result{outcome.ok, std::move(outcome.text)};
}

Engine::Task<VorirUvazuHTTPEngine::Result> VorirUvazuHTTPEngine::DeleteRequest(std::string url,
                                                                              std::optional<std::string> jsonPayload,
                                                                              const Headers* headers) {
    // The body flag is true here as well, so a DELETE without a payload fails before anything is
    // sent.
    Outcome outcome = co_await Perform(std::move(url), "DELETE", true, std::move(jsonPayload), headers);
    co_return Result{outcome.ok, std::move(outcome.text)};
}

}  // namespace GameCode::Core
