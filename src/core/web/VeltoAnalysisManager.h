#pragma once
// The one place the game reports analytics through: level starts, finishes and failures, and
// named custom events with text parameters. It forwards nothing itself: callers call its current
// back end directly. The core installs a back end that does nothing; the downloaded code installs
// the real one with Warmup(backEnd), which disposes the one before it. Client only.
//
//     co_await VeltoAnalysisManager::Warmup(std::make_unique<ServiceBackEnd>());   // downloaded code
//     VeltoAnalysisManager* analysis = nullptr;
//     if (VeltoAnalysisManager::TryGetSingleton(analysis)) {
//         auto parameters = VeltoAutoDisposeDictionary<std::string, std::string>::Get();
//         parameters.Set("shop", "main");
//         analysis->Code()->CustomEvent(VeltoAnalysisManager::CustomEvent_ViewedShop, parameters);
//     }
#include <memory>
#include <string>
#include <string_view>

#include "engine/tasks/Task.h"
#include "src/core/foundation/VeltoAutoDisposeDictionary.h"
#include "src/packages/singleton/VeltoSingleton.h"

namespace GameCode::Core {

class VeltoAnalysisManager : public VorirUvazu::Singleton::VeltoSingleton<VeltoAnalysisManager> {
public:
    static constexpr std::string_view CustomEvent_StartGameButtonClicked = "start_button_clicked";
    static constexpr std::string_view CustomEvent_PlayerLoggedIn = "player_logged_in";
    static constexpr std::string_view CustomEvent_PlayerStartForge = "player_start_forge";
    static constexpr std::string_view CustomEvent_PlayerDrift = "player_drift";
    static constexpr std::string_view CustomEvent_PlayerDrawCacha = "player_draw_cacha";
    static constexpr std::string_view CustomEvent_PlayerSignIn = "player_sign_in";
    static constexpr std::string_view CustomEvent_ViewedWorkshop = "viewed_workshop";
    static constexpr std::string_view CustomEvent_ViewedShop = "viewed_shop";
    static constexpr std::string_view CustomEvent_ViewedMap = "viewed_map";
    static constexpr std::string_view CustomEvent_ViewedMainMission = "viewed_main_mission";
    static constexpr std::string_view CustomEvent_ViewedGrowMission = "viewed_grow_mission";

    /// An analytics back end. The manager owns the one installed: it calls Dispose when it
    /// replaces or releases it, and keeps the object alive until its InitAsync has ended.
    class PlatformCode {
    public:
        virtual ~PlatformCode() = default;
        virtual Engine::Task<void> InitAsync() = 0;
        virtual void Dispose() = 0;
        virtual void StartLevel(const std::string& name) = 0;
        virtual void FinishLevel(const std::string& name) = 0;
        virtual void FailLevel(const std::string& name) = 0;
        /// Reads the parameters during the call only; the caller gives the dictionary back after.
        virtual void CustomEvent(std::string_view key, const VeltoAutoDisposeDictionary<std::string, std::string>& parameters) = 0;
    };

    /// The framework's warm-up: creates the manager with the default back end on first use.
    using VeltoSingleton::Warmup;
    /// Warms the manager up, disposes its current back end, installs platformCode (the manager
    /// takes it over) and awaits its InitAsync; completes with the manager. Faults with
    /// Engine::InvalidOperation, installing and initialising nothing, where the manager is
    /// refused (the dedicated server); with std::invalid_argument for a null back end; and with
    /// the back end's own failure when its InitAsync fails (it then stays installed).
    static Engine::Task<VeltoAnalysisManager*> Warmup(std::unique_ptr<PlatformCode> platformCode);

    /// The current back end; null only after release. The pointer is valid until the next
    /// Warmup with a back end replaces it (it is destroyed then, or once its own InitAsync has
    /// ended) or the manager is released: take it again after any wait instead of keeping it.
    PlatformCode* Code() const { return code.get(); }

    bool IsClientOnly() const override { return true; }

protected:
    void InitSyncInEditor() override {}
    Engine::Task<void> InitAsync() override;
    void ReleaseMemory(bool isQuitingPlayMode) override;

private:
    class DefaultPlatformCode;

    /// Disposes the current back end (if any), then installs the given one; returns it.
    std::shared_ptr<PlatformCode> Install(std::shared_ptr<PlatformCode> platformCode);

    // Shared only with a pending InitAsync of the same back end, which must not outlive it.
    std::shared_ptr<PlatformCode> code;
};

}  // namespace GameCode::Core
