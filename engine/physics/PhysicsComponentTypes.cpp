/*
 * Tells the component registry how to fill each collider type from JSON fields. RegisterCollider
 * adds the fields the types share and returns the builder, on which the type's own fields are
 * chained. Values go through the colliders' setters where there is one, so data meets the same
 * checks as code.
 */
#include "engine/physics/PhysicsComponentTypes.h"

#include <stdexcept>

#include "engine/core/ComponentRegistry.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/SphereCollider.h"

namespace Engine {
namespace {

glm::vec3 ReadVector3(const nlohmann::json& value) {
    // The order matters: the array and size tests come first so that the indexing after them stays
    // in range. Whole numbers and fractions both count as numbers, so [1, 2.5, 3] is accepted.
    if (!value.is_array() || value.size() != 3 || !value[0].is_number() || !value[1].is_number() ||
        !value[2].is_number()) {
        throw std::invalid_argument("a 3-vector is written [x, y, z]");
    }
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
}

template <typename T>
ComponentRegistry::Builder<T> RegisterCollider(const char* name) {
    auto builder = ComponentRegistry::Register<T>(name);
    // Set directly with no change mark; the scene finds the difference when it next compares
    // trigger flags in a sync.
    builder.Field("isTrigger", [](T& c, const nlohmann::json& v) { c.isTrigger = v.get<bool>(); })
        .Field("center", [](T& c, const nlohmann::json& v) { c.SetCenter(ReadVector3(v)); });
    return builder;
}

}  // namespace

void RegisterPhysicsComponentTypes() {
    RegisterCollider<SphereCollider>("SphereCollider").Field("radius", [](SphereCollider& c, const nlohmann::json& v) {
        c.SetRadius(v.get<float>());
    });
    RegisterCollider<BoxCollider>("BoxCollider").Field("size", [](BoxCollider& c, const nlohmann::json& v) {
        c.SetSize(ReadVector3(v));
    });
    RegisterCollider<CapsuleCollider>("CapsuleCollider")
        .Field("radius", [](CapsuleCollider& c, const nlohmann::json& v) { c.SetRadius(v.get<float>()); })
        .Field("height", [](CapsuleCollider& c, const nlohmann::json& v) { c.SetHeight(v.get<float>()); })
        .Field("direction", [](CapsuleCollider& c, const nlohmann::json& v) {
            const int axis = v.get<int>();
            // Checked while still an int, because the cast narrows to the enum's 8 bits and would
            // turn 256 into 0, the x axis.
            if (axis < 0 || axis > 2) throw std::invalid_argument("a capsule's direction is 0 (x), 1 (y) or 2 (z)");
            c.SetDirection(static_cast<CapsuleCollider::Axis>(axis));
        });
}

}  // namespace Engine
