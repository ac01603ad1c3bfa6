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
// Downloads accept only http and https addresses, end after a time-out and refuse a body above a
// size cap (both settings), with the web layer's rules for downloads of the modules.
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
    static constexpr int kDefaultTimeoutSeconds = 60;
    static constexpr std::uint64_t kDefaultMaxDownloadBytes = 32ull * 1024 * 1024;
    static constexpr const char* kStartLog = "Start requesting mp3 at url : ";
    static constexpr const char* kDownloadFailedLog = "Failed to download MP3 from ";
    static constexpr const char* kExtractFailedLog = "Failed to extract audio clip from ";
    static constexpr const char* kPlayFailedLog = "Error playing MP3 from ";
    static constexpr const char* kNotWebAddressError = "only http and https addresses are accepted";

    bool IsClientOnly() const override { return true; }

    /// Always completes normally: cancellation and failures are handled (and logged) inside.
    Engine::Task<> PlayAsync(std::string url, bool repeat = false, std::function<void(float)> onPlayAudio = {});
    /// Cancels the current request, stops the source and destroys the current clip.
    void Stop() { CancelCurrent(); }
    /// The source is playing (false during the pause between repeats).
    bool IsPlaying() const;

    /// Download limits for requests started from now on.
    static void SetDownloadLimits(int timeoutSeconds, std::uint64_t maxBytes);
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
    static inline int s_timeoutSeconds = kDefaultTimeoutSeconds;
    static inline std::uint64_t s_maxDownloadBytes = kDefaultMaxDownloadBytes;
};

}  // namespace GameCode::Core
