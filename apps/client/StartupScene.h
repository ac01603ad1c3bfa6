#pragma once
// The start-up scene both executables begin with: the start-up component and its loading screen,
// built into the program (it is needed before any content is known).
//
//     GameCode::Bootstrap::GameBootstrap::RegisterComponentType(isServerBuild);
//     GameCode::Bootstrap::GameBootstrap& bootstrap = VeltoApp::StartupScene::Load();
#include <string_view>

#include "src/bootstrap/GameBootstrap.h"

namespace VeltoApp {

class StartupScene {
public:
    /// The scene's data (the build embeds content/startup/scene_startup.json).
    static std::string_view Text();
    /// Loads the scene as the only one and returns its start-up component; throws
    /// std::runtime_error when the data holds none.
    static GameCode::Bootstrap::GameBootstrap& Load();
};

}  // namespace VeltoApp
