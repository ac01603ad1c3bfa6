/*
 * Reads a tree of objects from JSON and builds live copies of it. Instantiate makes all objects,
 * then all components, then applies the fields, so that a field reader can reach any part of the
 * copy through the InstantiationContext. The root stays inactive meanwhile and gets the template's
 * own switch last. Parsing reports failure through its result and error text, while a failed build
 * destroys the copy and rethrows.
 */
#include "engine/assets/ObjectTemplate.h"

#include <stdexcept>

#include "engine/assets/InstantiationContext.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/JsonDepth.h"

namespace Engine {
namespace {

using Json = nlohmann::json;

// The fallback serves only a missing member; one that is present with the wrong shape throws.
glm::vec3 ReadVec3(const Json& node, const char* member, glm::vec3 fallback) {
    if (!node.contains(member)) return fallback;
    const Json& v = node.at(member);
    if (!v.is_array() || v.size() != 3) throw std::invalid_argument(std::string(member) + " needs 3 numbers");
    return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

glm::quat ReadRotation(const Json& node) {
    if (!node.contains("rotation")) return {1.0f, 0.0f, 0.0f, 0.0f};
    const Json& v = node.at("rotation");
    if (!v.is_array() || v.size() != 4) throw std::invalid_argument("rotation needs 4 numbers (x, y, z, w)");
    // The JSON order is x, y, z, w but glm's constructor takes w first: [0, 0, 0, 1] becomes (1,
    // 0, 0, 0), no rotation.
    return {v[3].get<float>(), v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

// Recurses once per level of children, so nesting must be bounded beforehand. TryParse does that
// on the text; a caller of TryParseJson has to do it itself, as SceneAsset does.
TemplateNode ReadNode(const Json& node) {
    if (!node.is_object()) throw std::invalid_argument("an object must be a JSON object");
    TemplateNode out;
    out.name = node.at("name").get<std::string>();
    out.active = node.value("active", true);
    out.layer = node.value("layer", 0);
    out.position = ReadVec3(node, "position", glm::vec3(0.0f));
    out.rotation = ReadRotation(node);
    out.scale = ReadVec3(node, "scale", glm::vec3(1.0f));
    if (node.contains("components")) {
        for (const Json& component : node.at("components")) {
            TemplateComponent entry{component.at("type").get<std::string>(), component.value("fields", Json::object())};
            if (!entry.fields.is_object()) throw std::invalid_argument("fields of " + entry.type + " must be an object");
            out.components.push_back(std::move(entry));
        }
    }
    if (node.contains("children")) {
        for (const Json& child : node.at("children")) out.children.push_back(ReadNode(child));
    }
    return out;
}

std::size_t CountNodes(const TemplateNode& node) {
    std::size_t count = 1;
    for (const TemplateNode& child : node.children) count += CountNodes(child);
    return count;
}

// Pass 1: the objects. The copy's root is switched off at once, so that nothing in the copy
// wakes before its components and fields are all in place.
void BuildObjects(const TemplateNode& node, Transform* parent,
                  std::vector<std::pair<const TemplateNode*, SceneObject*>>& built) {
    SceneObject& object = SceneObject::Create(node.name, parent);
    object.SetActive(parent == nullptr ? false : node.active);
    object.SetLayer(node.layer);
    Transform& transform = object.GetTransform();
    transform.SetLocalPositionAndRotation(node.position, node.rotation);
    transform.SetLocalScale(node.scale);
    // Parents are recorded before their children, so the first entry is the copy's root, which
    // Instantiate relies on.
    built.emplace_back(&node, &object);
    for (const TemplateNode& child : node.children) BuildObjects(child, &transform, built);
}

}  // namespace

bool ObjectTemplate::TryParse(std::string_view json, ObjectTemplate& out, std::string& error) {
    // Text that is nested too deep is turned into the same discarded value as invalid JSON, so
    // both end in one error below.
    Json document = JsonDepth::Within(json) ? Json::parse(json, nullptr, false) : Json(Json::value_t::discarded);
    if (document.is_discarded()) {
        error = "Malformed object template: not valid JSON";
        return false;
    }
    return TryParseJson(document, out, error);
}

bool ObjectTemplate::TryParseJson(const Json& json, ObjectTemplate& out, std::string& error) {
    try {
        out = ObjectTemplate(ReadNode(json));
        return true;
    } catch (const std::exception& e) {
        error = std::string("Malformed object template: ") + e.what();
        return false;
    }
}

std::size_t ObjectTemplate::ObjectCount() const { return CountNodes(root_); }

SceneObject& ObjectTemplate::Instantiate(Transform* parent) const {
    std::vector<std::pair<const TemplateNode*, SceneObject*>> built;
    built.reserve(ObjectCount());
    // Built without a parent even when one is given, because a null parent is how BuildObjects
    // knows the root it must switch off. The real parent is attached afterwards.
    BuildObjects(root_, nullptr, built);
    SceneObject& root = *built.front().second;
    if (parent != nullptr) root.GetTransform().SetParent(parent, false);
    try {
        // Pass 2: components; pass 3: their fields, when every component of the copy exists.
        std::vector<std::pair<const TemplateComponent*, Component*>> components;
        for (auto [node, object] : built) {
            for (const TemplateComponent& component : node->components) {
                // Added with empty fields for now; the real ones may point at components that this
                // loop has yet to create.
                components.emplace_back(&component, &ComponentRegistry::Add(*object, component.type, Json::object()));
            }
        }
        // Lives inside the try block, so if a field throws, the previous context is back before
        // the catch destroys the copy.
        InstantiationContext context(root);
        for (auto [component, added] : components) {
            ComponentRegistry::ApplyFields(*ComponentRegistry::Find(component->type), *added, component->fields);
        }
    } catch (...) {
        DestroyImmediate(root);
        throw;
    }
    root.SetActive(root_.active);
    return root;
}

// The world pose is set once the copy is complete and switched on, so a component that wakes
// during the build sees the template's own pose.
SceneObject& ObjectTemplate::Instantiate(Transform* parent, const glm::vec3& position, const glm::quat& rotation) const {
    SceneObject& root = Instantiate(parent);
    root.GetTransform().SetPositionAndRotation(position, rotation);
    return root;
}

}  // namespace Engine
