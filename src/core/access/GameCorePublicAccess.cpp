#include "src/core/access/GameCorePublicAccess.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "src/packages/singleton/VeltoSingletonSettings.h"

namespace GameCode::Core {

std::optional<std::string> GameCorePublicAccess::playerTag;
bool GameCorePublicAccess::asServer_ = false;
bool GameCorePublicAccess::IsOnline = false;
bool GameCorePublicAccess::IsGrayTest = false;
bool GameCorePublicAccess::EnterFJWServer = false;
bool GameCorePublicAccess::isOfflineMode_ = false;
std::optional<bool> GameCorePublicAccess::_isFeedVersionCached;
Engine::Event<Engine::Ref<Engine::SceneObject>, int> GameCorePublicAccess::OnRunnerRestore;
Engine::Event<Engine::Ref<Engine::Transform>, int> GameCorePublicAccess::OnRevivePointRefresh;

bool GameCorePublicAccess::AsServer() { return asServer_; }

bool GameCorePublicAccess::IsOfflineMode() { return isOfflineMode_; }

void GameCorePublicAccess::MarkAsServer() {
    VorirUvazu::Singleton::VeltoSingletonSettings::AsServer = true;
    asServer_ = true;
}

void GameCorePublicAccess::MarkAsClient() {
    VorirUvazu::Singleton::VeltoSingletonSettings::AsServer = false;
    asServer_ = false;
    IsFeedVersion();
}

void GameCorePublicAccess::EnterOfflineMode() {
    isOfflineMode_ = true;
    Engine::Log::Info("[GameCorePublicAccess] 已进入离线模式");
}

void GameCorePublicAccess::ExitOfflineMode() {
    isOfflineMode_ = false;
    Engine::Log::Info("[GameCorePublicAccess] 已退出离线模式");
}

void GameCorePublicAccess::SetOnline(bool online) {
    IsOnline = online;
    Engine::Log::Info(online ? "外网环境" : "内网环境");
}

bool GameCorePublicAccess::IsFeedVersion() {
    if (!_isFeedVersionCached) {
        _isFeedVersionCached = Engine::Application::Identifier().find(kFeedIdentifierMark) != std::string::npos;
    }
    return *_isFeedVersionCached;
}

std::string_view GameCorePublicAccess::GameAppId() { return IsFeedVersion() ? AppId_Mavel : AppId_Linde; }

void GameCorePublicAccess::ResetForTests() {
    playerTag.reset();
    VorirUvazu::Singleton::VeltoSingletonSettings::AsServer = false;
    asServer_ = false;
    IsOnline = false;
    IsGrayTest = false;
    EnterFJWServer = false;
    isOfflineMode_ = false;
    _isFeedVersionCached.reset();
    OnRunnerRestore.Clear();
    OnRevivePointRefresh.Clear();
    ResetServerSettings();
    ResetRegistries();
}

}  // namespace GameCode::Core
