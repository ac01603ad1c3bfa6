/*
 * Feeds a list of tracks to the audio manager as scene music and retries in a routine when that
 * fails. OnEnable and DoPlay both go through SchedulePlay, and PlayRoutine repeats TryStartPlay
 * until it succeeds or the attempts run out. With two or more entries, the music-end callback
 * leads to PlayNextMusic, which advances _currentIndex and falls back on the same routine if it
 * can't play.
 */
#include "src/core/audio/GameSceneMusicGroup.h"

#include <utility>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/tasks/TaskWaits.h"
#include "src/core/audio/GameAudioManagerSingleton.h"

namespace GameCode::Core {
namespace {

// Adding and removing both build the callback here, so they name the same group and method.
GameAudioCallback NextMusicCallback(GameSceneMusicGroup& group) {
    return GameAudioCallback::Bind(group, &GameSceneMusicGroup::PlayNextMusic, "PlayNextMusic");
}

}  // namespace

void GameSceneMusicGroup::OnEnable() { SchedulePlay(playDelay, true); }

void GameSceneMusicGroup::OnDisable() {
    CancelScheduledPlay();
    UnregisterMusicEndCallback();
}

void GameSceneMusicGroup::DoPlay() { SchedulePlay(0.0f, true); }

void GameSceneMusicGroup::SchedulePlay(float delay, bool resetPlaylist) {
    // Stops a pending routine first, so two never compete over _currentIndex.
    CancelScheduledPlay();
    _playRoutine = Engine::StartRoutine(*this, PlayRoutine(delay, resetPlaylist));
}

void GameSceneMusicGroup::CancelScheduledPlay() {
    _playRoutine.Stop();
    _playRoutine = {};
}

Engine::Routine GameSceneMusicGroup::PlayRoutine(float delay, bool resetPlaylist) {
    if (delay > 0.0f) co_await Engine::Delay(delay);
    for (std::int32_t attempts = 0;;) {
        if (!IsActiveAndEnabled() || TryStartPlay(resetPlaylist)) break;
        // An invalid reference uses up attempts just as a missing manager does. With 30 attempts
        // 0.2 s apart, the waits add up to 29 x 0.2 = 5.8 s.
        if (++attempts >= managerRetryCount) {
            Engine::Log::Warning(kManagerUnavailableWarning);
            break;
        }
        co_await Engine::Delay(managerRetryInterval);
    }
    _playRoutine = {};
}

bool GameSceneMusicGroup::TryStartPlay(bool resetPlaylist) {
    if (resetPlaylist) _currentIndex = 0;
    if (musicReferences.empty()) {
        UnregisterMusicEndCallback();
        GameAudioManagerSingleton* manager = FindAudioManagerSingleton();
        if (manager == nullptr) return false;
        manager->SetSceneMusic(std::nullopt, false, 1.0f);
        return true;
    }
    // Needed before ShuffleList and TryPlayCurrent, which index musicVolumes by positions in
    // musicReferences.
    EnsureVolumeList();
    if (resetPlaylist && randomPlay && musicReferences.size() > 1) ShuffleList();
    GameAudioManagerSingleton* manager = FindAudioManagerSingleton();
    if (manager == nullptr) return false;
    // A single entry loops and so needs no callback to move on.
    if (musicReferences.size() > 1) {
        RegisterMusicEndCallback(*manager);
    } else {
        UnregisterMusicEndCallback(manager);
    }
    return TryPlayCurrent(*manager);
}

bool GameSceneMusicGroup::TryPlayCurrent(GameAudioManagerSingleton& manager) {
    // A negative index turns into a huge unsigned value, so the one range check below covers both
    // ends.
    const std::size_t index = static_cast<std::size_t>(_currentIndex);
    if (index >= musicReferences.size() || !musicReferences[index].RuntimeKeyIsValid()) {
        Engine::Log::Warning(kInvalidReferenceWarning);
        return false;
    }
    manager.SetSceneMusic(musicReferences[index].AssetGUID(), musicReferences.size() < 2, musicVolumes[index]);
    return true;
}

void GameSceneMusicGroup::PlayNextMusic() {
    if (!IsActiveAndEnabled() || musicReferences.empty()) return;
    if (GameAudioManagerSingleton* manager = FindAudioManagerSingleton()) {
        // With three entries, index 2 wraps to 0. If playing then fails, the retry keeps this
        // index because it doesn't reset the playlist.
        _currentIndex = (_currentIndex + 1) % static_cast<std::int32_t>(musicReferences.size());
        EnsureVolumeList();
        if (TryPlayCurrent(*manager)) return;
    }
    SchedulePlay(managerRetryInterval, false);
}

void GameSceneMusicGroup::EnsureVolumeList() {
    // A length mismatch discards the volumes already set and gives each entry 1.
    if (musicVolumes.size() != musicReferences.size()) musicVolumes.assign(musicReferences.size(), 1.0f);
}

void GameSceneMusicGroup::ShuffleList() {
    const int length = static_cast<int>(musicReferences.size());
    for (int i = 0; i < length; ++i) {
        const int j = Engine::Random::Range(0, length);
        // Both lists swap the same positions, so a track keeps its own volume.
        std::swap(musicReferences[static_cast<std::size_t>(i)], musicReferences[static_cast<std::size_t>(j)]);
        std::swap(musicVolumes[static_cast<std::size_t>(i)], musicVolumes[static_cast<std::size_t>(j)]);
    }
}

void GameSceneMusicGroup::RegisterMusicEndCallback(GameAudioManagerSingleton& manager) {
    if (_callbackRegistered) return;
    manager.AddMusicEndCallback(NextMusicCallback(*this));
    _callbackRegistered = true;
}

void GameSceneMusicGroup::UnregisterMusicEndCallback(GameAudioManagerSingleton* manager) {
    if (!_callbackRegistered) return;
    if (manager == nullptr) manager = FindAudioManagerSingleton();
    if (manager != nullptr) manager->RemoveMusicEndCallback(NextMusicCallback(*this));
    // Cleared even when no manager was found, so a later start can register again.
    _callbackRegistered = false;
}

}  // namespace GameCode::Core
