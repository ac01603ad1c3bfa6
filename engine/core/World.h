#pragma once
// Internal state of the engine core shared by scene objects, components, scenes and the frame
// loop: the live-object registry, the per-phase dispatch lists, start and destroy queues.
// Not for use outside engine/core.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace Engine {

class SceneObject;

struct TimeState {
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    float timeScale = 1.0f;
    float fixedDeltaTime = 0.02f;
    double scaledTime = 0.0;
    double unscaledTime = 0.0;
    double realtime = 0.0;
    double sceneLoadTime = 0.0;
    double fixedAccumulator = 0.0;
    std::int64_t frameCount = 0;
    bool inFixedStep = false;
};

class World {
public:
    enum List : int { kUpdate = 0, kLate = 1, kFixed = 2 };

    static World& Get();

    SceneObject& NewObject(std::string name);
    SceneObject* FindById(std::int32_t id) const;
    std::size_t LiveCount() const { return objects_.size(); }
    const std::unordered_map<std::int32_t, std::unique_ptr<SceneObject>>& Objects() const { return objects_; }

    // Lifecycle transitions.
    void OnAttached(Component& component);
    void OnHierarchyActivityChanged(SceneObject& root);
    void OnEnabledChanged(Component& component);

    void RequestDestroy(SceneObject& object);
    void RequestDestroy(Component& component);
    void DestroyNow(SceneObject& object);
    void DestroyNow(Component& component);

    // Frame phases.
    void RunStarts();
    void Dispatch(List list);
    void RunDeferredDestroys();
    void ReclaimGraveyard();
    void Reset();

    std::vector<std::unique_ptr<Scene>> scenes;
    Scene* activeScene = nullptr;
    Scene* survivors = nullptr;
    int nextSceneHandle = 1;
    TimeState time;

private:
    void Awaken(Component& component);
    void Enable(Component& component);
    void Disable(Component& component);
    void RefreshActivity(SceneObject& object, bool parentActive);
    void AddToLists(Component& component);
    void RemoveFromLists(Component& component);
    void Unqueue(Component& component);
    void MergeStaged(List list);
    void Compact(List list);
    void DestroySubtree(SceneObject& object);

    std::unordered_map<std::int32_t, std::unique_ptr<SceneObject>> objects_;
    std::vector<Component*> lists_[3];
    std::vector<Component*> staged_[3];
    bool listHasHoles_[3] = {false, false, false};
    std::vector<Component*> pendingStart_;
    std::vector<Object*> pendingDestroy_;
    // Destroyed objects and components wait here until the end of the frame, so that a callback
    // destroying its own object returns into live memory.
    std::vector<std::unique_ptr<Object>> graveyard_;
};

/// Runs a callback, logging anything it throws at exception level.
template <typename F>
void Guarded(F&& callback) {
    try {
        callback();
    } catch (...) {
        Log::CurrentException();
    }
}

}  // namespace Engine
