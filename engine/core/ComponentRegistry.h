#pragma once
// Registry of component types by name, with a factory and serialized fields, so that object
// templates and scenes stored as data can build components. Register each type once.
//
//     Engine::ComponentRegistry::Register<Spinner>("Spinner")
//         .Field("speed", &Spinner::speed)
//         .Field("axis", [](Spinner& s, const nlohmann::json& v) { s.SetAxis(ReadVec3(v)); });
//     Engine::Component* c = Engine::ComponentRegistry::Add(object, "Spinner", {{"speed", 2.0}});
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/SceneObject.h"

namespace Engine {

struct ComponentField {
    std::string name;
    std::function<void(Component&, const nlohmann::json&)> read;
    /// Absent for write-only fields.
    std::function<nlohmann::json(const Component&)> write;
};

struct ComponentType {
    std::string name;
    std::function<std::unique_ptr<Component>()> create;
    std::uint8_t callbackMask = 0;
    std::vector<ComponentField> fields;

    const ComponentField* FindField(std::string_view fieldName) const;
};

class ComponentRegistry {
public:
    template <typename T>
    class Builder {
    public:
        explicit Builder(ComponentType& type) : type_(type) {}
        /// A data member read and written with nlohmann's conversions.
        template <typename M>
        Builder& Field(std::string name, M T::*member) {
            type_.fields.push_back({std::move(name),
                                    [member](Component& c, const nlohmann::json& v) {
                                        static_cast<T&>(c).*member = v.get<M>();
                                    },
                                    [member](const Component& c) {
                                        return nlohmann::json(static_cast<const T&>(c).*member);
                                    }});
            return *this;
        }
        /// A field read by a function (references, vectors, anything custom).
        Builder& Field(std::string name, std::function<void(T&, const nlohmann::json&)> read) {
            type_.fields.push_back(
                {std::move(name), [read](Component& c, const nlohmann::json& v) { read(static_cast<T&>(c), v); },
                 nullptr});
            return *this;
        }

    private:
        ComponentType& type_;
    };

    /// Registers T under name; registering a name again replaces the earlier entry.
    template <typename T>
    static Builder<T> Register(std::string name) {
        ComponentType& type = Insert(ComponentType{std::move(name), [] { return std::make_unique<T>(); },
                                                   Component::CallbackMaskOf<T>(), {}});
        return Builder<T>(type);
    }

    static const ComponentType* Find(std::string_view name);
    /// Every type accepts this field: a component built from data may start disabled.
    static constexpr const char* kEnabledField = "enabled";

    /// Adds a component of the named type and applies the given fields (unknown field names and
    /// unknown types throw std::invalid_argument; the object is left without the component).
    static Component& Add(SceneObject& object, std::string_view typeName, const nlohmann::json& fields);
    /// Applies fields to an existing component of a registered type.
    static void ApplyFields(const ComponentType& type, Component& component, const nlohmann::json& fields);

private:
    static ComponentType& Insert(ComponentType type);
};

}  // namespace Engine
