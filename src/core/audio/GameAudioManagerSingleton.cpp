/*
 * Loads the audio template, keeps its GameAudioManager, and routes each play, volume and switch
 * call through that manager to one of its pools. Each call looks the manager and pool up again and
 * tolerates either being null, so calls made before set-up or after a failed one have no effect.
 * Pool volume changes travel the other way and are re-raised as this class's own events.
 * Music-control calls also build a detail text and hand it, with the caller's source location, to
 * the trace, which logs only while switched on.
 */
#include "src/core/audio/GameAudioManagerSingleton.h"

#include <algorithm>
#include <string_view>
#include <typeinfo>

#include <fmt/format.h>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/TaskWaits.h"
#include "src/core/audio/GameAudioManager.h"
#include "src/core/audio/GameAudioPool.h"
#include "src/core/audio/GameAudioText.h"
#include "src/core/audio/GameMusicPool.h"

namespace GameCode::Core {
namespace {

// Appended to a trace detail when the manager was null; a missing pool under an existing manager
// adds no reason.
constexpr const char* kReasonMissing = ", reason=AudioManagerNull";
// Used by the two callback methods, where an empty callback and a null manager share one reason
// text.
constexpr const char* kReasonInvalidArgs = ", reason=InvalidArgsOrAudioManagerNull";

/// The declaring type and method of a frame, read from the compiler's function name
/// ("void GameCode::Core::GameSceneMusicGroup::PlayNextMusic()"). The type is empty for a free
/// function.
struct Frame {
    std::string type;
    std::string method;
};

// Works on text alone in three passes: cut at the parameter list, drop the return type, split at
// the last "::". The example above gives type "GameCode::Core::GameSceneMusicGroup" and method
// "PlayNextMusic".
Frame ParseFrame(std::string_view function) {
    // Drops the trailing list of template arguments, whose own names and spaces are no part of the
    // function's name.
    if (const std::size_t with = function.find(" [with "); with != std::string_view::npos) function = function.substr(0, with);
    // The qualified name ends at the first parenthesis outside template brackets; lambdas and
    // local classes stand after it ("...::Run()::<lambda()>") and count as their enclosing method.
    int depth = 0;
    // Without a parenthesis the whole text counts as the name.
    std::size_t end = function.size();
    for (std::size_t i = 0; i < function.size(); ++i) {
        if (function[i] == '<') ++depth;
        else if (function[i] == '>') --depth;
        else if (function[i] == '(' && depth == 0) {
            end = i;
            break;
        }
    }
    std::string_view name = function.substr(0, end);
    depth = 0;
    // Moves to just after the last space outside template brackets, which drops the return type
    // and words such as "static". The space in "std::map<int, int> A::B" after the comma is at
    // depth 1 and is ignored, so the name becomes "A::B".
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<') ++depth;
        else if (name[i] == '>') --depth;
        else if (name[i] == ' ' && depth == 0) start = i + 1;
    }
    name = name.substr(start);
    depth = 0;
    std::size_t split = std::string_view::npos;
    // Keeps the last "::" outside brackets: "Pool<A::B>::Run" splits into "Pool<A::B>" and "Run".
    // The bound i + 1 keeps the look-ahead inside the view.
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] == '<') ++depth;
        else if (name[i] == '>') --depth;
        else if (depth == 0 && name[i] == ':' && name[i + 1] == ':') split = i;
    }
    // No "::" at all, as in "int main()": the empty type makes the trace skip this frame.
    if (split == std::string_view::npos) return {"", std::string(name)};
    return {std::string(name.substr(0, split)), std::string(name.substr(split + 2))};
}

// Tells which types are never named as the source of a music call: this class, the standard
// library and the engine, because the trace is after the game code that asked.
bool PassedOver(const std::string& type) {
    static const std::string self = GameAudioCallback::FullTypeName(typeid(GameAudioManagerSingleton));
    return type == self || type.starts_with("std::") || type.starts_with("Engine::");
}

// Accepts both slash styles, so "src/core/Foo.cpp" and "src\core\Foo.cpp" both give "Foo.cpp"; a
// path without a slash is returned whole. The result is a view into the path and must not outlive
// it.
std::string_view FileName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- set-up -------------------------------------------------------------------------------

Engine::Task<void> GameAudioManagerSingleton::InitAsync() {
    // Stored in the member before the wait, so that ReleaseMemory can reach the handle while the
    // template is still loading. glm::quat takes w first, so (1, 0, 0, 0) means no rotation.
    _assetHandle = std::make_unique<VeltoAsyncSceneObjectHandle>(std::string(_assetPath), nullptr, glm::vec3(0.0f),
                                                                 glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    Engine::Ref<Engine::SceneObject> instance = co_await _assetHandle->WaitForComplete();
    // The Ref is resolved only after the wait; when it gives null, the manager stays unset and the
    // class keeps answering with its defaults.
    if (Engine::SceneObject* made = instance.Get()) InitializeInstance(*made);
}

// The counterpart of InitAsync without a wait: the instance is read straight after the handle is
// created, then set up by the same InitializeInstance.
void GameAudioManagerSingleton::InitSyncInEditor() {
    _assetHandle = VeltoAsyncSceneObjectHandle::CreateSyncVersion(std::string(_assetPath), nullptr, glm::vec3(0.0f),
                                                                  glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    if (Engine::SceneObject* made = _assetHandle->Instance().Get()) InitializeInstance(*made);
}

void GameAudioManagerSingleton::InitializeInstance(Engine::SceneObject& instance) {
    instance.DontDestroyOnLoad();
    instance.SetName(kInstanceName);
    GameAudioManager* manager = instance.GetComponentInChildren<GameAudioManager>(true);
    // Thrown before _audioManager is assigned, so after this failure Manager() stays null, while
    // _assetHandle still holds the handle for ReleaseMemory.
    if (manager == nullptr) throw Engine::InvalidOperation(kMissingManagerError);
    _audioManager = manager;
    // The handlers below hold this Ref instead of a raw this, so that a pool reporting a volume
    // after the singleton is gone finds null and does nothing.
    Engine::Ref<GameAudioManagerSingleton> self = this;
    // Builds a handler for one of this class's events, chosen by a pointer to member; the same
    // code thus serves music, battle and interface. The inner lambda copies self and event, since
    // it outlives this function.
    auto forward = [self](GameAudioEvent<float> GameAudioManagerSingleton::*event) {
        return [self, event](float value) {
            if (GameAudioManagerSingleton* live = self.Get()) (live->*event).Invoke(value);
        };
    };
    // A pool that is missing from the template is skipped and its event then never fires from
    // here. The voice pool is not forwarded, as there is no voice event.
    if (GameMusicPool* pool = manager->PoolMusic()) {
        pool->OnVolumeChanged.Add(forward(&GameAudioManagerSingleton::OnMusicVolumeChanged), this);
    }
    if (GameAudioPool* pool = manager->PoolBattle()) {
        pool->OnVolumeChanged.Add(forward(&GameAudioManagerSingleton::OnBattleVolumeChanged), this);
    }
    if (GameAudioPool* pool = manager->PoolInterface()) {
        pool->OnVolumeChanged.Add(forward(&GameAudioManagerSingleton::OnInterfaceVolumeChanged), this);
    }
}

void GameAudioManagerSingleton::ReleaseMemory(bool isQuitingPlayMode) {
    // The handle is null when neither set-up method has run.
    if (_assetHandle) _assetHandle->DestroyAndRelease(isQuitingPlayMode, true);
}

// ---- play ---------------------------------------------------------------------------------

bool GameAudioManagerSingleton::TryPlayInterfaceAudio(std::shared_ptr<Engine::AudioClip> clip, float volumeScale,
                                                      std::uint16_t weight) {
    // A null manager or pool and a refusal by the pool all come back as the same false.
    GameAudioManager* manager = Manager();
    GameAudioPool* pool = manager != nullptr ? manager->PoolInterface() : nullptr;
    return pool != nullptr && pool->TryPlay(std::move(clip), volumeScale, weight);
}

bool GameAudioManagerSingleton::TryPlayBattleAudio(std::shared_ptr<Engine::AudioClip> clip, const glm::vec3& position,
                                                   float volumeScale, std::uint16_t weight) {
    GameAudioManager* manager = Manager();
    GameAudioPool* pool = manager != nullptr ? manager->PoolBattle() : nullptr;
    return pool != nullptr && pool->TryPlay(std::move(clip), position, volumeScale, weight);
}

// Plays without touching the remembered scene music, so TryReverseSceneMusic can return to it
// afterwards. The default caller is evaluated at the call site; a wrapper that wants its own
// caller in the trace has to pass the location on.
bool GameAudioManagerSingleton::TryPlayMusic(const std::optional<std::string>& musicPath, bool loop, bool fadeIn,
                                             float startLocation, float volumeScale, std::source_location caller) {
    GameAudioManager* manager = Manager();
    GameMusicPool* pool = manager != nullptr ? manager->PoolMusic() : nullptr;
    const bool result = pool != nullptr && pool->TryPlay(musicPath, loop, fadeIn, startLocation, volumeScale, false);
    std::string detail = fmt::format("path={}, loop={}, fadeIn={}, start={}, volumeScale={}, result=",
                                     musicPath.value_or(""), GameAudioText::Bool(loop), GameAudioText::Bool(fadeIn),
                                     GameAudioText::Volume(startLocation), GameAudioText::Volume(volumeScale));
    // With a null manager the line ends in "result=false, reason=AudioManagerNull"; with a manager
    // but no pool, or a refused play, it ends in a plain "result=false".
    detail += manager != nullptr ? std::string(GameAudioText::Bool(result)) : std::string("false") + kReasonMissing;
    TraceMusicControl("TryPlayMusic", detail, caller);
    return result;
}

void GameAudioManagerSingleton::SetSceneMusic(const std::optional<std::string>& address, bool loop, float volume,
                                              std::source_location caller) {
    GameAudioManager* manager = Manager();
    if (manager != nullptr) manager->SetSceneMusic(address, loop, volume);
    // The trace records the request as made, even when the manager returned early because the
    // address was already remembered.
    std::string detail = fmt::format("address={}, loop={}, volume={}", address.value_or(""), GameAudioText::Bool(loop),
                                     GameAudioText::Volume(volume));
    if (manager == nullptr) detail += kReasonMissing;
    TraceMusicControl("SetSceneMusic", detail, caller);
}

void GameAudioManagerSingleton::TryReverseSceneMusic(std::source_location caller) {
    GameAudioManager* manager = Manager();
    if (manager != nullptr) manager->TryReverseSceneMusic();
    TraceMusicControl("TryReverseSceneMusic", manager != nullptr ? "request" : std::string("request") + kReasonMissing,
                      caller);
}

void GameAudioManagerSingleton::StopPlayingMusics(std::source_location caller) {
    GameAudioManager* manager = Manager();
    // The remembered scene music stays, so SetSceneMusic with the same address still returns early
    // afterwards; TryReverseSceneMusic is the call that starts it again.
    if (GameMusicPool* pool = manager != nullptr ? manager->PoolMusic() : nullptr) pool->StopPlayingMusics();
    TraceMusicControl("StopPlayingMusics", manager != nullptr ? "request" : std::string("request") + kReasonMissing,
                      caller);
}

void GameAudioManagerSingleton::ClearMusicEndCallback(std::source_location caller) {
    GameAudioManager* manager = Manager();
    if (GameMusicPool* pool = manager != nullptr ? manager->PoolMusic() : nullptr) pool->onCurrentMusicEnd.clear();
    TraceMusicControl("ClearMusicEndCallback",
                      manager != nullptr ? "callback=null" : std::string("callback=null") + kReasonMissing, caller);
}

void GameAudioManagerSingleton::AddMusicEndCallback(const std::optional<GameAudioCallback>& callback,
                                                    std::source_location caller) {
    GameAudioManager* manager = Manager();
    // A callback object whose invoke is empty counts as none, here and in RemoveMusicEndCallback.
    const bool given = callback && callback->invoke;
    if (given && manager != nullptr) {
        if (GameMusicPool* pool = manager->PoolMusic()) {
            // Cleared first so that the list holds exactly one entry afterwards. An invalid
            // callback never gets this far and leaves the earlier one registered.
            pool->onCurrentMusicEnd.clear();
            pool->onCurrentMusicEnd.push_back(*callback);
        }
    }
    std::string detail = "callback=" + GameAudioCallback::Describe(given ? callback : std::nullopt);
    if (!given || manager == nullptr) detail += kReasonInvalidArgs;
    TraceMusicControl("AddMusicEndCallback", detail, caller);
}

void GameAudioManagerSingleton::RemoveMusicEndCallback(const std::optional<GameAudioCallback>& callback,
                                                       std::source_location caller) {
    GameAudioManager* manager = Manager();
    const bool given = callback && callback->invoke;
    if (given && manager != nullptr) {
        if (GameMusicPool* pool = manager->PoolMusic()) {
            auto& registered = pool->onCurrentMusicEnd;
            auto last = std::find(registered.rbegin(), registered.rend(), *callback);
            // A reverse iterator's base() points one past its element, so next() is needed to
            // erase the match itself: in [A, B, A] a search for A erases index 2 and leaves [A,
            // B]. Without a match the list is unchanged, and the trace line reads the same either
            // way.
            if (last != registered.rend()) registered.erase(std::next(last).base());
        }
    }
    std::string detail = "callback=" + GameAudioCallback::Describe(given ? callback : std::nullopt);
    if (!given || manager == nullptr) detail += kReasonInvalidArgs;
    TraceMusicControl("RemoveMusicEndCallback", detail, caller);
}

void GameAudioManagerSingleton::ClearPausedMusics() {
    GameAudioManager* manager = Manager();
    if (GameMusicPool* pool = manager != nullptr ? manager->PoolMusic() : nullptr) pool->ClearPausedMusics();
}

void GameAudioManagerSingleton::PlayVoiceAudio(const std::optional<std::string>& url, float volume) {
    if (GameAudioManager* manager = Manager()) manager->PlayVoice(url, volume);
}

void GameAudioManagerSingleton::StopVoiceAudio() {
    if (GameAudioManager* manager = Manager()) manager->StopVoice();
}

// ---- volumes and switches -------------------------------------------------------------------

namespace {

// Folds the null check of the manager into the look-up, so that callers have a single pointer to
// test. Pool is deduced from the getter, which lets music and battle pools share it.
template <typename Pool>
Pool* PoolOf(const GameAudioManager* manager, Pool* (GameAudioManager::*which)() const) {
    return manager != nullptr ? (manager->*which)() : nullptr;
}

}  // namespace

void GameAudioManagerSingleton::SetVolumeMusic(float volume) {
    if (auto* pool = PoolOf(Manager(), &GameAudioManager::PoolMusic)) pool->SetVolumeBasic(volume);
}

// One effect volume drives two pools; each is looked up on its own, so a missing one does not keep
// the other from being set.
void GameAudioManagerSingleton::SetVolumeEffect(float volume) {
    if (auto* pool = PoolOf(Manager(), &GameAudioManager::PoolBattle)) pool->SetVolumeBasic(volume);
    if (auto* pool = PoolOf(Manager(), &GameAudioManager::PoolInterface)) pool->SetVolumeBasic(volume);
}

void GameAudioManagerSingleton::SetMusicVolumeMultiplier(float volumeMultiplier) {
    if (auto* pool = PoolOf(Manager(), &GameAudioManager::PoolMusic)) pool->SetVolumeMultiplier(volumeMultiplier);
}

void GameAudioManagerSingleton::SetSwitchOnMusic(bool value) {
    if (auto* pool = PoolOf(Manager(), &GameAudioManager::PoolMusic)) pool->SetSwitchOn(value);
}

void GameAudioManagerSingleton::SetSwitchOnBattle(bool value) {
    if (auto* pool = PoolOf(Manager(), &GameAudioManager::PoolBattle)) pool->SetSwitchOn(value);
}

void GameAudioManagerSingleton::SetSwitchOnInterface(bool value) {
    if (auto* pool = PoolOf(Manager(), &GameAudioManager::PoolInterface)) pool->SetSwitchOn(value);
}

void GameAudioManagerSingleton::SetSwitchOnVoice(bool value) {
    if (auto* pool = PoolOf(Manager(), &GameAudioManager::PoolVoice)) pool->SetSwitchOn(value);
}

void GameAudioManagerSingleton::SetSwitchOnAll(bool value) {
    SetSwitchOnMusic(value);
    SetSwitchOnBattle(value);
    SetSwitchOnInterface(value);
    SetSwitchOnVoice(value);
}

// False can also mean that there is no manager or pool yet, so it does not prove that music was
// switched off. The other three switch queries follow the same rule.
bool GameAudioManagerSingleton::IsSwitchOnMusic() const {
    const auto* pool = PoolOf(Manager(), &GameAudioManager::PoolMusic);
    return pool != nullptr && pool->SwitchOn();
}

bool GameAudioManagerSingleton::IsSwitchOnBattle() const {
    const auto* pool = PoolOf(Manager(), &GameAudioManager::PoolBattle);
    return pool != nullptr && pool->SwitchOn();
}

bool GameAudioManagerSingleton::IsSwitchOnInterface() const {
    const auto* pool = PoolOf(Manager(), &GameAudioManager::PoolInterface);
    return pool != nullptr && pool->SwitchOn();
}

bool GameAudioManagerSingleton::IsSwitchOnVoice() const {
    const auto* pool = PoolOf(Manager(), &GameAudioManager::PoolVoice);
    return pool != nullptr && pool->SwitchOn();
}

// As with the switches, 0 stands both for silence and for a missing pool.
float GameAudioManagerSingleton::VolumeOfMusic() const {
    const auto* pool = PoolOf(Manager(), &GameAudioManager::PoolMusic);
    return pool != nullptr ? pool->VolumeFinal() : 0.0f;
}

float GameAudioManagerSingleton::VolumeOfBattle() const {
    const auto* pool = PoolOf(Manager(), &GameAudioManager::PoolBattle);
    return pool != nullptr ? pool->VolumeFinal() : 0.0f;
}

float GameAudioManagerSingleton::VolumeOfInterface() const {
    const auto* pool = PoolOf(Manager(), &GameAudioManager::PoolInterface);
    return pool != nullptr ? pool->VolumeFinal() : 0.0f;
}

// The main group belongs to the manager itself, so it is available even when a pool is missing;
// the other three groups come from their pools.
std::shared_ptr<Engine::AudioMixerGroup> GameAudioManagerSingleton::MixerGroupMain() const {
    const GameAudioManager* manager = Manager();
    return manager != nullptr ? manager->MixerGroup() : nullptr;
}

std::shared_ptr<Engine::AudioMixerGroup> GameAudioManagerSingleton::MixerGroupMusic() const {
    const auto* pool = PoolOf(Manager(), &GameAudioManager::PoolMusic);
    return pool != nullptr ? pool->MixerGroup() : nullptr;
}

std::shared_ptr<Engine::AudioMixerGroup> GameAudioManagerSingleton::MixerGroupBattle() const {
    const auto* pool = PoolOf(Manager(), &GameAudioManager::PoolBattle);
    return pool != nullptr ? pool->MixerGroup() : nullptr;
}

std::shared_ptr<Engine::AudioMixerGroup> GameAudioManagerSingleton::MixerGroupInterface() const {
    const auto* pool = PoolOf(Manager(), &GameAudioManager::PoolInterface);
    return pool != nullptr ? pool->MixerGroup() : nullptr;
}

// ---- helpers ------------------------------------------------------------------------------

void GameAudioManagerSingleton::DelayedCall(float duration, std::function<void()> function) {
    // The task is let go, so the caller gets nothing to cancel or wait on; whatever function
    // captures has to stay valid until the delay is over.
    DelayedCallAsync(duration, std::move(function)).Forget();
}

// Static, with its parameters taken by value: the coroutine keeps its own copies and never uses
// the singleton, which may be gone when the wait ends.
Engine::Task<> GameAudioManagerSingleton::DelayedCallAsync(float duration, std::function<void()> function) {
    // A negative duration is treated as 0.
    co_await Engine::Delay(std::max(duration, 0.0f));
    if (function) function();
}

void GameAudioManagerSingleton::SetMusicControlTraceEnabled(bool value) {
    // The flag is static and so outlives this instance. The line below is logged for both values,
    // marking in the log where tracing starts and stops.
    EnableMusicControlTrace = value;
    Engine::Log::Info(fmt::format(kTraceSwitchLine, GameAudioText::Bool(value)));
}

// ---- trace --------------------------------------------------------------------------------

void GameAudioManagerSingleton::TraceMusicControl(const char* command, const std::string& detail,
                                                  const std::source_location& caller) {
    if (!EnableMusicControlTrace) return;
    const std::string source = ResolveMusicControlSource(caller);
    const std::string scene = Engine::SceneManager::ActiveScene().Name();
    // Raised only for lines about to be written, so the numbers have no gaps from calls made while
    // tracing was off; the first line is #1. The count is static and goes on if the singleton is
    // created anew.
    const std::int32_t number = ++_musicTraceSequence;
    Engine::Log::Info(fmt::format(kTraceLine, number, command, detail, scene, source));
}

// Names the first frame that belongs to game code, with file and line when known, as in
// "GameCode::Core::GameSceneMusicGroup.PlayNextMusic (GameSceneMusicGroup.cpp:42)". Standard
// exceptions are turned into text, so that a failed look-up does not break the audio call being
// traced.
std::string GameAudioManagerSingleton::ResolveMusicControlSource(const std::source_location& caller) {
    try {
        // The stack is just the one call site, held as an array so that the loop and
        // BuildStackPreview can treat it as a list of frames.
        const std::source_location stack[] = {caller};
        for (const std::source_location& at : stack) {
            const Frame frame = ParseFrame(at.function_name());
            if (frame.type.empty() || frame.method.empty() || PassedOver(frame.type)) continue;
            const std::string_view file = FileName(at.file_name());
            if (at.line() > 0 && !file.empty()) {
                return fmt::format("{}.{} ({}:{})", frame.type, frame.method, file, at.line());
            }
            return frame.type + "." + frame.method;
        }
        // Reached when the caller was passed over. The preview skips fewer types, so a caller
        // Engine::Button::Click still shows as "UnknownSource | stack=Engine::Button.Click", while
        // a call from this class ends in "stack=empty".
        return "UnknownSource | stack=" + BuildStackPreview(stack, kStackPreviewFrames);
    } catch (const std::exception& error) {
        std::string type = GameAudioCallback::FullTypeName(typeid(error));
        // Keeps the part after the last "::", so "std::bad_alloc" is reported as "bad_alloc".
        if (const std::size_t at = type.rfind("::"); at != std::string::npos) type = type.substr(at + 2);
        return "SourceResolveFailed:" + type;
    }
}

// Frames of this class and frames without a type are left out and do not use up maxFrames: A::F,
// this class, B::G with a limit of 2 gives "A.F <- B.G".
std::string GameAudioManagerSingleton::BuildStackPreview(std::span<const std::source_location> stack,
                                                         int maxFrames) {
    if (stack.empty() || maxFrames <= 0) return "empty";
    static const std::string self = GameAudioCallback::FullTypeName(typeid(GameAudioManagerSingleton));
    std::string preview;
    int taken = 0;
    for (const std::source_location& at : stack) {
        if (taken >= maxFrames) break;
        const Frame frame = ParseFrame(at.function_name());
        if (frame.type.empty() || frame.type == self) continue;
        // The post-increment tests the count before this entry, so the first one gets no
        // separator.
        if (taken++ > 0) preview += " <- ";
        preview += frame.type + "." + frame.method;
    }
    // Frames were given but all of them were skipped, which reads the same as no frames at all.
    return taken == 0 ? "empty" : preview;
}

}  // namespace GameCode::Core
