/*
 * Turns the launch parameter block that arrives through the SDK callback into game state.
 * InitAsync clears the fields, subscribes, then sends the native request; an answer travels
 * through OnCallback to Apply, which parses it before touching anything. Apply then logs a masked
 * copy, sets the entry level and online state, starts the crash reporter, fills the remaining
 * fields and saves from them. The fields therefore hold their cleared values until the first
 * answer, and a later answer overwrites them all.
 */
#include "src/core/access/GameLaunchParameterSingleton.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Preferences.h"
#include "engine/crash/CrashReporter.h"
#include "src/core/access/GameCorePublicAccess.h"
#include "src/fjwsdk/CheckLaunchParameter.h"

namespace GameCode::Core {
namespace {

using Json = nlohmann::ordered_json;
using Callback = FJWSDK::Callback;

constexpr std::string_view kKeyMember = "crashAppKey";
// The indexes follow the argument order of the fmt::format call in Apply, where 0 is the whole
// payload.
constexpr std::string_view kAppliedLog =
    "OnLaunchParamRetrived = {0} && jumpTo={1} && isOnline={2}  pushParagram:{3} commonParams:{4}  linkOpenApp:{5}";
constexpr std::string_view kCrashStartedLog = "{0} 初始化完成: uid:{1}, deviceId:{2}, appId:{3}";
constexpr std::string_view kCrashFailedLog = "{0} 初始化失败: {1} uid:{2}, deviceId:{3}, appId:{4}";

// A key this short is too likely to stand inside ordinary words to be masked everywhere.
constexpr std::size_t kMinKeyLengthMaskedEverywhere = 8;

// A log line with the key's value masked wherever it may have landed, also outside its own member,
// once the key is long enough to be told apart from ordinary text.
std::string WithoutSecret(std::string text, const std::optional<std::string>& secret) {
    // The length check also rules out an empty key, which find would match at every position, so
    // the loop below would never end.
    if (!secret || secret->size() < kMinKeyLengthMaskedEverywhere) return text;
    const std::string_view mask = GameLaunchParameterSingleton::kKeyMask;
    // The search resumes behind the inserted mask, so the text just written is not scanned again.
    for (std::size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at + mask.size())) {
        text.replace(at, secret->size(), mask);
    }
    return text;
}

// Walks nested objects and arrays to any depth and reports whether at least one member was
// replaced.
bool MaskKeyMembers(Json& value) {
    bool masked = false;
    if (value.is_object()) {
        for (auto& [name, member] : value.items()) {
            if (name == kKeyMember) {
                // Replaces the whole value whatever its type, so a key sent as a number or an
                // object is masked too.
                member = GameLaunchParameterSingleton::kKeyMask;
                masked = true;
            } else {
                // The recursive call stands left of ||, so it runs even when masked is already
                // true; swapped, later siblings would be skipped and stay unmasked.
                masked = MaskKeyMembers(member) || masked;
            }
        }
    } else if (value.is_array()) {
        for (Json& element : value) masked = MaskKeyMembers(element) || masked;
    }
    return masked;
}

// The payload as it may be logged: as received unless it holds a key member, which is masked.
std::string LoggablePayload(const std::string& payload) {
    // Throws on invalid JSON; Apply calls this only after FromJson has parsed the same text.
    Json document = Json::parse(payload);
    if (!MaskKeyMembers(document)) return payload;
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Missing and null both read as absent, while an empty string stays present. The number 10042
// becomes "10042"; a boolean, array or object throws.
std::optional<std::string> TextMember(const Json& block, std::string_view name) {
    const auto member = block.find(std::string(name));
    if (member == block.end() || member->is_null()) return std::nullopt;
    if (member->is_string()) return member->get<std::string>();
    // A host may send a numeric id as a number.
    if (member->is_number()) return member->dump();
    throw Engine::FormatError(fmt::format("launch parameter {} is not a text", name));
}

std::int32_t IntegerMember(const Json& block, std::string_view name) {
    const auto member = block.find(std::string(name));
    if (member == block.end() || member->is_null()) return 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // The parser stores non-negative integers as unsigned and negative ones as signed, hence two
    // branches. 2147483648 fails here, is kept out of the signed branch and ends in the throw, as
    // do 1.0 and "1".
    if (member->is_number_unsigned() && member->get<std::uint64_t>() <= static_cast<std::uint64_t>(kMax)) {
        return static_cast<std::int32_t>(member->get<std::uint64_t>());
    }
    if (member->is_number_integer() && !member->is_number_unsigned()) {
        const std::int64_t value = member->get<std::int64_t>();
        if (value >= kMin && value <= kMax) return static_cast<std::int32_t>(value);
    }
    throw Engine::FormatError(fmt::format("launch parameter {} is not a 32-bit integer", name));
}

}  // namespace

GameLaunchParameterSingleton::LaunchParameter GameLaunchParameterSingleton::LaunchParameter::FromJson(
    std::string_view json) {
    Json block;
    try {
        block = Json::parse(json);
    } catch (const Json::parse_error&) {
        // The parser's message quotes the text, which may hold the key.
        throw Engine::FormatError("the launch parameter block is not valid JSON");
    }
    // Without this check an array such as [] would pass as a block whose members are all absent,
    // because find on a non-object returns end.
    if (!block.is_object()) throw Engine::FormatError("the launch parameter block is not a JSON object");
    LaunchParameter parameter;
    parameter.jumpTo = TextMember(block, "jumpTo");
    parameter.isOnline = IntegerMember(block, "isOnline");
    parameter.userId = TextMember(block, "userId");
    parameter.deviceId = TextMember(block, "deviceId");
    parameter.crashAppId = TextMember(block, "crashAppId");
    parameter.crashAppKey = TextMember(block, "crashAppKey");
    parameter.pushParagram = TextMember(block, "pushParagram");
    parameter.commonParams = TextMember(block, "commonParams");
    parameter.linkOpenApp = TextMember(block, "linkOpenApp");
    return parameter;
}

void GameLaunchParameterSingleton::ClearFields() {
    // Present but empty here, whereas a block without this member later makes it absent.
    pushParagram = std::string();
    commonParams.clear();
    linkOpenApp.clear();
    entryLevel = 0;
}

// Leaves the cleared values in place, with no subscription and no native call.
void GameLaunchParameterSingleton::InitSyncInEditor() { ClearFields(); }

Engine::Task<void> GameLaunchParameterSingleton::InitAsync() {
    ClearFields();
    // The SDK outlives no one: a destroyed singleton is never called through its handle.
    Engine::Ref<GameLaunchParameterSingleton> self = this;
    FJWSDK::Instance().callbackSafe.Add(
        [self](Callback kind, const std::string& payload) {
            if (GameLaunchParameterSingleton* alive = self.Get()) alive->OnCallback(kind, payload);
        },
        this);
    // Comes after the subscription, so an answer delivered during this very call still finds its
    // handler.
    FJWSDK::CallNative(CheckLaunchParameter());
    co_return;
}

void GameLaunchParameterSingleton::ReleaseMemory(bool /*isQuitingPlayMode*/) {
    // Removes by the same identity that InitAsync passed to Add; with no SDK instance there is
    // nothing to remove.
    if (FJWSDK* sdk = FJWSDK::DirectInstance()) sdk->callbackSafe.Remove(this);
}

void GameLaunchParameterSingleton::OnCallback(Callback kind, const std::string& payload) {
    if (kind != Callback::OnLaunchParamRetrived) return;
    Apply(payload);
}

void GameLaunchParameterSingleton::Apply(const std::string& payload) {
    // A malformed block throws here, before any field, the online state or the preferences change.
    const LaunchParameter block = LaunchParameter::FromJson(payload);
    Engine::Log::Info(WithoutSecret(fmt::format(kAppliedLog, LoggablePayload(payload), block.jumpTo.value_or(""),
                                                block.isOnline, block.pushParagram.value_or(""),
                                                block.commonParams.value_or(""), block.linkOpenApp.value_or("")),
                                    block.crashAppKey));
    // The match is exact: "plaza" gives 1, while "Plaza" or an absent jumpTo gives 0.
    entryLevel = block.jumpTo == kPlazaEntry ? 1 : 0;
    // Only 1 means online; 0, 2 or a missing member means offline.
    GameCorePublicAccess::SetOnline(block.isOnline == kOnlineValue);
    FJWSDK::nextPostRequestAPPID() = std::string(GameCorePublicAccess::GameAppId());
    // Standard exceptions are caught inside, so a reporter that fails to start does not keep the
    // fields below from being set and saved.
    InitCrashReporter(block.userId, block.deviceId, block.crashAppId, block.crashAppKey);
    pushParagram = block.pushParagram;
    linkOpenApp = block.linkOpenApp.value_or("");
    commonParams = block.commonParams.value_or("");
    SaveLaunchParameters();
}

void GameLaunchParameterSingleton::InitCrashReporter(const std::optional<std::string>& userId,
                                                     const std::optional<std::string>& deviceId,
                                                     const std::optional<std::string>& appId,
                                                     const std::optional<std::string>& appKey) {
    const std::string uid = userId.value_or("");
    const std::string device = deviceId.value_or("");
    const std::string app = appId.value_or("");
    try {
        Engine::CrashReporter::EnablePlugins(std::vector<std::string>(kCrashPlugins.begin(), kCrashPlugins.end()));
        Engine::CrashReporter::SetAutoReportLevel(Engine::LogLevel::Error);
        Engine::CrashReporter::SetUserId(uid);
        Engine::CrashReporter::SetDeviceId(device);
        Engine::CrashReporter::Init(app, appKey.value_or(""));
        Engine::CrashReporter::EnableExceptionHandler();
    } catch (const std::exception& error) {
        // The exception text comes from outside this class and may quote the key, so it is masked
        // as well.
        Engine::Log::Error(WithoutSecret(
            fmt::format(kCrashFailedLog, Engine::CrashReporter::kLogTag, error.what(), uid, device, app), appKey));
        return;
    }
    Engine::Log::Info(
        WithoutSecret(fmt::format(kCrashStartedLog, Engine::CrashReporter::kLogTag, uid, device, app), appKey));
}

// Reads the fields, not the block, so Apply must assign them first. An absent text arrives as ""
// and overwrites the value stored earlier.
void GameLaunchParameterSingleton::SaveLaunchParameters() {
    // Stored as received: the key is a member of its own, and these texts go back to the host.
    Engine::Preferences::SetString(std::string(kLinkOpenAppPreference), linkOpenApp);
    Engine::Preferences::SetString(std::string(kCommonParamsPreference), commonParams);
    Engine::Preferences::Save();
}

}  // namespace GameCode::Core
