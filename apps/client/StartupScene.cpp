/*
 * Builds the start-up scene from data embedded in the program and hands back its GameBootstrap,
 * throwing when the data cannot be parsed or holds no such component.
 */
#include "apps/client/StartupScene.h"

#include <stdexcept>
#include <string>

#include "engine/assets/SceneAsset.h"
#include "engine/core/SceneManager.h"

namespace VeltoApp {

GameCode::Bootstrap::GameBootstrap& StartupScene::Load() {
    Engine::SceneAsset scene;
    std::string error;
    if (!Engine::SceneAsset::TryParse(Text(), scene, error)) throw std::runtime_error("start-up scene: " + error);
    Engine::SceneManager::LoadScene(scene.Name(), Engine::LoadSceneMode::Single);
    GameCode::Bootstrap::GameBootstrap* bootstrap = nullptr;
    for (const Engine::ObjectTemplate& root : scene.Roots()) {
        Engine::SceneObject& object = root.Instantiate();
        // The first one found is returned, but the loop goes on because every root must be
        // instantiated.
        if (bootstrap == nullptr) bootstrap = object.GetComponentInChildren<GameCode::Bootstrap::GameBootstrap>(true);
    }
    if (bootstrap == nullptr) throw std::runtime_error("the start-up scene holds no GameBootstrap");
    return *bootstrap;
}

}  // namespace VeltoApp
