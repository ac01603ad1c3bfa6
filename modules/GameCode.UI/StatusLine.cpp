#include "modules/GameCode.UI/StatusLine.h"

#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/codeloader/ModuleDescriptor.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/render/Canvas.h"
#include "modules/GameCode.Data/DemoRules.h"
#include "src/core/audio/GameAudioManagerSingleton.h"
#include "src/core/audio/GameSceneMusicGroup.h"
#include "src/core/player_interaction/PlayerInteractionController.h"

namespace GameCode::UI {
namespace {

using Character::PlayerInteractionController;
using Engine::Net::NetworkManager;

constexpr std::array<const char*, StatusLine::kLineCount> kLineNames = {"Connection", "Players", "Interaction",
                                                                         "Music"};

void Report(std::string_view text) { Engine::Log::Info(std::string(Data::DemoRules::LogTag()) + std::string(text)); }

std::vector<Engine::Scene*> Scenes() {
    std::vector<Engine::Scene*> scenes = Engine::SceneManager::LoadedScenes();
    scenes.push_back(&Engine::SceneManager::SurvivorScene());
    return scenes;
}

template <typename T>
T* FindFirst() {
    for (Engine::Scene* scene : Scenes()) {
        for (Engine::SceneObject* root : scene->RootObjects()) {
            if (T* found = root->GetComponentInChildren<T>()) return found;
        }
    }
    return nullptr;
}

std::size_t PlayersPresent(const NetworkManager& manager) {
    std::size_t players = 0;
    for (const auto& [id, object] : manager.ClientObjects()) {
        if (PlayerInteractionController::Of(object) != nullptr) ++players;
    }
    return players;
}

/// The music's players belong to the audio singleton, whose object survives scene loads like every
/// singleton's: the scenes' own objects need no search each frame.
bool MusicPlays(const Core::GameAudioManagerSingleton& audio) {
    const auto group = audio.MixerGroupMusic();
    if (group == nullptr) return false;
    for (Engine::SceneObject* root : Engine::SceneManager::SurvivorScene().RootObjects()) {
        for (const Engine::AudioSource* source : root->GetComponentsInChildren<Engine::AudioSource>()) {
            if (source->IsActiveAndEnabled() && source->OutputAudioMixerGroup() == group && source->IsPlaying()) {
                return true;
            }
        }
    }
    return false;
}

/// The playlist's current track, or a word when no music plays or none names it.
std::string MusicName(const Core::GameAudioManagerSingleton& audio) {
    if (!MusicPlays(audio)) return std::string(StatusLine::kNoMusic);
    const Core::GameSceneMusicGroup* playlist = FindFirst<Core::GameSceneMusicGroup>();
    const auto index = playlist != nullptr ? static_cast<std::size_t>(playlist->_currentIndex) : 0;
    if (playlist == nullptr || index >= playlist->musicReferences.size()) return std::string(StatusLine::kUnnamedMusic);
    return playlist->musicReferences[index].AssetGUID();
}

/// Client only (the audio singleton lives there); empty elsewhere.
std::string MusicText() {
    const Core::GameAudioManagerSingleton* audio = Core::FindAudioManagerSingleton();
    if (audio == nullptr) return {};
    return std::string(StatusLine::kMusicText) + MusicName(*audio);
}

}  // namespace

void StatusLine::Show(std::string_view text) {
    Report(text);
    StatusLine& panel = Panel();
    panel.headline_ = std::string(text);
    panel.Refresh();
}

StatusLine& StatusLine::Panel() {
    // Leaked: a handle must not be destroyed after the world at exit.
    static auto* current = new Engine::Ref<StatusLine>();
    if (StatusLine* panel = current->Get()) return *panel;
    Engine::SceneObject& object = Engine::SceneObject::Create(std::string(kObjectName));
    object.DontDestroyOnLoad();
    object.AddComponent<Engine::Canvas>();
    auto& panel = object.AddComponent<StatusLine>();
    for (std::size_t i = 0; i < kLineCount; ++i) {
        Engine::SceneObject& row = Engine::SceneObject::Create(kLineNames[i], &object.GetTransform());
        auto& label = row.AddComponent<Engine::UI::Text>();
        label.SetRichTextEnabled(false);  // texts of the game's state, not markup
        panel.labels_[i] = &label;
    }
    *current = &panel;
    return panel;
}

void StatusLine::Update() { Refresh(); }

void StatusLine::Refresh() {
    const NetworkManager* manager = FindFirst<NetworkManager>();
    const bool client = manager != nullptr && manager->IsClientStarted();
    NoteLostConnection(manager);
    Set(Line::Connection, ConnectionText(manager));
    // Both wait for this client's own player, which the server spawns just after the welcome.
    const PlayerInteractionController* mine =
        client ? PlayerInteractionController::Of(manager->LocalConnection().FirstObject()) : nullptr;
    Set(Line::Players,
        mine != nullptr ? std::string(kPlayersText) + std::to_string(PlayersPresent(*manager)) : std::string());
    Set(Line::Interaction,
        mine != nullptr ? std::string(kInteractionText) + std::string(Character::ToString(mine->CurrentState()))
                        : std::string());
    Set(Line::Music, MusicText());
}

void StatusLine::NoteLostConnection(const NetworkManager* manager) {
    if (manager == nullptr || manager->IsServerStarted()) return;
    if (manager->IsClientStarted()) {
        sawClient_ = true;
    } else if (sawClient_ && manager->ClientStopReason()) {
        sawClient_ = false;
        headline_ = std::string(kDisconnectedText) + std::string(Engine::Net::ToString(*manager->ClientStopReason()));
        Report(headline_);
    }
}

std::string StatusLine::ConnectionText(const NetworkManager* manager) const {
    if (manager == nullptr || manager->IsServerStarted()) return headline_;
    return headline_ + std::string(kServerText) + manager->address + ":" + std::to_string(manager->port) + ")";
}

void StatusLine::Set(Line line, std::string text) {
    const auto index = static_cast<std::size_t>(line);
    if (text == shown_[index]) return;
    if (line != Line::Connection && !text.empty()) Report(text);
    if (Engine::UI::Text* label = labels_[index].Get()) label->SetText(text);
    shown_[index] = std::move(text);
}

}  // namespace GameCode::UI

const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, "GameCode.UI", nullptr, 0};
