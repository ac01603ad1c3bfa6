#pragma once
// Scene loading. A single load destroys every object that is not marked to survive scene loads,
// unloads the other scenes and makes the new scene active; an additive load adds a scene beside
// the loaded ones. The asset layer fills a loaded scene from its data.
//
//     Engine::Scene& level = Engine::SceneManager::LoadScene("scene/level", Engine::LoadSceneMode::Single);
//     Engine::SceneObject::Create("Spawn");    // goes to the active scene
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Scene.h"

namespace Engine {

enum class LoadSceneMode { Single, Additive };

class SceneManager {
public:
    /// The scene new root objects go to.
    static Scene& ActiveScene();
    static void SetActiveScene(Scene& scene);
    static Scene& LoadScene(std::string name, LoadSceneMode mode);
    /// Destroys the scene's objects now and marks it unloaded.
    static void UnloadScene(Scene& scene);
    static Scene* FindScene(std::string_view name);
    /// Loaded scenes, the survivors' scene excluded.
    static std::vector<Scene*> LoadedScenes();
    /// The scene that holds objects marked to survive scene loads.
    static Scene& SurvivorScene();
    static void MoveObjectToScene(SceneObject& object, Scene& scene);

    /// Raised after a scene is created by LoadScene.
    static Event<Scene&, LoadSceneMode>& SceneLoaded();
    /// Raised after a scene's objects are destroyed and it is marked unloaded (by a single load
    /// or by UnloadScene).
    static Event<Scene&>& SceneUnloaded();
};

}  // namespace Engine
