/*
 * Downloads an MP3 from a web address, decodes it and plays it on one audio source, one request at
 * a time. PlayAsync cancels the running request and starts RunAsync, which wraps PlayLoopAsync and
 * does the end steps whether it finished, failed or was cancelled. A request is current while
 * _currentCts is its own localCts, and it compares the two before it clears shared state. A
 * counter under a lock keeps the music turned down while at least one request holds a duck.
 */
#include "src/core/audio/VeltoAsyncMP3Player.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/TaskWaits.h"
#include "engine/web/WebRequest.h"
#include "engine/web/WebRequestAwait.h"
#include "src/core/audio/GameAudioManagerSingleton.h"

namespace GameCode::Core {
namespace {

// Call from a catch block.
std::string CurrentExceptionMessage() {
    try {
        // Rethrows the exception being handled to learn its type; outside a catch block this would
        // terminate the program.
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return VeltoAsyncMP3Player::kUnknownErrorMessage;
    }
}

}  // namespace

/// What one PlayAsync keeps for itself.
struct VeltoAsyncMP3Player::Request {
    std::string url;
    bool repeat = false;
    std::function<void(float)> onPlayAudio;
    // Shared with _currentCts; comparing the two pointers shows whether a newer request has taken
    // over.
    std::shared_ptr<Engine::CancellationTokenSource> localCts;
    Engine::CancellationToken token;
    // Kept beside _currentClip so that a clip can still be destroyed when it never became current
    // or the player has gone.
    std::shared_ptr<Engine::AudioClip> localClip;
    // Makes one request count once in the duck, however often it repeats, and tells RunAsync
    // whether there is one to give back.
    bool didDuckMusic = false;
};

// ---- set-up -------------------------------------------------------------------------------

Engine::Task<void> VeltoAsyncMP3Player::InitAsync() {
    MakeSource();
    co_await Engine::NextFrame();
}

void VeltoAsyncMP3Player::InitSyncInEditor() { MakeSource(); }

void VeltoAsyncMP3Player::MakeSource() {
    auto& source = Owner().AddComponent<Engine::AudioSource>();
    source.SetSpatialBlend(0.0f);
    source.SetPlayOnAwake(false);
    _audioSource = &source;
}

// The flag makes no difference; the audio source stays for the next request.
void VeltoAsyncMP3Player::ReleaseMemory(bool) { CancelCurrent(); }

bool VeltoAsyncMP3Player::IsPlaying() const {
    const Engine::AudioSource* source = _audioSource.Get();
    return source != nullptr && source->IsPlaying();
}

VeltoAsyncMP3Player::DownloadSettings VeltoAsyncMP3Player::s_downloadSettings;

void VeltoAsyncMP3Player::SetDownloadSettings(const DownloadSettings& settings) {
    // Both checks come before the assignment, so a refused call leaves the earlier settings in
    // force. Zero is accepted here but not for the download cap.
    if (settings.connectTimeoutSeconds < 0 || settings.lowSpeedBytesPerSecond < 0 || settings.lowSpeedSeconds < 0) {
        throw std::invalid_argument("MP3 download time-outs and speed limits must not be negative");
    }
    if (settings.maxDownloadBytes == 0) throw std::invalid_argument("The MP3 download cap must be above 0 bytes");
    s_downloadSettings = settings;
}

// ---- playing ------------------------------------------------------------------------------

Engine::Task<> VeltoAsyncMP3Player::PlayAsync(std::string url, bool repeat, std::function<void(float)> onPlayAudio) {
    // PlayAsync is no coroutine itself, so the old request is cancelled and the new one registered
    // during the call, before the returned task is awaited.
    CancelCurrent();
    auto request = std::make_shared<Request>();
    request->url = std::move(url);
    request->repeat = repeat;
    request->onPlayAudio = std::move(onPlayAudio);
    request->localCts = std::make_shared<Engine::CancellationTokenSource>();
    request->token = request->localCts->Token();
    _currentCts = request->localCts;
    // The coroutine takes the shared pointer by value, which keeps the request alive for the
    // reference PlayLoopAsync works on.
    return RunAsync(std::move(request));
}

Engine::Task<> VeltoAsyncMP3Player::RunAsync(std::shared_ptr<Request> request) {
    // The player may go away during any wait; it is reached only through this handle.
    Engine::Ref<VeltoAsyncMP3Player> self = this;
    try {
        co_await PlayLoopAsync(*request);
    } catch (const Engine::OperationCanceled&) {
        // A newer request, Stop or the player's release: ends quietly.
    } catch (...) {
        // Game code's callback may throw anything; the end steps below must run whatever it was.
        Engine::Log::Error(std::string(kPlayFailedLog) + request->url + ": " + CurrentExceptionMessage());
        Engine::Log::CurrentException();
        // Cleans up only while this request is current; otherwise _currentClip may belong to a
        // newer one.
        if (VeltoAsyncMP3Player* player = self.Get();
            player != nullptr && player->_currentClip == request->localClip && player->_currentCts == request->localCts) {
            player->CleanupClip();
        }
    }
    if (request->didDuckMusic) ReleaseMusicDuck();
    if (VeltoAsyncMP3Player* player = self.Get()) {
        player->Finish(*request);
    } else if (request->localClip) {
        request->localClip->Destroy();
    }
}

void VeltoAsyncMP3Player::Finish(Request& request) {
    // Catches a clip decoded after its request was cancelled, which never became _currentClip. One
    // that CleanupClip has destroyed no longer exists and is passed over.
    if (request.localClip && request.localClip->Exists() && _currentClip != request.localClip) request.localClip->Destroy();
    if (_currentCts == request.localCts) _currentCts.reset();
}

Engine::Task<> VeltoAsyncMP3Player::PlayLoopAsync(Request& request) {
    Engine::Ref<VeltoAsyncMP3Player> self = this;
    Engine::Log::Info(std::string(kStartLog) + request.url);
    if (!Engine::WebRequest::IsWebAddress(request.url)) {
        Engine::Log::Error(std::string(kDownloadFailedLog) + request.url + ": " + kNotWebAddressError);
        co_return;
    }
    std::vector<std::uint8_t> body;
    {
        auto web = Engine::WebRequest::Get(request.url);
        // Read as each download begins, so changed settings apply from the next request.
        const DownloadSettings& settings = s_downloadSettings;
        web->SetConnectTimeoutSeconds(settings.connectTimeoutSeconds);
        web->SetLowSpeedLimit(settings.lowSpeedBytesPerSecond, settings.lowSpeedSeconds);
        web->SetMaxResponseBytes(settings.maxDownloadBytes);
        const Engine::WebRequest::ResultKind result = co_await Engine::SendNoThrowAsync(*web, request.token);
        if (result != Engine::WebRequest::ResultKind::Success) {
            Engine::Log::Error(std::string(kDownloadFailedLog) + request.url + ": " + web->Error());
            co_return;
        }
        body = web->Data();
    }
    // The decode takes no token, so cancellation and the player's existence are checked by hand
    // after it, before any member is touched.
    Engine::AudioClip::DecodeResult decoded = co_await Engine::AudioClip::DecodeMp3Async(std::move(body));
    request.localClip = decoded.clip;
    if (!request.localClip) {
        Engine::Log::Error(std::string(kExtractFailedLog) + request.url);
        co_return;
    }
    if (request.token.IsCancellationRequested() || !self) co_return;
    _currentClip = request.localClip;
    for (;;) {
        Engine::AudioSource* source = _audioSource.Get();
        if (source == nullptr) break;
        source->SetClip(_currentClip);
        // The duck is taken in the first round only and lasts through the pauses between repeats.
        if (!request.didDuckMusic) {
            AcquireMusicDuck();
            request.didDuckMusic = true;
        }
        source->Play();
        // Called in every round of a repeating sound; what it throws ends the playback and is
        // logged by RunAsync.
        if (request.onPlayAudio) request.onPlayAudio(_currentClip->Length());
        while (IsPlaying()) co_await Engine::NextFrame(request.token);
        if (!request.repeat) break;
        co_await Engine::Delay(kRepeatPauseSeconds, Engine::DelayClock::Scaled, request.token);
        // The clip or the source may have been replaced or destroyed during the pause, so both are
        // checked again before the next round.
        const bool same = _currentClip && _currentClip->Exists() && request.localClip->Exists() &&
                          _currentClip == request.localClip && _audioSource.Get() != nullptr;
        if (!same) break;
    }
    if (_currentCts == request.localCts) CleanupClip();
}

void VeltoAsyncMP3Player::CancelCurrent() {
    if (_currentCts) _currentCts->Cancel();
    // From here on the old run no longer counts as current and leaves the next request's clip
    // alone.
    _currentCts.reset();
    if (Engine::AudioSource* source = _audioSource.Get(); source != nullptr && source->IsPlaying()) source->Stop();
    CleanupClip();
}

void VeltoAsyncMP3Player::CleanupClip() {
    if (!_currentClip) return;
    // The source lets go of the clip before it is destroyed. A second call finds _currentClip
    // empty and does nothing.
    if (Engine::AudioSource* source = _audioSource.Get()) source->SetClip(nullptr);
    _currentClip->Destroy();
    _currentClip.reset();
}

// ---- music duck ---------------------------------------------------------------------------

void VeltoAsyncMP3Player::AcquireMusicDuck() {
    std::int32_t before = 0;
    {
        std::lock_guard lock(_musicDuckCountLock);
        // Only the step from 0 to 1 lowers the music. If a new request ducks before a cancelled
        // one has ended, the count goes to 2, the old one's release leaves 1, and the music stays
        // low until the last release.
        before = _musicDuckRequestCount++;
    }
    GameAudioManagerSingleton* audio = nullptr;
    if (before == 0 && GameAudioManagerSingleton::TryGetSingleton(audio)) {
        audio->SetMusicVolumeMultiplier(MusicDuckVolumeMultiplier);
    }
}

void VeltoAsyncMP3Player::ReleaseMusicDuck() {
    std::int32_t after = 0;
    {
        std::lock_guard lock(_musicDuckCountLock);
        after = _musicDuckRequestCount - 1;
        // A release without a matching acquire gives -1, which is stored as 0 so that the next
        // acquire lowers the music again.
        _musicDuckRequestCount = std::max(after, 0);
    }
    GameAudioManagerSingleton* audio = nullptr;
    if (after <= 0 && GameAudioManagerSingleton::TryGetSingleton(audio)) audio->SetMusicVolumeMultiplier(1.0f);
}

std::int32_t VeltoAsyncMP3Player::MusicDuckRequestCount() {
    std::lock_guard lock(_musicDuckCountLock);
    return _musicDuckRequestCount;
}

}  // namespace GameCode::Core
