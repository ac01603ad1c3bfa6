#pragma once
// Binds a transform (and optionally a set of sub-transforms) to one bone of an animator's
// humanoid rig, or to a named bone at or below it, and copies that bone's world pose onto them
// after the inverse-kinematics step of each frame. The downloaded code decides when it snaps.
//
//     hat.targetBone = Engine::HumanBodyBones::Head;
//     hat.SnapWithAnimator(animator);
//     hat.AfterIKStep(deltaTime);   // once per frame, after the rig's IK
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/render/Animator.h"

namespace GameCode::Core {

class VeltoHumaniodBonesAttachment final : public Engine::Component {
public:
    static constexpr std::string_view kSeekMissPrefix = "未能搜索到骨骼 [targetBoneSeekName:";
    static constexpr std::string_view kEmptySubAttachment = "检测到空的附加骨骼 subAttachments[{0}]";

    Engine::HumanBodyBones targetBone = Engine::HumanBodyBones::Hips;
    std::string targetBoneSeekName;
    Engine::Ref<Engine::Transform> mineTransform;    ///< run-time state
    Engine::Ref<Engine::Transform> targetTransform;  ///< run-time state
    std::vector<Engine::Ref<Engine::Transform>> subAttachments;
    std::vector<Engine::Ref<Engine::Transform>> subTargets;  ///< run-time state, one per sub-attachment

    void SnapWithAnimator(Engine::Animator& animator);
    /// deltaTime is not used.
    void AfterIKStep(float deltaTime);

private:
    /// Depth-first from parent itself; null when nothing is named key.
    static Engine::Transform* SeekBone(Engine::Transform* parent, std::string_view key);
};

}  // namespace GameCode::Core
