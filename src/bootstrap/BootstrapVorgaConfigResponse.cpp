/*
 * Parses the service's answer in two layers, the common head and then the optional data object,
 * using the strict readers of BootstrapJson. ParseObject is not used because it would refuse a
 * JSON null, which counts here as no answer.
 */
#include "src/bootstrap/BootstrapVorgaConfigResponse.h"

#include <algorithm>
#include <cctype>

#include "engine/core/Errors.h"
#include "src/bootstrap/BootstrapJson.h"
#include "engine/core/JsonDepth.h"

namespace GameCode::Bootstrap {
namespace {

constexpr std::string_view kWhat = "configuration response";

// Empty text is blank too, since all_of is true for an empty range. The unsigned char parameter
// keeps bytes above 127 valid for isspace.
bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

BootstrapVorgaConfigData ParseData(const nlohmann::ordered_json& object) {
    using detail::ReadMember;
    BootstrapVorgaConfigData data;
    // Keys must match exactly, and a missing one is silent: a changed spelling here would leave
    // the default in place without an error.
    ReadMember(object, "avaiable", data.avaiable);
    ReadMember(object, "vorgaVersion", data.vorgaVersion);
    ReadMember(object, "vorgaCodeVersion", data.vorgaCodeVersion);
    ReadMember(object, "url", data.url);
    ReadMember(object, "serverFlag", data.serverFlag);
    ReadMember(object, "toJun", data.toJun);
    ReadMember(object, "showDownload", data.showDownload);
    return data;
}

}  // namespace

std::optional<BootstrapVorgaConfigResponse> BootstrapVorgaConfigResponse::Parse(std::string_view json) {
    if (IsBlank(json)) return std::nullopt;
    if (!Engine::JsonDepth::Within(json)) throw Engine::FormatError("the " + std::string(kWhat) + " is nested too deeply");
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_null()) return std::nullopt;
    if (!parsed.is_object()) throw Engine::FormatError("the " + std::string(kWhat) + " is not a JSON object");
    BootstrapVorgaConfigResponse response;
    detail::ReadMember(parsed, "errNo", response.errNo);
    detail::ReadMember(parsed, "errstr", response.errstr);
    // A null data member counts as absent, while an empty object gives data with its defaults.
    if (const auto found = parsed.find("data"); found != parsed.end() && !found->is_null()) {
        if (!found->is_object()) throw Engine::FormatError("member \"data\" is not an object");
        response.data = ParseData(*found);
    }
    return response;
}

}  // namespace GameCode::Bootstrap
