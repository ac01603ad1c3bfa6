/*
 * Resets a canvas to the world origin and registers its pixel size fields by name.
 */
#include "engine/render/Canvas.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"

namespace Engine {
namespace {

const bool kRegistered = [] {
    ComponentRegistry::Register<Canvas>("Canvas")
        .Field("pixelWidth", &Canvas::pixelWidth)
        .Field("pixelHeight", &Canvas::pixelHeight);
    return true;
}();

}  // namespace

void Canvas::PinToOrigin() {
    Transform& transform = GetTransform();
    // Detached first, because the local scale set next equals the world scale only without a
    // parent.
    transform.SetParent(nullptr);
    transform.SetLocalScale(glm::vec3(1.0f));
    transform.SetPositionAndRotation(glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

}  // namespace Engine
