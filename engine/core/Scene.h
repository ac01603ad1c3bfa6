#pragma once
// A loaded scene: a name and its root objects. Scenes are created by SceneManager and are never
// freed while the process runs, so a pointer to one stays valid (an unloaded scene reports it).
#include <cstddef>
#include <string>
#include <vector>

namespace Engine {

class SceneObject;

class Scene {
public:
    const std::string& Name() const { return name_; }
    /// Unique per load; a scene loaded twice has two handles.
    int Handle() const { return handle_; }
    bool IsLoaded() const { return loaded_; }
    /// Root objects that are alive, in the order they became roots here. Main thread only.
    const std::vector<SceneObject*>& RootObjects() const {
        if (rootHoles_ != 0) CompactRoots();
        return roots_;
    }

    Scene(std::string name, int handle) : name_(std::move(name)), handle_(handle) {}

private:
    friend class SceneManager;
    friend class SceneObject;
    friend class Transform;
    friend class World;

    // Each root knows its slot, so leaving is O(1): the slot is emptied and the holes are
    // closed (keeping the order) when the list is read or when they are half of it.
    void AddRoot(SceneObject& object);
    void RemoveRoot(SceneObject& object);
    void ClearRoots();
    void CompactRoots() const;

    std::string name_;
    int handle_;
    bool loaded_ = true;
    mutable std::vector<SceneObject*> roots_;
    mutable std::size_t rootHoles_ = 0;
};

}  // namespace Engine
