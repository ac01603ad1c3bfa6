#pragma once
// The launch parameters the host starts the game with: where to enter, whether the online
// environment is meant, the crash reporter's ids and three opaque texts the downloaded code hands
// back to the host later. Warming it up asks the host for the block without waiting for the
// answer; each answer is applied when it arrives, starts the crash reporter and saves two of the
// texts to the persistent preferences.
//
//     co_await GameLaunchParameterSingleton::Warmup();      // before the role is marked
//     GameLaunchParameterSingleton* launch = nullptr;
//     if (GameLaunchParameterSingleton::TryGetSingleton(launch) && launch->entryLevel == 1) EnterPlaza();
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/tasks/Task.h"
#include "src/fjwsdk/FJWSDK.h"
#include "src/packages/singleton/VeltoSingleton.h"

namespace GameCode::Core {

class GameLaunchParameterSingleton : public VorirUvazu::Singleton::VeltoSingleton<GameLaunchParameterSingleton> {
public:
    static constexpr std::string_view kLinkOpenAppPreference = "GameLaunchParameter_LinkOpenApp";
    static constexpr std::string_view kCommonParamsPreference = "GameLaunchParameter_CommonParams";
    static constexpr std::string_view kPlazaEntry = "plaza";
    static constexpr std::int32_t kOnlineValue = 1;
    /// Stands in for the crash reporter's key in log lines.
    static constexpr std::string_view kKeyMask = "***";
    /// Monitoring plug-ins asked of the crash reporter, in this order.
    static constexpr std::array<std::string_view, 10> kCrashPlugins = {
        "looper_metric", "looper_stack", "launch_metric", "memory_quantile", "activity_leak",
        "big_bitmap",    "Android Crash", "Android ANR", "iOS Crash",       "iOS FOOM",
    };

    /// The host's block; a missing key leaves its text absent (isOnline 0).
    struct LaunchParameter {
        std::optional<std::string> jumpTo;
        std::int32_t isOnline = 0;
        std::optional<std::string> userId;
        std::optional<std::string> deviceId;
        std::optional<std::string> crashAppId;
        /// A credential: its member is never logged, nor kept by this type.
        std::optional<std::string> crashAppKey;
        std::optional<std::string> pushParagram;
        std::optional<std::string> commonParams;
        std::optional<std::string> linkOpenApp;

        /// Throws Engine::FormatError, without quoting the text, when it is not a JSON object of
        /// this shape. Keys the record does not have are ignored.
        static LaunchParameter FromJson(std::string_view json);
    };

    bool IsClientOnly() const override { return true; }

    // Public fields, in declaration order.
    /// 1 when the host asked to enter at the plaza, else 0.
    std::uint8_t entryLevel = 0;
    /// As the host sent it; absent when the last block had none.
    std::optional<std::string> pushParagram;
    std::string commonParams;
    std::string linkOpenApp;

protected:
    void InitSyncInEditor() override;
    Engine::Task<void> InitAsync() override;
    void ReleaseMemory(bool isQuitingPlayMode) override;

private:
    void ClearFields();
    void OnCallback(FJWSDK::Callback kind, const std::string& payload);
    void Apply(const std::string& payload);
    static void InitCrashReporter(const std::optional<std::string>& userId, const std::optional<std::string>& deviceId,
                                  const std::optional<std::string>& appId, const std::optional<std::string>& appKey);
    void SaveLaunchParameters();
};

}  // namespace GameCode::Core
