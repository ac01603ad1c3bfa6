// The configuration request: the question goes out as a host post request and the answer comes
// back through the host SDK's replayed callbacks.
#include <fmt/format.h>

#include <exception>
#include <memory>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/tasks/TaskWaits.h"
#include "src/bootstrap/BootstrapJson.h"
#include "src/bootstrap/GameBootstrap.h"

namespace GameCode::Bootstrap {
namespace {

// Asks for the version configuration and turns an answer, a timeout or an exception into a
// response value. GetVorgaConfigViaClientDelegate subscribes to the SDK's callbacks, sends the
// request and then looks once a frame at a record it shares with the handler OnCallbackSafe, which
// fills it when an answer comes. Text in the record, even empty text, ends the wait. An exception
// on the way becomes a response with errNo -1, so callers test one result instead of catching. The
// form encoding is separate from this path.
constexpr std::string_view kPostRequestFailedLine = "On PostRequest 失败 errNo:{} errStr:{}";
constexpr std::string_view kNoAnswerLine = "[Bootstrap] Configuration request got no answer within {} s";
constexpr std::string_view kNoDataLine = "[Bootstrap] Configuration answer without data";

/// Shared by one request and its handler: none while no answer came, "" after a failed answer
/// (with the reason in emptyReason).
struct RequestRecord {
    std::optional<std::string> rspJson;
    std::string emptyReason;
};

std::string LowerInvariant(std::string text) {
    // Changes the ASCII letters alone, so the result does not depend on the locale and bytes of
    // other characters stay intact.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

void OnCallbackSafe(RequestRecord& record, FJWSDK::Callback kind, const std::string& payload) {
    if (kind != FJWSDK::Callback::OnPostRequest && kind != FJWSDK::Callback::OnPostRequestEditorSimulate) return;
    const GameBootstrap::FjwPostRequestData answer = GameBootstrap::FjwPostRequestData::FromJson(payload);
    if (answer.errNo != 0) {
        record.rspJson = "";
        record.emptyReason = fmt::format("the post request failed (errNo {}{}{})", answer.errNo,
                                         answer.errstr && !answer.errstr->empty() ? ": " : "", answer.errstr.value_or(""));
        Engine::Log::Error(fmt::format(fmt::runtime(kPostRequestFailedLine), answer.errNo, answer.errstr.value_or("")));
        return;
    }
    const std::string requestId = answer.requestId.value_or("");
    if (FJWSDK::GetPostRequest(requestId) != std::string(GameBootstrap::kConfigPath)) return;
    if (answer.data) {
        record.rspJson = *answer.data;
    } else {
        // A success without data would otherwise leave the request waiting: it counts as empty.
        Engine::Log::Warning(kNoDataLine);
        record.rspJson = "";
        record.emptyReason = "a host answer without data";
    }
    FJWSDK::RemovePostRequest(requestId);
}

std::string VersionBody(const std::string& platform, std::int32_t version) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["os"] = LowerInvariant(platform);
    body["vorgaVersion"] = std::to_string(version);
    return body.dump();
}

std::string EscapeDataString(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text) {
        // The unsigned value keeps bytes from 0x80 up from giving a negative index into kHex. A
        // space becomes %20, and a two-byte character such as C3 A9 becomes %C3%A9.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            escaped.push_back(c);
        } else {
            escaped += {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
        }
    }
    return escaped;
}

}  // namespace

GameBootstrap::FjwPostRequestData GameBootstrap::FjwPostRequestData::FromJson(std::string_view json) {
    // The parsed object needs a name of its own: items() refers to it, and a temporary inside the
    // loop header would be gone before the first pass.
    const nlohmann::ordered_json object = detail::ParseObject(json, "post request answer");
    FjwPostRequestData answer;
    // Walked in document order, so that of a name and its second name the later one wins.
    for (const auto& [name, value] : object.items()) {
        if (name == "errNo" || name == "code") {
            detail::ReadInt32(value, name, answer.errNo);
        } else if (name == "errstr" || name == "message") {
            detail::ReadText(value, name, answer.errstr);
        } else if (name == "requestId") {
            detail::ReadText(value, name, answer.requestId);
        } else if (name == "data") {
            detail::ReadText(value, name, answer.data);
        }
    }
    return answer;
}

Engine::Task<std::optional<BootstrapVorgaConfigResponse>> GameBootstrap::GetVorgaConfigViaClientDelegate(
    std::int32_t bigVersion, std::string platform, bool isOnline, float waitSeconds, std::string* emptyReason) {
    auto record = std::make_shared<RequestRecord>();
    Engine::Subscription subscription = FJWSDK::Instance().callbackSafe.Subscribe(
        [record](FJWSDK::Callback kind, const std::string& payload) { OnCallbackSafe(*record, kind, payload); });
    record->rspJson.reset();
    std::exception_ptr failure;
    std::optional<BootstrapVorgaConfigResponse> response;
    try {
        const std::int32_t version = bigVersion + (isOnline ? kOnlineVersionOffset : kOfflineVersionOffset);
        FJWSDK::OpenPostRequest(std::string(kConfigPath), VersionBody(platform, version));
        const double started = Engine::Time::RealtimeSinceStartup();
        while (!record->rspJson) {
            if (Engine::Time::RealtimeSinceStartup() - started >= waitSeconds) {
                Engine::Log::Error(fmt::format(fmt::runtime(kNoAnswerLine), waitSeconds));
                record->rspJson = "";
                record->emptyReason = fmt::format("no answer within {} s", waitSeconds);
                break;
            }
            co_await Engine::NextFrame();
        }
        response = BootstrapVorgaConfigResponse::Parse(*record->rspJson);
        if (!response && emptyReason != nullptr) {
            *emptyReason = record->emptyReason.empty() ? "an empty answer" : record->emptyReason;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        BootstrapVorgaConfigResponse local;
        local.errNo = -1;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            Engine::Log::Exception(error);
            local.errstr = error.what();
        } catch (...) {
            Engine::Log::CurrentException();
            local.errstr = "unknown failure";
        }
        co_return local;
    }
    co_return response;
}

std::string GameBootstrap::GetPlatformString() {
    const std::string_view platform = Engine::Application::Platform();
    // The match is exact and case-sensitive; every other platform name is reported as linux.
    if (platform == "ios" || platform == "android") return std::string(platform);
    return "linux";
}

std::string GameBootstrap::BuildFormUrlEncodedContent(const FormFields& fields) {
    std::string content;
    for (const auto& [key, value] : fields) {
        // A pair adds at least its equals sign, so content is empty only before the first one. The
        // fields a = "1 2" and b without a value give a=1%202&b=.
        if (!content.empty()) content.push_back('&');
        content += EscapeDataString(key) + "=" + EscapeDataString(value.value_or(""));
    }
    return content;
}

}  // namespace GameCode::Bootstrap
