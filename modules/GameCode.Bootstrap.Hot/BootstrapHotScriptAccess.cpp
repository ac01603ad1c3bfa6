#include "modules/GameCode.Bootstrap.Hot/BootstrapHotScriptAccess.h"

#include <iterator>
#include <stdexcept>
#include <string>

#include "engine/codeloader/ModuleDescriptor.h"
#include "engine/codeloader/TaskMethodSignature.h"
#include "modules/GameCode.Network/NetworkSetup.h"
#include "modules/GameCode.UI/StatusLine.h"
#include "src/core/access/GameCorePublicAccess.h"

static_assert(VELTO_METADATA_ABI_VERSION == kVeltoModuleAbiVersion,
              "the modules' metadata must state the ABI they are built for");

namespace GameCode::Bootstrap {
namespace {

using Core::GameCorePublicAccess;
using Network::NetworkSetup;

// Turns the null from FindManager into an exception, so the steps can use the reference without a
// check.
Engine::Net::NetworkManager& RequireManager() {
    Engine::Net::NetworkManager* manager = NetworkSetup::FindManager();
    if (manager == nullptr) throw std::runtime_error(BootstrapHotScriptAccess::kNoManagerError);
    return *manager;
}

}  // namespace

Engine::Task<> BootstrapHotScriptAccess::WarmUpSingletons() {
    co_await GameCorePublicAccess::WarmupSingletonsOfThisModule();
    // The lookup comes after the await, so a manager that appears during the core's warm-up is
    // still found.
    NetworkSetup::Prepare(RequireManager(), GameCorePublicAccess::AsServer());
}

Engine::Task<> BootstrapHotScriptAccess::WarmUpServerConnection() {
    Engine::Net::NetworkManager& manager = RequireManager();
    const bool asServer = GameCorePublicAccess::AsServer();
    co_await NetworkSetup::Connect(manager, asServer);
    UI::StatusLine::Show(asServer ? "Listening on port " + std::to_string(manager.ServerPort()) : "Connected");
}

Engine::Task<> BootstrapHotScriptAccess::MarkServerReady() {
    UI::StatusLine::Show(kServerReadyText);
    co_return;
}

}  // namespace GameCode::Bootstrap

namespace {

using GameCode::Bootstrap::BootstrapHotScriptAccess;

// The descriptor points into these tables, so they need static storage. The names are plain
// strings: renaming a method does not change them.
constexpr VeltoModuleMethod kMethods[] = {
    Engine::StaticMethod<&BootstrapHotScriptAccess::WarmUpSingletons>("WarmUpSingletons"),
    Engine::StaticMethod<&BootstrapHotScriptAccess::WarmUpServerConnection>("WarmUpServerConnection"),
    Engine::StaticMethod<&BootstrapHotScriptAccess::MarkServerReady>("MarkServerReady"),
};
constexpr VeltoModuleType kTypes[] = {
    {"GameCode.Bootstrap.BootstrapHotScriptAccess", kMethods, std::size(kMethods)},
};

}  // namespace

const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, "GameCode.Bootstrap.Hot", kTypes,
                                                       std::size(kTypes)};
