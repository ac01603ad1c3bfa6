#pragma once
// A loaded scene: a name and its root objects. Scenes are created by SceneManager and are never
// freed while the process runs, so a pointer to one stays valid (an unloaded scene reports it).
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
    /// Root objects that are alive, in creation order.
    const std::vector<SceneObject*>& RootObjects() const { return roots_; }

    Scene(std::string name, int handle) : name_(std::move(name)), handle_(handle) {}

private:
    friend class SceneManager;
    friend class SceneObject;
    friend class Transform;
    friend class World;

    std::string name_;
    int handle_;
    bool loaded_ = true;
    std::vector<SceneObject*> roots_;
};

}  // namespace Engine
