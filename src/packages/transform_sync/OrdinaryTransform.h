#pragma once
// A plain transform as a follow target: valid while the transform and its object exist and the
// object is active in the hierarchy, under the transform's instance id as hash.
//
//     VorirUvazu::TransformSync::OrdinaryTransform target(other.GetTransform());
//     bool ok = target.IsValid(target.GetTargetHashCode());
#include <cstdint>

#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "src/packages/transform_sync/ITransformTarget.h"

namespace VorirUvazu::TransformSync {

class OrdinaryTransform final : public ITransformTarget {
public:
    explicit OrdinaryTransform(Engine::Transform& target);

    bool IsValid(std::int32_t hashCode) override;
    std::int32_t GetTargetHashCode() override { return instanceID; }
    Engine::Ref<Engine::Transform> GetTransform() override;

    Engine::Ref<Engine::Transform> transform;
    Engine::Ref<Engine::SceneObject> sceneObject;
    std::int32_t instanceID;
};

}  // namespace VorirUvazu::TransformSync
