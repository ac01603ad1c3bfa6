/*
 * Loads a configuration response from disk once, then answers posted version questions from that
 * stored text without reading the file again. TryLoad has to succeed before Register is called,
 * because the route keeps its own copy of the object and would not see a later load.
 */
#include "apps/client/VorgaConfigService.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "src/bootstrap/BootstrapVorgaConfigResponse.h"
#include "src/bootstrap/GameBootstrap.h"
#include "engine/core/JsonDepth.h"

namespace VeltoApp {
namespace {

constexpr const char* kBadRequestBody = R"({"errNo":400,"errstr":"bad request"})";

bool IsVersionQuestion(const std::string& body) {
    // Runs before the parse, so a body it refuses never reaches the parser.
    if (!Engine::JsonDepth::Within(body)) return false;
    const nlohmann::json question = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    // A body that fails to parse becomes a discarded value, which is not an object, so it ends
    // here as false. A third key fails the size check.
    return question.is_object() && question.size() == 2 && question.contains("os") && question["os"].is_string() &&
           question.contains("vorgaVersion") && question["vorgaVersion"].is_string();
}

}  // namespace

bool VorgaConfigService::TryLoad(const std::filesystem::path& settings, VorgaConfigService& out, std::string& error) {
    std::ifstream file(settings, std::ios::binary);
    if (!file) {
        error = "cannot read the configuration settings " + settings.string();
        return false;
    }
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    try {
        // An empty result is thrown into the handler below, so it is reported in the same form as
        // a parse failure.
        if (!GameCode::Bootstrap::BootstrapVorgaConfigResponse::Parse(text)) throw std::invalid_argument("empty");
    } catch (const std::exception& e) {
        error = "the configuration settings " + settings.string() + " are not a configuration response: " + e.what();
        return false;
    }
    // The ordered type keeps the file's key order. out changes only here, after the text has
    // passed Parse.
    out.response_ = nlohmann::ordered_json::parse(text).dump();
    return true;
}

Tools::ContentServer::Response VorgaConfigService::Answer(const Tools::ContentServer::Request& request) const {
    if (!IsVersionQuestion(request.body)) return {.status = kBadRequestStatus, .body = kBadRequestBody, .contentType = "application/json"};
    return {.status = 200, .body = response_, .contentType = "application/json"};
}

void VorgaConfigService::Register(Tools::ContentServer& server) const {
    // The lambda holds a copy of the service, so the route does not depend on how long this object
    // lives.
    server.AddRoute("POST", std::string(GameCode::Bootstrap::GameBootstrap::kConfigPath),
                    [answer = *this](const Tools::ContentServer::Request& request) { return answer.Answer(request); });
}

}  // namespace VeltoApp
