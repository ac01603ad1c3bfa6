/*
 * Hands one animator down a tree of records, pointing each record's skinned mesh at that
 * animator's bones and letting attachments resolve their own. The mesh is rebound first, then
 * attachments, then nested records.
 */
#include "src/core/VeltoHumaniodBonesRecord.h"

namespace GameCode::Core {

void VeltoHumaniodBonesRecord::Awake() {
    if (cachedRenderer.IsEmpty()) cachedRenderer = GetComponent<Engine::SkinnedMeshRenderer>();
}

void VeltoHumaniodBonesRecord::SnapWithAnimator(Engine::Animator& animator) {
    // This mode skips nested records as well as the mesh, whereas ignoreSkinnedMesh skips only the
    // mesh.
    if (isAttachmentOnly) {
        for (const auto& attachment : attachments) {
            if (attachment) attachment->SnapWithAnimator(animator);
        }
        return;
    }
    if (!ignoreSkinnedMesh) {
        // A missing renderer throws to the caller, as a missing reference would.
        Engine::SkinnedMeshRenderer& renderer = *cachedRenderer;
        renderer.SetRootBone(animator.GetBoneTransform(rootBone));
        std::vector<Engine::Transform*> bound;
        bound.reserve(bones.size());
        // One slot is pushed per listed bone, whatever the lookup returns, so positions keep
        // matching the mesh's bone indices.
        for (Engine::HumanBodyBones bone : bones) bound.push_back(animator.GetBoneTransform(bone));
        renderer.SetBones(bound);
    }
    for (const auto& attachment : attachments) {
        if (attachment) attachment->SnapWithAnimator(animator);
    }
    for (const auto& record : subRecords) {
        if (record) record->SnapWithAnimator(animator);
    }
}

}  // namespace GameCode::Core
