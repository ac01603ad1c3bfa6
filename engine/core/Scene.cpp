#include "engine/core/Scene.h"

#include "engine/core/SceneObject.h"

namespace Engine {

void Scene::AddRoot(SceneObject& object) {
    if (rootHoles_ > roots_.size() / 2) CompactRoots();
    object.rootSlot_ = roots_.size();
    roots_.push_back(&object);
}

void Scene::RemoveRoot(SceneObject& object) {
    const std::size_t slot = object.rootSlot_;
    if (slot >= roots_.size() || roots_[slot] != &object) return;
    object.rootSlot_ = SceneObject::kNoRootSlot;
    if (slot + 1 == roots_.size()) {
        roots_.pop_back();
        return;
    }
    roots_[slot] = nullptr;
    ++rootHoles_;
}

// Called when the objects may be gone already; a stale slot is harmless, as removal checks it.
void Scene::ClearRoots() {
    roots_.clear();
    rootHoles_ = 0;
}

void Scene::CompactRoots() const {
    std::size_t kept = 0;
    for (SceneObject* root : roots_) {
        if (root == nullptr) continue;
        root->rootSlot_ = kept;
        roots_[kept++] = root;
    }
    roots_.resize(kept);
    rootHoles_ = 0;
}

}  // namespace Engine
