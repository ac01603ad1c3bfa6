// The dedicated server's settings, read from its process environment.
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "src/core/access/GameCorePublicAccess.h"

namespace GameCode::Core {
namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

// Unset and empty both count as missing.
std::optional<std::string> ReadVariable(const std::string& name) {
    std::optional<std::string> value = Engine::Application::EnvironmentVariable(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    }
    return true;
}

/// "true" or "false" in any letter case, blanks around allowed.
std::optional<bool> ParseBoolean(std::string_view text) {
    const std::string_view word = TrimBlanks(text);
    if (EqualsIgnoringCase(word, "true")) return true;
    if (EqualsIgnoringCase(word, "false")) return false;
    return std::nullopt;
}

/// A decimal 32-bit integer with an optional sign, blanks around allowed.
std::optional<std::int32_t> ParseInt32(std::string_view text) {
    std::string_view digits = TrimBlanks(text);
    // from_chars takes a minus but no plus; a plus must be followed by a digit.
    if (digits.size() > 1 && digits.front() == '+' && std::isdigit(static_cast<unsigned char>(digits[1]))) {
        digits.remove_prefix(1);
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::string GameCorePublicAccess::serverOverrideGameAppId{AppId_Mavel};
std::string GameCorePublicAccess::serviceEndpoint_;
bool GameCorePublicAccess::serverIsOnline_ = false;
std::int32_t GameCorePublicAccess::serverVC_ = kDefaultServerVC;
std::string GameCorePublicAccess::roomType_;

const std::string& GameCorePublicAccess::FJW_VELTO_SERVICE_ENDPOINT_ENV() { return serviceEndpoint_; }
bool GameCorePublicAccess::ServerIsOnline() { return serverIsOnline_; }
std::int32_t GameCorePublicAccess::ServerVC() { return serverVC_; }
const std::string& GameCorePublicAccess::FJWRoomType() { return roomType_; }

void GameCorePublicAccess::ReadVarsFromEnv() {
    const std::optional<std::string> endpoint = ReadVariable("ServiceEndpoint");
    if (!endpoint) {
        Engine::Log::Error("环境变量中没有配置ServiceEndpoint ");
        return;
    }
    serviceEndpoint_ = *endpoint;
    Engine::Log::Info("Read EndPoint From Env " + *endpoint);

    const std::optional<std::string> appId = ReadVariable("ServiceAppId");
    if (!appId) {
        Engine::Log::Error("环境变量中没有配置ServiceAppId 使用默认 tormavel");
        return;
    }
    serverOverrideGameAppId = *appId;
    Engine::Log::Info("Read ServiceAppId from Env " + *appId);

    const std::optional<std::string> online = ReadVariable("ServiceIsOnline");
    if (!online) {
        Engine::Log::Error("环境变量中没有配置ServiceIsOnline使用默认 false");
        return;
    }
    const std::optional<bool> isOnline = ParseBoolean(*online);
    if (!isOnline) throw Engine::FormatError("ServiceIsOnline is not true or false: \"" + *online + "\"");
    serverIsOnline_ = *isOnline;

    if (const std::optional<std::string> gray = ReadVariable("ServiceIsGray")) {
        if (const std::optional<bool> isGray = ParseBoolean(*gray)) IsGrayTest = *isGray;
    }
    if (const std::optional<std::string> version = ReadVariable("ServerVC")) {
        if (const std::optional<std::int32_t> number = ParseInt32(*version)) serverVC_ = *number;
    }
    if (const std::optional<std::string> roomType = ReadVariable("RoomType")) roomType_ = *roomType;
}

void GameCorePublicAccess::ResetServerSettings() {
    serverOverrideGameAppId = AppId_Mavel;
    serviceEndpoint_.clear();
    serverIsOnline_ = false;
    serverVC_ = kDefaultServerVC;
    roomType_.clear();
}

}  // namespace GameCode::Core
