#pragma once
// The static access point through which the downloaded modules reach the resident core, and where
// the start-up fixes the process role: role, online, offline, gray-test and host-server flags, the
// feed-build test and the game's app id; on the dedicated server, the settings read from the
// environment; and the order in which the downloaded modules are loaded.
//
//     GameCorePublicAccess::MarkAsClient();                 // or MarkAsServer() on the server
//     GameCorePublicAccess::SetOnline(true);                // logs "外网环境"
//     std::string_view appId = GameCorePublicAccess::GameAppId();
//     GameCorePublicAccess::ReadVarsFromEnv();              // dedicated server
//     for (std::string_view module : GameCorePublicAccess::CodeLoadOrder) Load(module);
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

namespace GameCode::Core {

class GameCorePublicAccess {
public:
    static constexpr std::string_view AppId_Mavel = "tormavel";
    static constexpr std::string_view AppId_Linde = "tormalinde";
    /// An application identifier holding this (case-sensitive) marks the feed build.
    static constexpr std::string_view kFeedIdentifierMark = ".study";
    static constexpr std::int32_t kDefaultServerVC = 220;
    /// The downloaded modules, in the order the start-up loads them (the same on both roles).
    static constexpr std::array<std::string_view, 7> CodeLoadOrder = {
        "GameCode.Data",    "ServerCode.API", "ClientCode.API",         "GameCode.Character",
        "GameCode.Network", "GameCode.UI",    "GameCode.Bootstrap.Hot",
    };

    GameCorePublicAccess() = delete;

    // Role and environment, in declaration order.
    /// Free slot for the downloaded code; never set or read here.
    static std::optional<std::string> playerTag;
    /// This process is the dedicated server.
    static bool AsServer();
    /// External (online) environment; set through SetOnline.
    static bool IsOnline;
    static bool IsGrayTest;
    /// Set by the start-up when the configuration asks for it; read only by downloaded code.
    static bool EnterFJWServer;
    static bool IsOfflineMode();
    /// Free callback slots for the downloaded code; never invoked here.
    static Engine::Event<Engine::Ref<Engine::SceneObject>, int> OnRunnerRestore;
    static Engine::Event<Engine::Ref<Engine::Transform>, int> OnRevivePointRefresh;

    /// Fixes the dedicated-server role: the singleton gate's flag, then AsServer.
    static void MarkAsServer();
    /// Fixes the client role: both flags false, then IsFeedVersion is read once to be kept.
    static void MarkAsClient();
    static void EnterOfflineMode();
    static void ExitOfflineMode();
    static void SetOnline(bool online);
    /// Whether the application identifier holds kFeedIdentifierMark; computed on the first read.
    static bool IsFeedVersion();
    /// AppId_Mavel on the feed build, else AppId_Linde.
    static std::string_view GameAppId();

    // Dedicated-server settings (GameCorePublicAccess.Server.cpp).
    /// Reads "ServiceEndpoint", "ServiceAppId", "ServiceIsOnline", "ServiceIsGray", "ServerVC" and
    /// "RoomType" in that order; a missing one of the first three logs an error and ends the read.
    /// Throws Engine::FormatError when "ServiceIsOnline" is not a boolean text.
    static void ReadVarsFromEnv();
    static const std::string& FJW_VELTO_SERVICE_ENDPOINT_ENV();
    static bool ServerIsOnline();
    static std::int32_t ServerVC();
    static const std::string& FJWRoomType();

    /// Puts every field of the access point, and the singleton gate's role flag it alone
    /// writes, back to its value at process start.
    static void ResetForTests();

private:
    static bool asServer_;
    static bool isOfflineMode_;
    static std::optional<bool> _isFeedVersionCached;

    static std::string serverOverrideGameAppId;
    static std::string serviceEndpoint_;
    static bool serverIsOnline_;
    static std::int32_t serverVC_;
    static std::string roomType_;

    static void ResetServerSettings();
};

}  // namespace GameCode::Core
