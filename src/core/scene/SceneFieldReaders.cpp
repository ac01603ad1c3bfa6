/*
 * Turns JSON field values into vectors, rotations, object references and event listeners, throwing
 * when a value has the wrong shape. Every reference goes through ObjectAt, which needs the
 * instantiation context of the copy being built; the transform, list and event readers build on
 * it. Event calls are resolved to handles while reading, and their messages are sent only when the
 * event is raised.
 */
#include "src/core/scene/SceneFieldReaders.h"

#include <stdexcept>

namespace GameCode::Core::SceneFieldReaders {
namespace {

float Number(const nlohmann::json& value) {
    // The JSON library would convert true to 1, so the type is checked before the conversion.
    if (!value.is_number()) throw std::invalid_argument("a number is expected");
    return value.get<float>();
}

void RequireArray(const nlohmann::json& value, std::size_t size, const char* what) {
    // The length must match exactly. Callers then index without checks, and indexing a const JSON
    // array past its end is undefined.
    if (!value.is_array() || value.size() != size) throw std::invalid_argument(what);
}

struct Call {
    Engine::Ref<Engine::SceneObject> object;
    std::string method;
    std::string argument;
};

std::vector<Call> ReadCalls(const nlohmann::json& calls) {
    if (!calls.is_array()) throw std::invalid_argument("event calls are a list");
    std::vector<Call> out;
    for (const nlohmann::json& call : calls) {
        if (!call.is_object() || !call.contains("method")) throw std::invalid_argument("an event call needs a \"method\"");
        // A missing "object" becomes null and so an empty handle: the call is kept but sends
        // nothing. A missing "argument" becomes an empty text.
        out.push_back({ObjectAt(call.value("object", nlohmann::json())), call.at("method").get<std::string>(),
                       call.value("argument", std::string())});
    }
    return out;
}

}  // namespace

void BindCalls(Engine::Event<>& event, const nlohmann::json& calls) {
    // ReadCalls finishes the whole list before the first Add, so a bad entry throws with no
    // listener added.
    for (Call& call : ReadCalls(calls)) {
        // The call is captured by value because the list it comes from is gone when the event is
        // raised.
        event.Add([call] {
            if (call.object) call.object->SendMessage(call.method, call.argument);
        }, nullptr);
    }
}

void BindCalls(Engine::Event<bool>& event, const nlohmann::json& calls) {
    for (Call& call : ReadCalls(calls)) {
        event.Add([call](bool value) {
            if (call.object) call.object->SendMessage(call.method, value ? "true" : "false");
        }, nullptr);
    }
}

glm::vec2 Vector2(const nlohmann::json& value) {
    RequireArray(value, 2, "a 2-vector is written [x, y]");
    return {Number(value[0]), Number(value[1])};
}

glm::vec3 Vector3(const nlohmann::json& value) {
    RequireArray(value, 3, "a 3-vector is written [x, y, z]");
    return {Number(value[0]), Number(value[1]), Number(value[2])};
}

glm::quat Quaternion(const nlohmann::json& value) {
    RequireArray(value, 4, "a quaternion is written [x, y, z, w]");
    // glm takes w first while the data has it last: [0, 0, 0, 1] becomes quat(1, 0, 0, 0), the
    // identity.
    return glm::quat(Number(value[3]), Number(value[0]), Number(value[1]), Number(value[2]));
}

Engine::Ref<Engine::SceneObject> ObjectAt(const nlohmann::json& path) {
    if (path.is_null()) return {};
    if (!path.is_string()) throw std::invalid_argument("an object path is a text");
    const Engine::InstantiationContext* context = Engine::InstantiationContext::Current();
    // A path has meaning only relative to a copy's root, so without a current context there is
    // nothing to search.
    if (context == nullptr) throw std::invalid_argument("object paths are read only while a copy is built");
    Engine::SceneObject* object = context->FindObject(path.get<std::string>());
    if (object == nullptr) throw std::invalid_argument("no object at \"" + path.get<std::string>() + "\"");
    return object;
}

Engine::Ref<Engine::Transform> TransformAt(const nlohmann::json& path) {
    Engine::Ref<Engine::SceneObject> object = ObjectAt(path);
    return object ? Engine::Ref<Engine::Transform>(&object->GetTransform()) : Engine::Ref<Engine::Transform>();
}

std::vector<Engine::Ref<Engine::SceneObject>> ObjectsAt(const nlohmann::json& paths) {
    if (!paths.is_array()) throw std::invalid_argument("a list of object paths is expected");
    std::vector<Engine::Ref<Engine::SceneObject>> out;
    // One handle per entry, nulls included, keeps the indexes equal to those in the data.
    for (const nlohmann::json& path : paths) out.push_back(ObjectAt(path));
    return out;
}

std::vector<Engine::Ref<Engine::Transform>> TransformsAt(const nlohmann::json& paths) {
    if (!paths.is_array()) throw std::invalid_argument("a list of object paths is expected");
    std::vector<Engine::Ref<Engine::Transform>> out;
    for (const nlohmann::json& path : paths) out.push_back(TransformAt(path));
    return out;
}

}  // namespace GameCode::Core::SceneFieldReaders
