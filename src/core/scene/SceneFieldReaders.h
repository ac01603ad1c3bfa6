#pragma once
// Internal: readers of the serialized fields of the scene components, shared by their
// registrations. Object references are paths inside the copy being built ("" its root).
//
//     glm::vec3 v = SceneFieldReaders::Vector3(json);                  // [x, y, z]
//     Engine::Ref<Engine::Transform> t = SceneFieldReaders::TransformAt(json);   // null stays empty
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "engine/assets/InstantiationContext.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

namespace GameCode::Core::SceneFieldReaders {

glm::vec2 Vector2(const nlohmann::json& value);
glm::vec3 Vector3(const nlohmann::json& value);
/// [x, y, z, w].
glm::quat Quaternion(const nlohmann::json& value);

/// The object at a path of the copy being built; null gives an empty handle; an unknown path throws.
Engine::Ref<Engine::SceneObject> ObjectAt(const nlohmann::json& path);
Engine::Ref<Engine::Transform> TransformAt(const nlohmann::json& path);
/// A list of paths; null entries stay empty handles (a missing entry).
std::vector<Engine::Ref<Engine::SceneObject>> ObjectsAt(const nlohmann::json& paths);
std::vector<Engine::Ref<Engine::Transform>> TransformsAt(const nlohmann::json& paths);

/// Editor-bound calls: [{"object": path, "method": name, "argument": text}, ...]; raising the
/// event sends each method to its object (SceneObject::SendMessage) while the object lives.
void BindCalls(Engine::Event<>& event, const nlohmann::json& calls);
/// As above; the event's bool is sent as "true" or "false".
void BindCalls(Engine::Event<bool>& event, const nlohmann::json& calls);

/// The component T on the object at a path; null gives an empty handle.
template <typename T>
Engine::Ref<T> ComponentAt(const nlohmann::json& path) {
    Engine::Ref<Engine::SceneObject> object = ObjectAt(path);
    if (!object) return {};
    T* component = object->GetComponent<T>();
    if (component == nullptr) throw std::invalid_argument("no such component at \"" + path.get<std::string>() + "\"");
    return component;
}

template <typename T>
std::vector<Engine::Ref<T>> ComponentsAt(const nlohmann::json& paths) {
    if (!paths.is_array()) throw std::invalid_argument("a list of object paths is expected");
    std::vector<Engine::Ref<T>> out;
    for (const nlohmann::json& path : paths) out.push_back(ComponentAt<T>(path));
    return out;
}

}  // namespace GameCode::Core::SceneFieldReaders
