/*
 * Finds the rig bones to follow once, in SnapWithAnimator, and then copies their world poses in
 * AfterIKStep. The two share targetTransform and subTargets, so snapping must come first and must
 * be repeated when the bone settings or sub-attachments change.
 */
#include "src/core/scene/VeltoHumaniodBonesAttachment.h"

#include <fmt/format.h>

#include "engine/core/Log.h"

namespace GameCode::Core {

Engine::Transform* VeltoHumaniodBonesAttachment::SeekBone(Engine::Transform* parent, std::string_view key) {
    if (parent == nullptr) return nullptr;
    if (parent->Name() == key) return parent;
    for (Engine::Transform* child : parent->Children()) {
        if (Engine::Transform* hit = SeekBone(child, key)) return hit;
    }
    return nullptr;
}

void VeltoHumaniodBonesAttachment::SnapWithAnimator(Engine::Animator& animator) {
    mineTransform = &GetTransform();
    targetTransform = animator.GetBoneTransform(targetBone);
    if (!targetBoneSeekName.empty()) {
        if (Engine::Transform* found = SeekBone(targetTransform.Get(), targetBoneSeekName)) {
            targetTransform = found;
        } else {
            // The target stays at the humanoid bone itself, so the attachment still follows
            // something.
            Engine::Log::Error(fmt::format("{}\"{}\"]", kSeekMissPrefix, targetBoneSeekName));
        }
    }
    if (subAttachments.empty()) return;
    // Sized to match subAttachments and cleared, so an entry that finds no bone stays null and
    // keeps its index.
    subTargets.assign(subAttachments.size(), nullptr);
    for (std::size_t i = 0; i < subAttachments.size(); ++i) {
        if (const Engine::Transform* entry = subAttachments[i].Get()) {
            subTargets[i] = SeekBone(targetTransform.Get(), entry->Name());
        }
    }
}

void VeltoHumaniodBonesAttachment::AfterIKStep(float /*deltaTime*/) {
    if (targetTransform && mineTransform) {
        // The own transform moves before the sub-attachments: if they are its children, moving it
        // later would drag them off their bones.
        mineTransform->SetPositionAndRotation(targetTransform->Position(), targetTransform->Rotation());
    }
    for (std::size_t i = 0; i < subAttachments.size(); ++i) {
        Engine::Transform* entry = subAttachments[i].Get();
        // The bound check covers entries added since the last snap; they are logged and skipped.
        Engine::Transform* bone = i < subTargets.size() ? subTargets[i].Get() : nullptr;
        if (entry == nullptr || bone == nullptr) {
            Engine::Log::Error(fmt::format(fmt::runtime(kEmptySubAttachment), i));
            continue;
        }
        entry->SetPositionAndRotation(bone->Position(), bone->Rotation());
    }
}

}  // namespace GameCode::Core
