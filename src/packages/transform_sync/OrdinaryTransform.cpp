/*
 * Captures a transform, its object and its instance id once, then answers validity from those
 * handles.
 */
#include "src/packages/transform_sync/OrdinaryTransform.h"

namespace VorirUvazu::TransformSync {

OrdinaryTransform::OrdinaryTransform(Engine::Transform& target)
    : transform(&target), sceneObject(&target.Owner()), instanceID(target.InstanceId()) {}

bool OrdinaryTransform::IsValid(std::int32_t hashCode) {
    // A foreign hash fails before the object is looked at; an inactive parent also makes the
    // target invalid.
    if (hashCode != instanceID || !transform) return false;
    const Engine::SceneObject* object = sceneObject.Get();
    return object != nullptr && object->ActiveInHierarchy();
}

Engine::Ref<Engine::Transform> OrdinaryTransform::GetTransform() {
    if (!transform) return {};
    return transform;
}

}  // namespace VorirUvazu::TransformSync
