#pragma once
// A scene stored as data: a name and its root objects, each in the object template form.
//
//     Engine::SceneAsset scene;
//     if (Engine::SceneAsset::TryParse(json, scene, error)) for (auto& root : scene.Roots()) root.Instantiate();
//
// JSON form: {"name": "scene_void", "objects": [<object as in ObjectTemplate>, ...]}
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/ObjectTemplate.h"

namespace Engine {

class SceneAsset {
public:
    static bool TryParse(std::string_view json, SceneAsset& out, std::string& error);

    const std::string& Name() const { return name_; }
    const std::vector<ObjectTemplate>& Roots() const { return roots_; }
    std::size_t ObjectCount() const;

private:
    std::string name_;
    std::vector<ObjectTemplate> roots_;
};

}  // namespace Engine
