#pragma once
// An object template loaded from data: a tree of objects, each with a name, activity, layer,
// local pose and components of registered types with their serialized fields. Instantiating it
// builds the objects; components wake only after every object and field of the copy is in place.
// The loaded template is shared by everyone who loaded it; switching it off makes new copies
// start switched off.
//
//     Engine::ObjectTemplate enemy;
//     if (!Engine::ObjectTemplate::TryParse(json, enemy, error)) fail(error);
//     Engine::SceneObject& copy = enemy.Instantiate(parent, {0, 1, 0}, glm::quat(1, 0, 0, 0));
//
// JSON form of one object ("children" nest the same form; every member is optional but "name"):
//   {"name": "Enemy", "active": true, "layer": 0, "position": [0, 0, 0], "rotation": [x, y, z, w],
//    "scale": [1, 1, 1], "components": [{"type": "Spinner", "fields": {"speed": 2}}], "children": [...]}
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/SceneObject.h"

namespace Engine {

struct TemplateComponent {
    std::string type;
    nlohmann::json fields = nlohmann::json::object();
};

struct TemplateNode {
    std::string name;
    bool active = true;
    int layer = 0;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    std::vector<TemplateComponent> components;
    std::vector<TemplateNode> children;
};

class ObjectTemplate {
public:
    static bool TryParse(std::string_view json, ObjectTemplate& out, std::string& error);
    static bool TryParseJson(const nlohmann::json& json, ObjectTemplate& out, std::string& error);

    ObjectTemplate() = default;
    explicit ObjectTemplate(TemplateNode root) : root_(std::move(root)) {}

    const std::string& Name() const { return root_.name; }
    /// The template's own switch: copies are born with it.
    bool Active() const { return root_.active; }
    void SetActive(bool active) { root_.active = active; }
    const TemplateNode& Root() const { return root_; }
    /// Objects in one copy.
    std::size_t ObjectCount() const;

    /// One copy under parent (null: the active scene's root) at a world pose. An unknown
    /// component type or field throws std::invalid_argument, and nothing of the copy remains.
    SceneObject& Instantiate(Transform* parent, const glm::vec3& position, const glm::quat& rotation) const;
    /// One copy under parent with the template's own pose as its local pose.
    SceneObject& Instantiate(Transform* parent = nullptr) const;

private:
    TemplateNode root_;
};

}  // namespace Engine
