#include "src/core/scene/VeltoHumaniodBonesRecord.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/core/Log.h"

namespace GameCode::Core {

void VeltoHumaniodBonesRecord::Awake() {
    if (cachedRenderer.IsEmpty()) cachedRenderer = GetComponent<Engine::SkinnedMeshRenderer>();
}

void VeltoHumaniodBonesRecord::SnapWithAnimator(Engine::Animator& animator) {
    // Sub-records come from scene data, so a chain may lead back to a record on the way: the walk
    // keeps its own path, which neither a loop nor a long chain can run past the stack.
    struct Step {
        VeltoHumaniodBonesRecord* record;
        std::size_t nextSub;
    };
    std::vector<Step> path;
    if (SnapOwn(animator)) path.push_back({this, 0});
    while (!path.empty()) {
        Step& step = path.back();
        if (step.nextSub >= step.record->subRecords.size()) {
            path.pop_back();
            continue;
        }
        VeltoHumaniodBonesRecord* sub = step.record->subRecords[step.nextSub++].Get();
        if (sub == nullptr) continue;
        const bool onPath = std::any_of(path.begin(), path.end(), [sub](const Step& s) { return s.record == sub; });
        if (onPath) {
            Engine::Log::Error(fmt::format(fmt::runtime(kCycleError), sub->Owner().Name()));
            continue;
        }
        if (sub->SnapOwn(animator)) path.push_back({sub, 0});
    }
}

bool VeltoHumaniodBonesRecord::SnapOwn(Engine::Animator& animator) {
    if (isAttachmentOnly) {
        SnapAttachments(animator);
        return false;
    }
    if (!ignoreSkinnedMesh) {
        // A missing renderer throws to the caller, as a missing reference would.
        Engine::SkinnedMeshRenderer& renderer = *cachedRenderer;
        renderer.SetRootBone(animator.GetBoneTransform(rootBone));
        std::vector<Engine::Transform*> bound;
        bound.reserve(bones.size());
        for (Engine::HumanBodyBones bone : bones) bound.push_back(animator.GetBoneTransform(bone));
        renderer.SetBones(bound);
    }
    SnapAttachments(animator);
    return true;
}

void VeltoHumaniodBonesRecord::SnapAttachments(Engine::Animator& animator) {
    for (const auto& attachment : attachments) {
        if (attachment) attachment->SnapWithAnimator(animator);
    }
}

}  // namespace GameCode::Core
