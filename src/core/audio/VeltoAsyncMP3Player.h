#pragma once
// Plays one MP3 file fetched from a web address: downloads it whole, decodes it on a worker
// thread, plays it on its own 2D source once or again and again with a 2-second pause between
// plays, reports each start with the clip's length, and lowers the music to 0.35 while it plays.
// A new request or Stop cancels the current one; nothing is cached. Client only.
//
//     VeltoAsyncMP3Player* player = nullptr;
//     if (VeltoAsyncMP3Player::TryGetSingleton(player)) {
//         player->PlayAsync("https://cdn.example/voice.mp3", false, [](float seconds) { ShowFor(seconds); }).Forget();
//     }
//     player->Stop();
//
// Downloads accept only http and https addresses and refuse a body above a size cap. They have
// no limit on the whole transfer, so a slow link still plays; a connection that is not made in
// time, or a download that stalls, fails instead (all three are DownloadSettings).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Ref.h"
#include "engine/tasks/CancellationTokenSource.h"
#include "engine/tasks/Task.h"
#include "src/packages/singleton/VeltoSingleton.h"

namespace GameCode::Core {

class VeltoAsyncMP3Player : public VorirUvazu::Singleton::VeltoSingleton<VeltoAsyncMP3Player> {
public:
    static constexpr float MusicDuckVolumeMultiplier = 0.35f;
    static constexpr float kRepeatPauseSeconds = 2.0f;
    static constexpr int kDefaultConnectTimeoutSeconds = 10;
    static constexpr int kDefaultLowSpeedBytesPerSecond = 1024;
    static constexpr int kDefaultLowSpeedSeconds = 15;
    static constexpr std::uint64_t kDefaultMaxDownloadBytes = 32ull * 1024 * 1024;
    static constexpr const char* kStartLog = "Start requesting mp3 at url : ";
    static constexpr const char* kDownloadFailedLog = "Failed to download MP3 from ";
    static constexpr const char* kExtractFailedLog = "Failed to extract audio clip from ";
    static constexpr const char* kPlayFailedLog = "Error playing MP3 from ";
    static constexpr const char* kNotWebAddressError = "only http and https addresses are accepted";
    /// The message logged for a thrown value that is no std::exception.
    static constexpr const char* kUnknownErrorMessage = "unknown exception";

    struct DownloadSettings {
        /// Longest wait for the connection, in seconds (0: libcurl's default).
        int connectTimeoutSeconds = kDefaultConnectTimeoutSeconds;
        /// A download that moves fewer than lowSpeedBytesPerSecond for lowSpeedSeconds in a row
        /// (waiting for the first byte included) fails as a time-out; 0 for either: no such limit.
        int lowSpeedBytesPerSecond = kDefaultLowSpeedBytesPerSecond;
        int lowSpeedSeconds = kDefaultLowSpeedSeconds;
        /// A longer body fails instead of growing memory without bound.
        std::uint64_t maxDownloadBytes = kDefaultMaxDownloadBytes;
    };

    bool IsClientOnly() const override { return true; }

    /// Always completes normally: cancellation and failures are handled (and logged) inside.
    Engine::Task<> PlayAsync(std::string url, bool repeat = false, std::function<void(float)> onPlayAudio = {});
    /// Cancels the current request, stops the source and destroys the current clip.
    void Stop() { CancelCurrent(); }
    /// The source is playing (false during the pause between repeats).
    bool IsPlaying() const;

    /// Applies to requests started from now on. A negative time or speed, or a cap of 0 bytes, is
    /// refused with std::invalid_argument.
    static void SetDownloadSettings(const DownloadSettings& settings);
    static const DownloadSettings& CurrentDownloadSettings() { return s_downloadSettings; }
    /// Playbacks holding the music duck now.
    static std::int32_t MusicDuckRequestCount();

protected:
    void InitSyncInEditor() override;
    Engine::Task<void> InitAsync() override;
    void ReleaseMemory(bool isQuitingPlayMode) override;

private:
    struct Request;

    Engine::Task<> RunAsync(std::shared_ptr<Request> request);
    Engine::Task<> PlayLoopAsync(Request& request);
    void MakeSource();
    void CancelCurrent();
    void CleanupClip();
    void Finish(Request& request);
    static void AcquireMusicDuck();
    static void ReleaseMusicDuck();

    Engine::Ref<Engine::AudioSource> _audioSource;
    std::shared_ptr<Engine::CancellationTokenSource> _currentCts;
    std::shared_ptr<Engine::AudioClip> _currentClip;

    static inline std::mutex _musicDuckCountLock;
    static inline std::int32_t _musicDuckRequestCount = 0;
    static DownloadSettings s_downloadSettings;
};

}  // namespace GameCode::Core
