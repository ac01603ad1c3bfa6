#pragma once
// Rebinds a skinned mesh (its root bone and bone list) to another animator's humanoid bones and
// passes the animator on to its attachments and nested records, depth first.
//
//     outfit.rootBone = Engine::HumanBodyBones::Hips;
//     outfit.bones = {Hips, Spine, Chest};
//     outfit.SnapWithAnimator(newBody);
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/render/Animator.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "src/core/scene/VeltoHumaniodBonesAttachment.h"

namespace GameCode::Core {

class VeltoHumaniodBonesRecord final : public Engine::Component {
public:
    /// Logged (with the record's object name) where a sub-record leads back to a record being
    /// rebound; that entry is skipped and the walk goes on.
    static constexpr const char* kCycleError =
        "VeltoHumaniodBonesRecord: sub-record \"{}\" leads back to itself; skipped";

    /// The object's own skinned renderer when left unset.
    Engine::Ref<Engine::SkinnedMeshRenderer> cachedRenderer;
    Engine::HumanBodyBones rootBone = Engine::HumanBodyBones::Hips;
    std::vector<Engine::HumanBodyBones> bones;  ///< in the mesh's bone order
    std::vector<Engine::Ref<VeltoHumaniodBonesAttachment>> attachments;
    std::vector<Engine::Ref<VeltoHumaniodBonesRecord>> subRecords;
    bool ignoreSkinnedMesh = false;
    bool isAttachmentOnly = false;

    void Awake() override;
    /// Rebinds this record, then its sub-records depth first; a sub-record that leads back to a
    /// record on the way is logged (kCycleError) and skipped.
    void SnapWithAnimator(Engine::Animator& animator);

private:
    /// This record's mesh and attachments; true when its sub-records are to follow.
    bool SnapOwn(Engine::Animator& animator);
    void SnapAttachments(Engine::Animator& animator);
};

}  // namespace GameCode::Core
