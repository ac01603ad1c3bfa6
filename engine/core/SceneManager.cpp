/*
 * Creates, loads and unloads the scenes listed in the World and tracks which one new root objects
 * join. The active scene and the survivors' scene are created on first request. Unloading destroys
 * the roots, clears the loaded flag and then raises SceneUnloaded; the scene itself stays in the
 * World's list, and LoadedScenes filters it out.
 */
#include "engine/core/SceneManager.h"

#include <algorithm>

#include "engine/core/Errors.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace Engine {
namespace {

constexpr const char* kDefaultSceneName = "Main";
constexpr const char* kSurvivorSceneName = "DontDestroyOnLoad";

Scene& NewScene(std::string name) {
    World& world = World::Get();
    // Each scene is its own allocation, so references to it stay valid when the list grows.
    world.scenes.push_back(std::make_unique<Scene>(std::move(name), world.nextSceneHandle++));
    return *world.scenes.back();
}

void DestroyRoots(Scene& scene) {
    // Copy: destroying a root removes it from the list.
    const std::vector<SceneObject*> roots = scene.RootObjects();
    for (SceneObject* root : roots) {
        // Callbacks of one root may destroy another root in the copy, which is then skipped here.
        if (root->IsAlive()) DestroyImmediate(*root);
    }
}

}  // namespace

Scene& SceneManager::ActiveScene() {
    World& world = World::Get();
    // Also reached after an unload left no active scene.
    if (world.activeScene == nullptr) world.activeScene = &NewScene(kDefaultSceneName);
    return *world.activeScene;
}

void SceneManager::SetActiveScene(Scene& scene) {
    if (!scene.IsLoaded() || &scene == &SurvivorScene()) {
        throw InvalidOperation("only a loaded scene can be the active scene");
    }
    World::Get().activeScene = &scene;
}

Scene& SceneManager::SurvivorScene() {
    World& world = World::Get();
    if (world.survivors == nullptr) world.survivors = &NewScene(kSurvivorSceneName);
    return *world.survivors;
}

Scene& SceneManager::LoadScene(std::string name, LoadSceneMode mode) {
    World& world = World::Get();
    if (mode == LoadSceneMode::Single) {
        // This list is a separate vector without the survivors' scene, so objects moved there
        // outlast a single load.
        for (Scene* scene : LoadedScenes()) {
            DestroyRoots(*scene);
            scene->loaded_ = false;
            SceneUnloaded().Invoke(*scene);
        }
        world.activeScene = nullptr;
    }
    Scene& scene = NewScene(std::move(name));
    if (mode == LoadSceneMode::Single) {
        // Set before SceneLoaded is raised, so roots created by its listeners join the new scene.
        // An additive load leaves the active scene as it was.
        world.activeScene = &scene;
        world.time.sceneLoadTime = world.time.scaledTime;
    }
    SceneLoaded().Invoke(scene, mode);
    return scene;
}

void SceneManager::UnloadScene(Scene& scene) {
    if (&scene == &SurvivorScene()) throw InvalidOperation("the survivors' scene cannot be unloaded");
    DestroyRoots(scene);
    // Cleared before a successor is picked, so LoadedScenes leaves this scene out. With A, B and C
    // loaded in that order and A active, unloading A makes B active.
    scene.loaded_ = false;
    World& world = World::Get();
    if (world.activeScene == &scene) {
        const std::vector<Scene*> loaded = LoadedScenes();
        world.activeScene = loaded.empty() ? nullptr : loaded.front();
    }
    SceneUnloaded().Invoke(scene);
}

// Names may repeat; the earliest created scene that is still loaded wins, and null means no match.
Scene* SceneManager::FindScene(std::string_view name) {
    for (Scene* scene : LoadedScenes()) {
        if (scene->Name() == name) return scene;
    }
    return nullptr;
}

std::vector<Scene*> SceneManager::LoadedScenes() {
    World& world = World::Get();
    std::vector<Scene*> loaded;
    for (auto& scene : world.scenes) {
        if (scene->IsLoaded() && scene.get() != world.survivors) loaded.push_back(scene.get());
    }
    return loaded;
}

void SceneManager::MoveObjectToScene(SceneObject& object, Scene& scene) {
    if (object.GetTransform().Parent() != nullptr) throw InvalidOperation("only root objects move between scenes");
    if (!scene.IsLoaded()) throw InvalidOperation("the target scene is not loaded");
    // Removal must come first: AddRoot overwrites the object's root slot, and without the old slot
    // the former scene could not find its entry.
    object.scene_->RemoveRoot(object);
    scene.AddRoot(object);
    object.GetTransform().SetSceneOfSubtree(scene);
}

Event<Scene&>& SceneManager::SceneUnloaded() {
    static Event<Scene&>* event = new Event<Scene&>();
    return *event;
}

Event<Scene&, LoadSceneMode>& SceneManager::SceneLoaded() {
    static Event<Scene&, LoadSceneMode>* event = new Event<Scene&, LoadSceneMode>();
    return *event;
}

}  // namespace Engine
