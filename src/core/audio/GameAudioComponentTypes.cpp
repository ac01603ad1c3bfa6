/*
 * Registers the audio components with the engine's component registry, giving each JSON field a
 * way to reach its member. Plain values are bound by member pointer, while fields that need a
 * lookup, a conversion or a load use a lambda. The lambdas run when a field is read, not at
 * registration: object paths are resolved within the copy being built, mixer groups by name, and
 * templates are parsed on the spot. Clips are the exception, as they load asynchronously and reach
 * the component later.
 */
#include "src/core/audio/GameAudioComponentTypes.h"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/assets/Assets.h"
#include "engine/assets/InstantiationContext.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/ComponentRegistry.h"
#include "src/core/audio/GameAudioAreaMusic.h"
#include "src/core/audio/GameAudioDisableMask.h"
#include "src/core/audio/GameAudioEventCaller.h"
#include "src/core/audio/GameAudioManager.h"
#include "src/core/audio/GameAudioPool.h"
#include "src/core/audio/GameAudioPress.h"
#include "src/core/audio/GameAudioUnit.h"
#include "src/core/audio/GameAudioVoiceAutoPlay.h"
#include "src/core/audio/GameAudioVolumeHelper.h"
#include "src/core/audio/GameMusicPool.h"
#include "src/core/audio/GameMusicUnit.h"
#include "src/core/audio/GameSceneMusicGroup.h"

namespace GameCode::Core {
namespace {

using Json = const nlohmann::json&;

// Resolves an object path to the T on that object. Null gives an empty reference, so an optional
// link may be written as null. A path that leads to no object, or to one without a T, throws and
// names the path, which keeps a mistyped link from passing as an unset one.
template <typename T>
Engine::Ref<T> ComponentAt(Json path) {
    if (path.is_null()) return {};
    const Engine::InstantiationContext* context = Engine::InstantiationContext::Current();
    if (context == nullptr) throw std::invalid_argument("object paths are read only while a copy is built");
    Engine::SceneObject* object = context->FindObject(path.get<std::string>());
    T* component = object != nullptr ? object->GetComponent<T>() : nullptr;
    if (component == nullptr) throw std::invalid_argument("no such component at \"" + path.get<std::string>() + "\"");
    return component;
}

// Null means no group; otherwise the group is looked up by its name.
std::shared_ptr<Engine::AudioMixerGroup> GroupNamed(Json name) {
    return name.is_null() ? nullptr : Engine::AudioMixerGroup::Get(name.get<std::string>());
}

// Parses the nested object description into a new template of its own, so two pools with equal
// JSON still hold separate templates. Null gives no template, and a parse error is thrown with the
// parser's own text.
std::shared_ptr<const Engine::ObjectTemplate> TemplateOf(Json node) {
    if (node.is_null()) return nullptr;
    auto parsed = std::make_shared<Engine::ObjectTemplate>();
    std::string error;
    if (!Engine::ObjectTemplate::TryParseJson(node, *parsed, error)) throw std::invalid_argument(error);
    return parsed;
}

/// Loads the clip by key and hands it to the component once it is there (if it still lives).
template <typename T>
void LoadClip(T& component, Json key, std::function<void(T&, std::shared_ptr<Engine::AudioClip>)> apply) {
    // A null or empty key starts no load and leaves the member as it was. A value that is not a
    // string makes the conversion throw.
    if (key.is_null() || key.get<std::string>().empty()) return;
    auto load = Engine::Assets::LoadAssetAsync<Engine::AudioClip>(key.get<std::string>());
    // The load can outlast the component, so the callback holds a reference it can test instead of
    // a raw pointer. It also holds its own copy of apply, because this function has returned by
    // then. A failed load changes nothing.
    Engine::Ref<T> target = &component;
    load.OnCompleted([target, apply](const auto& done) {
        if (T* live = target.Get(); live != nullptr && done.Succeeded()) apply(*live, done.Result());
    });
}

// The engine's source is set through its setter methods, hence a lambda for every field.
void RegisterEngineTypes() {
    Engine::ComponentRegistry::Register<Engine::AudioSource>("AudioSource")
        .Field("clip",
               [](Engine::AudioSource& s, Json v) {
                   LoadClip<Engine::AudioSource>(s, v, [](Engine::AudioSource& source, auto clip) {
                       source.SetClip(std::move(clip));
                       // The source may have woken before its clip was there, so play-on-awake is
                       // carried out here. Both conditions are read when the clip arrives: a
                       // source that has been disabled meanwhile gets the clip but stays silent.
                       if (source.PlayOnAwake() && source.IsActiveAndEnabled()) source.Play();
                   });
               })
        .Field("loop", [](Engine::AudioSource& s, Json v) { s.SetLoop(v.get<bool>()); })
        .Field("volume", [](Engine::AudioSource& s, Json v) { s.SetVolume(v.get<float>()); })
        .Field("pitch", [](Engine::AudioSource& s, Json v) { s.SetPitch(v.get<float>()); })
        .Field("spatialBlend", [](Engine::AudioSource& s, Json v) { s.SetSpatialBlend(v.get<float>()); })
        .Field("playOnAwake", [](Engine::AudioSource& s, Json v) { s.SetPlayOnAwake(v.get<bool>()); })
        .Field("outputAudioMixerGroup",
               [](Engine::AudioSource& s, Json v) { s.SetOutputAudioMixerGroup(GroupNamed(v)); });
    Engine::ComponentRegistry::Register<Engine::AudioListener>("AudioListener");
}

// Registers the units, the pools that hold a template for them, and the manager that links the
// pools. Each unit finds its AudioSource by path, so the source must be on an object of the same
// copy.
void RegisterPools() {
    Engine::ComponentRegistry::Register<GameAudioUnit>("GameAudioUnit")
        .Field("audioSource", [](GameAudioUnit& u, Json v) { u.audioSource = ComponentAt<Engine::AudioSource>(v); })
        .Field("timeScaleWeight", &GameAudioUnit::timeScaleWeight);
    Engine::ComponentRegistry::Register<GameAudioPool>("GameAudioPool")
        .Field("poolSize", &GameAudioPool::poolSize)
        .Field("unitTemplate", [](GameAudioPool& p, Json v) { p.unitTemplate = TemplateOf(v); })
        .Field("volumeBasic", &GameAudioPool::volumeBasic)
        .Field("volumeGlobal", &GameAudioPool::volumeGlobal)
        .Field("switchOn", &GameAudioPool::switchOn)
        .Field("mixerGroup", [](GameAudioPool& p, Json v) { p.mixerGroup = GroupNamed(v); });
    Engine::ComponentRegistry::Register<GameMusicUnit>("GameMusicUnit")
        .Field("audioSource", [](GameMusicUnit& u, Json v) { u.audioSource = ComponentAt<Engine::AudioSource>(v); });
    // volumeMultiplier is the one volume clamped on reading, to the range 0 to 1: 1.5 is stored as
    // 1 and -0.2 as 0. volumeBasic and volumeGlobal are bound directly, with no clamp at this
    // point.
    Engine::ComponentRegistry::Register<GameMusicPool>("GameMusicPool")
        .Field("poolSize", &GameMusicPool::poolSize)
        .Field("unitHeader", &GameMusicPool::unitHeader)
        .Field("unitTemplate", [](GameMusicPool& p, Json v) { p.unitTemplate = TemplateOf(v); })
        .Field("disallowMultiTracks", &GameMusicPool::disallowMultiTracks)
        .Field("durationFadeIn", &GameMusicPool::durationFadeIn)
        .Field("durationFadeOut", &GameMusicPool::durationFadeOut)
        .Field("volumeBasic", &GameMusicPool::volumeBasic)
        .Field("volumeGlobal", &GameMusicPool::volumeGlobal)
        .Field("volumeMultiplier", [](GameMusicPool& p, Json v) { p.volumeMultiplier = std::clamp(v.get<float>(), 0.0f, 1.0f); })
        .Field("switchOn", &GameMusicPool::switchOn)
        .Field("mixerGroup", [](GameMusicPool& p, Json v) { p.mixerGroup = GroupNamed(v); });
    // The four pool links are of two kinds: poolMusic and poolVoice need a GameMusicPool,
    // poolBattle and poolInterface a GameAudioPool. A path to an object that holds only the other
    // kind throws, while null leaves the link empty.
    Engine::ComponentRegistry::Register<GameAudioManager>("GameAudioManager")
        .Field("poolMusic", [](GameAudioManager& m, Json v) { m.poolMusic = ComponentAt<GameMusicPool>(v); })
        .Field("poolBattle", [](GameAudioManager& m, Json v) { m.poolBattle = ComponentAt<GameAudioPool>(v); })
        .Field("poolInterface", [](GameAudioManager& m, Json v) { m.poolInterface = ComponentAt<GameAudioPool>(v); })
        .Field("poolVoice", [](GameAudioManager& m, Json v) { m.poolVoice = ComponentAt<GameMusicPool>(v); })
        .Field("volumeGlobal", &GameAudioManager::volumeGlobal)
        .Field("mixerGroup", [](GameAudioManager& m, Json v) { m.mixerGroup = GroupNamed(v); })
        .Field("currentSceneMusic",
               [](GameAudioManager& m, Json v) {
                   // Null means no scene music at all. An empty string is different: it is stored
                   // as a present value.
                   m.currentSceneMusic = v.is_null() ? std::nullopt : std::optional(v.get<std::string>());
               })
        .Field("currentSceneMusicVolume", &GameAudioManager::currentSceneMusicVolume)
        .Field("currentSceneMusicLoop", &GameAudioManager::currentSceneMusicLoop);
}

void RegisterSceneComponents() {
    // The references are converted as one list that replaces the member's earlier content. The
    // volumes are a separate field, read independently of it.
    Engine::ComponentRegistry::Register<GameSceneMusicGroup>("GameSceneMusicGroup")
        .Field("musicReferences",
               [](GameSceneMusicGroup& g, Json v) { g.musicReferences = v.get<std::vector<Engine::AssetReference>>(); })
        .Field("musicVolumes", &GameSceneMusicGroup::musicVolumes)
        .Field("randomPlay", &GameSceneMusicGroup::randomPlay)
        .Field("playDelay", &GameSceneMusicGroup::playDelay)
        .Field("managerRetryInterval", &GameSceneMusicGroup::managerRetryInterval)
        .Field("managerRetryCount", &GameSceneMusicGroup::managerRetryCount);
    // Only the reference is stored and no clip is loaded here; the component passes the
    // reference's GUID to the audio manager when it starts.
    Engine::ComponentRegistry::Register<GameAudioAreaMusic>("GameAudioAreaMusic")
        .Field("musicReference", [](GameAudioAreaMusic& a, Json v) { a.musicReference = v.get<Engine::AssetReference>(); });
    // It has no fields, but it still has to be registered for its name to be known to the
    // registry.
    Engine::ComponentRegistry::Register<GameAudioEventCaller>("GameAudioEventCaller");
    // linkedSelectable must lead to an object with a Button. The clips arrive after the fields are
    // read, so audioClick and audioClicks can still be unset or incomplete when the component is
    // first used.
    Engine::ComponentRegistry::Register<GameAudioPress>("GameAudioPress")
        .Field("linkedSelectable",
               [](GameAudioPress& p, Json v) { p.linkedSelectable = ComponentAt<Engine::UI::Button>(v); })
        .Field("audioClick",
               [](GameAudioPress& p, Json v) {
                   LoadClip<GameAudioPress>(p, v, [](GameAudioPress& press, auto clip) { press.audioClick = std::move(clip); });
               })
        .Field("audioClicks", [](GameAudioPress& p, Json v) {
            // Every key gets its own load, and a clip is appended when its load completes, so the
            // list follows completion order and not the JSON order. For ["a", "", "b"] two loads
            // start; if "b" finishes first, the list is b, a. Failed loads add no entry, a
            // repeated key adds its clip twice, and a null value gives no passes through the loop.
            for (const auto& key : v) {
                LoadClip<GameAudioPress>(p, key,
                                         [](GameAudioPress& press, auto clip) { press.audioClicks.push_back(std::move(clip)); });
            }
        });
    // As with the area music, the reference is stored as it is, without loading the voice here.
    Engine::ComponentRegistry::Register<GameAudioVoiceAutoPlay>("GameAudioVoiceAutoPlay")
        .Field("voiceReference",
               [](GameAudioVoiceAutoPlay& a, Json v) { a.voiceReference = v.get<Engine::AssetReference>(); });
    // audioType is written in JSON as the enum's number, not its name, so renumbering the enum
    // would change what existing data means.
    Engine::ComponentRegistry::Register<GameAudioVolumeHelper>("GameAudioVolumeHelper")
        .Field("audioSource",
               [](GameAudioVolumeHelper& h, Json v) { h.audioSource = ComponentAt<Engine::AudioSource>(v); })
        .Field("audioType",
               [](GameAudioVolumeHelper& h, Json v) { h.audioType = static_cast<GameAudioVolumeHelper::AudioType>(v.get<int>()); })
        .Field("volumeScale", &GameAudioVolumeHelper::volumeScale);
    // The three switches are independent plain values, so any combination of them can be set.
    Engine::ComponentRegistry::Register<GameAudioDisableMask>("GameAudioDisableMask")
        .Field("disableBattleSound", &GameAudioDisableMask::disableBattleSound)
        .Field("disableMusic", &GameAudioDisableMask::disableMusic)
        .Field("disableUIInterface", &GameAudioDisableMask::disableUIInterface);
}

}  // namespace

// The order of the three calls does not matter for links between types: a path to an AudioSource,
// for example, is looked up only when a copy is built, not while the types are being registered.
void GameAudioComponentTypes::Register() {
    RegisterEngineTypes();
    RegisterPools();
    RegisterSceneComponents();
}

}  // namespace GameCode::Core
