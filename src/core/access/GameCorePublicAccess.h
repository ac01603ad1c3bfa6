#pragma once
// The static access point through which the downloaded modules reach the resident core, and where
// the start-up fixes the process role: role, online, offline, gray-test and host-server flags, the
// feed-build test and the game's app id; on the dedicated server, the settings read from the
// environment; the order in which the downloaded modules are loaded; the warm-up of the core's
// services, pool and effect shortcuts, and two registries the downloaded code fills.
//
//     GameCorePublicAccess::MarkAsClient();                 // or MarkAsServer() on the server
//     GameCorePublicAccess::SetOnline(true);                // logs "外网环境"
//     std::string_view appId = GameCorePublicAccess::GameAppId();
//     GameCorePublicAccess::ReadVarsFromEnv();              // dedicated server
//     for (std::string_view module : GameCorePublicAccess::CodeLoadOrder) Load(module);
//     co_await GameCorePublicAccess::WarmupSingletonsOfThisModule();   // downloaded code
//     GameCorePublicAccess::PlayFadeOutEffect(enemy, 0.5f, 1.0f);
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Color.h"
#include "engine/tasks/Task.h"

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

    // Module warm-up. Defined in the audio library (src/core/audio), because it also warms the
    // audio services, whose library stands on this one.
    /// Warms, one after another: the pool life manager, the hit-glow system, the fade-out system,
    /// the analytics manager, the MP3 player and the audio manager. A singleton the role refuses
    /// is skipped; a failing warm-up ends the sequence with its failure.
    static Engine::Task<> WarmupSingletonsOfThisModule();

    // Pools (GameCorePublicAccess.Pools.cpp).
    /// Puts every awake pool with nothing handed out to sleep, whatever its own idle rule says.
    static void MakeAllUnusedPoolToSleep();
    /// Hands the object back to the pool its pool link names (switched off), or destroys it.
    static void ReturnToPoolOrDestroy(const Engine::Ref<Engine::SceneObject>& sceneObject);

    // Effects (GameCorePublicAccess.Effects.cpp): each does nothing without its target component
    // (on the object itself) or its singleton.
    static void SetMaterialProperty(const Engine::Ref<Engine::SceneObject>& target, std::string_view propertyName,
                                    float value);
    static void SetMaterialProperty(const Engine::Ref<Engine::SceneObject>& target, int propertyId, float value);
    static void SetMaterialProperty(const Engine::Ref<Engine::SceneObject>& target, std::string_view propertyName,
                                    const glm::vec4& value);
    static void SetMaterialProperty(const Engine::Ref<Engine::SceneObject>& target, int propertyId,
                                    const glm::vec4& value);
    static void SetMaterialProperty(const Engine::Ref<Engine::SceneObject>& target, std::string_view propertyName,
                                    const Engine::Color& value);
    static void SetMaterialProperty(const Engine::Ref<Engine::SceneObject>& target, int propertyId,
                                    const Engine::Color& value);
    static void PlayHitGlowEffect(const Engine::Ref<Engine::SceneObject>& target);
    static void PlayFadeOutEffect(const Engine::Ref<Engine::SceneObject>& target, float delay, float duration);

    // Registries (GameCorePublicAccess.Registries.cpp). Listeners are held by identity: register
    // and unregister the same pointer. A listener that throws passes its failure on.
    using ItemCollideCallback = std::shared_ptr<const std::function<void(Engine::Ref<Engine::SceneObject>, int)>>;
    using RideCountCallback = std::shared_ptr<const std::function<void(int)>>;
    using ItemList = std::vector<Engine::Ref<Engine::SceneObject>>;
    /// Thrown by a change of the collectable-item registry while it walks its entries.
    static constexpr const char* kRegistryWalkError =
        "the collectable-item registry cannot change while it walks its entries";

    /// Adds the listener, then calls it alone with (collider, trigger count) for every entry.
    static void RegisterItemCollide(const ItemCollideCallback& callback);
    static void UnregisterItemCollide(const ItemCollideCallback& callback);
    static void AddCollectableItemCollide(const Engine::Ref<Engine::SceneObject>& collider,
                                          const Engine::Ref<Engine::SceneObject>& trigger);
    static void RemoveCollectableItemCollide(const Engine::Ref<Engine::SceneObject>& collider,
                                             const Engine::Ref<Engine::SceneObject>& trigger);
    /// Notifies (collider, 0) for every live collider, then empties the registry.
    static void CleanupCollectableItemCollide();
    /// The collider's own list (shared: it stays valid after the entry is removed), or false.
    static bool TryGetCollectableItems(const Engine::Ref<Engine::SceneObject>& collider,
                                       std::shared_ptr<const ItemList>& triggers);

    /// Adds the listener and calls it alone with the current count.
    static void RegisterPlayingRideCount(const RideCountCallback& callback);
    static void UnregisterPlayingRideCount(const RideCountCallback& callback);
    static void AddPlayingRideObject(const Engine::Ref<Engine::SceneObject>& rideObject);
    static void RemovePlayingRideObject(const Engine::Ref<Engine::SceneObject>& rideObject);
    /// The first ride object in the list that is not destroyed.
    static bool TryGetPlayingRideObject(Engine::Ref<Engine::SceneObject>& rideObject);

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

    /// Insertion-ordered: collider, then the triggers touching it.
    static std::vector<std::pair<Engine::Ref<Engine::SceneObject>, std::shared_ptr<ItemList>>> _collectableItemCollides;
    static Engine::Event<Engine::Ref<Engine::SceneObject>, int> _onCollectableItemCollide;
    static Engine::Event<int> _onPlayingRideCount;
    static std::vector<Engine::Ref<Engine::SceneObject>> _playingRideList;
    /// Walks of _collectableItemCollides under way; changes are refused meanwhile.
    static int collectableWalks_;

    static void ResetRegistries();
};

}  // namespace GameCode::Core
