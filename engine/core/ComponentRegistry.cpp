/*
 * Maps type names to factories and field readers, and builds components from JSON with them. Add
 * looks up the type, creates a detached component, applies its fields and only then attaches it.
 * The lock covers the map alone, not the use of an entry after Find returns it.
 */
#include "engine/core/ComponentRegistry.h"

#include <fmt/format.h>

#include <map>
#include <mutex>

namespace Engine {
namespace {

struct Registry {
    std::mutex mutex;
    // Entries are held by pointer so their addresses survive other insertions, which builders and
    // callers of Find rely on. The transparent comparison lets Find search with a string_view.
    std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> types;
};

Registry& Types() {
    static Registry* registry = new Registry();
    return *registry;
}

}  // namespace

const ComponentField* ComponentType::FindField(std::string_view fieldName) const {
    for (const ComponentField& field : fields) {
        if (field.name == fieldName) return &field;
    }
    return nullptr;
}

ComponentType& ComponentRegistry::Insert(ComponentType type) {
    Registry& registry = Types();
    std::lock_guard lock(registry.mutex);
    auto& slot = registry.types[type.name];
    // Replacing a name destroys the earlier entry, so pointers to it from Find must not be kept
    // across a second registration.
    slot = std::make_unique<ComponentType>(std::move(type));
    return *slot;
}

const ComponentType* ComponentRegistry::Find(std::string_view name) {
    Registry& registry = Types();
    std::lock_guard lock(registry.mutex);
    auto it = registry.types.find(name);
    return it == registry.types.end() ? nullptr : it->second.get();
}

void ComponentRegistry::ApplyFields(const ComponentType& type, Component& component, const nlohmann::json& fields) {
    if (fields.is_null()) return;
    if (!fields.is_object()) throw std::invalid_argument(fmt::format("fields of {} must be an object", type.name));
    // Fields are applied one at a time, so when one throws, those already read stay changed on the
    // component.
    for (const auto& [name, value] : fields.items()) {
        // A type that registers its own field called "enabled" takes precedence over the built-in
        // switch.
        if (name == ComponentRegistry::kEnabledField && type.FindField(name) == nullptr) {
            if (!value.is_boolean()) throw std::invalid_argument(fmt::format("\"enabled\" of {} must be true or false", type.name));
            component.SetEnabled(value.get<bool>());
            continue;
        }
        const ComponentField* field = type.FindField(name);
        if (field == nullptr) throw std::invalid_argument(fmt::format("{} has no field \"{}\"", type.name, name));
        try {
            field->read(component, value);
        } catch (const nlohmann::json::exception& error) {
            throw std::invalid_argument(fmt::format("field \"{}\" of {}: {}", name, type.name, error.what()));
        }
    }
}

Component& ComponentRegistry::Add(SceneObject& object, std::string_view typeName, const nlohmann::json& fields) {
    const ComponentType* type = Find(typeName);
    if (type == nullptr) throw std::invalid_argument(fmt::format("unknown component type \"{}\"", typeName));
    // Fields are applied before the component joins its object, so Awake already sees them.
    std::unique_ptr<Component> component = type->create();
    // If this throws, the unique_ptr frees the component and the object has not been touched.
    ApplyFields(*type, *component, fields);
    return object.AttachComponent(std::move(component), type->callbackMask);
}

}  // namespace Engine
