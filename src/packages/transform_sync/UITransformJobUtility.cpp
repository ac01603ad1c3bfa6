/*
 * Turns a target's world position into its element's parent-local position. TargetPositionJob and
 * ParentMatrixJob fill the inputs by element index; FollowJob then projects, converts and smooths,
 * and writes back lastPos, the state carried to the next frame. A NaN target position is the
 * marker that makes FollowJob skip an element.
 */
#include "src/packages/transform_sync/UITransformJobUtility.h"

#include <algorithm>
#include <cmath>

#include "engine/render/Camera.h"

namespace VorirUvazu::TransformSync {

UITransformJobUtility::CameraDesc::CameraDesc(const Engine::Camera& camera)
    : CameraDesc(camera, static_cast<float>(camera.ScaledPixelWidth()), static_cast<float>(camera.ScaledPixelHeight())) {}

UITransformJobUtility::CameraDesc::CameraDesc(const Engine::Camera& camera, float width, float height)
    : viewProjectionMatrix(camera.ProjectionMatrix() * camera.WorldToCameraMatrix()), renderSize(width, height) {}

glm::vec2 UITransformJobUtility::WorldToScreenPoint2D(const CameraDesc& camera, const glm::vec3& worldPosition,
                                                      bool invisibleIfAtBack) {
    const glm::vec4 clip = camera.viewProjectionMatrix * glm::vec4(worldPosition, 1.0f);
    if (clip.w == 0.0f) return glm::vec2(0.0f);
    const glm::vec2 ndc = glm::vec2(clip.x, clip.y) / clip.w;
    // Maps -1..1 to 0..size: at 1920 by 1080, ndc (0, 0.5) gives (960, 810).
    const glm::vec2 screen = camera.renderSize * (ndc + 1.0f) * 0.5f;
    if (clip.z <= 0.0f && invisibleIfAtBack) {
        // In a 1080 by 1920 view, (300, 400) has length 500 and direction (0.6, 0.8), and ends up
        // at 3840 times that, (2304, 3072).
        const float lengthSquared = glm::dot(screen, screen);
        const glm::vec2 direction =
            lengthSquared > kMinDirectionSquared ? screen / std::sqrt(lengthSquared) : glm::vec2(0.0f, 1.0f);
        // The larger side, so that the point is off screen in portrait as in landscape.
        return direction * std::max(camera.renderSize.x, camera.renderSize.y) * kCulledDistance;
    }
    return screen;
}

glm::vec3 UITransformJobUtility::Smooth(const SmoothnessInfo& state, const glm::vec3& local, float deltaTime) {
    if (std::isnan(state.lastPos.x) || std::isnan(state.smooth)) return local;
    float factor = state.smooth * deltaTime;
    // Infinity times 0 gives NaN, which std::clamp would pass through, so it is caught first. With
    // smooth 10, a step of 1/60 gives about 0.17; a step of 0.2 gives 2, cut to 1 so that the goal
    // is not overshot.
    factor = std::isnan(factor) ? 1.0f : std::clamp(factor, 0.0f, 1.0f);
    return state.lastPos + (local - state.lastPos) * factor;
}

void UITransformJobUtility::TargetPositionJob::Execute(int index, Engine::TransformAccess target) const {
    const auto i = static_cast<std::size_t>(index);
    targetPositions[i] = target.IsValid() ? target.Position() + offset[i] : glm::vec3(kNaN);
}

void UITransformJobUtility::ParentMatrixJob::Execute(int index) const {
    const auto i = static_cast<std::size_t>(index);
    elementMatrices[i] = parentMatrices[static_cast<std::size_t>(uiParentMapping[i])];
}

void UITransformJobUtility::ParentIndexShiftJob::Execute(int index) const {
    std::int32_t& parent = uiParentMapping[static_cast<std::size_t>(index)];
    if (parent > removedParent) --parent;
}

void UITransformJobUtility::FollowJob::Execute(int index, Engine::TransformAccess element) const {
    const auto i = static_cast<std::size_t>(index);
    const glm::vec3& target = targetPositions[i];
    // Leaves both the element and lastPos as they were, so easing resumes from the same place if
    // the target becomes valid again.
    if (std::isnan(target.x)) return;
    const glm::vec2 screen = WorldToScreenPoint2D(camera, target, invisibleIfAtBack[i]);
    // The pixel is taken as a world position with z 0, then moved into the parent's space.
    const glm::vec3 local = glm::vec3(elementMatrices[i] * glm::vec4(screen.x, screen.y, 0.0f, 1.0f));
    SmoothnessInfo& state = smoothness[i];
    const glm::vec3 placed = Smooth(state, local, deltaTime);
    element.SetLocalPosition(placed);
    state.lastPos = placed;
}

}  // namespace VorirUvazu::TransformSync
