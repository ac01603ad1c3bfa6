/*
 * Drops host calls, except that a post request envelope gets a failure answer through the
 * receiver. CallStatic lets PostRequestId decide whether the argument is such an envelope, and
 * echoes the id found there so that the waiting side can match the answer. The receiver runs on
 * the caller's thread, before CallStatic returns.
 */
#include "engine/host/DedicatedServerHostTransport.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace Engine {
namespace {

using Json = nlohmann::ordered_json;

// The request id of a "PostRequest" envelope (empty when it has none); nothing for other calls.
std::optional<std::string> PostRequestId(const std::string& argument) {
    // With exceptions switched off, bad JSON gives a discarded value, which is no object and so
    // counts as some other call.
    const Json envelope = Json::parse(argument, nullptr, false);
    if (!envelope.is_object()) return std::nullopt;
    const auto func = envelope.find("func");
    if (func == envelope.end() || !func->is_string() ||
        func->get_ref<const std::string&>() != DedicatedServerHostTransport::kPostRequest) {
        return std::nullopt;
    }
    const auto params = envelope.find("params");
    if (params == envelope.end() || !params->is_string()) return std::string();
    // The params member is JSON text inside a JSON string, so it needs a second parse.
    const Json detail = Json::parse(params->get_ref<const std::string&>(), nullptr, false);
    if (!detail.is_object()) return std::string();
    const auto id = detail.find("requestId");
    return id != detail.end() && id->is_string() ? id->get<std::string>() : std::string();
}

}  // namespace

DedicatedServerHostTransport::DedicatedServerHostTransport(HostReceiver receiver) : receiver_(std::move(receiver)) {}

void DedicatedServerHostTransport::CallStatic(const std::string&, const std::string&, const std::string& argument) {
    if (!receiver_) return;
    const std::optional<std::string> requestId = PostRequestId(argument);
    if (!requestId) return;
    const Json answer = {{"errNo", kNoHostErrNo}, {"errstr", kNoHostErrstr}, {"requestId", *requestId}, {"data", nullptr}};
    receiver_(std::string(kPostRequestCallback), answer.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace Engine
