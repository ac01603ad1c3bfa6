#pragma once
// The projection, smoothing and jobs behind the interface follower. WorldToScreenPoint2D gives
// pixels from the screen's bottom-left corner; the follow job turns them into the element's
// parent-local position, optionally smoothed, and writes it.
//
//     UITransformJobUtility::CameraDesc camera(*Engine::Camera::Main());
//     glm::vec2 pixel = UITransformJobUtility::WorldToScreenPoint2D(camera, hero.Position(), true);
//     glm::vec3 eased = UITransformJobUtility::Smooth({last, 10.0f}, pixelInParent, 1.0f / 60);
#include <cstdint>
#include <limits>
#include <span>

#include <glm/glm.hpp>

#include "engine/jobs/TransformAccess.h"

namespace Engine {
class Camera;
}

namespace VorirUvazu::TransformSync {

class UITransformJobUtility {
public:
    static constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    /// Below this squared length the projected direction is taken as straight up.
    static constexpr float kMinDirectionSquared = std::numeric_limits<float>::min();  // 2^-126
    /// A culled element is pushed this many times the larger render side from the corner.
    static constexpr float kCulledDistance = 2.0f;

    struct SmoothnessInfo {
        /// All NaN: nothing written yet.
        glm::vec3 lastPos{kNaN};
        /// NaN: no smoothing.
        float smooth = kNaN;
    };

    struct CameraDesc {
        /// Projection times world-to-camera, column-major.
        glm::mat4 viewProjectionMatrix{1.0f};
        /// Pixels.
        glm::vec2 renderSize{0.0f};

        CameraDesc() = default;
        CameraDesc(const glm::mat4& viewProjection, const glm::vec2& size)
            : viewProjectionMatrix(viewProjection), renderSize(size) {}
        /// With the camera's scaled pixel size.
        explicit CameraDesc(const Engine::Camera& camera);
        /// With a canvas's pixel size.
        CameraDesc(const Engine::Camera& camera, float width, float height);
    };

    class UITransformContainer;

    /// Pixels from the bottom-left corner; (0, 0) where clip w is 0. A point whose clip z is at
    /// most 0 (behind the camera) is, when invisibleIfAtBack, pushed far off screen in its
    /// projected direction; otherwise it lands where the projection puts it (mirrored).
    static glm::vec2 WorldToScreenPoint2D(const CameraDesc& camera, const glm::vec3& worldPosition,
                                          bool invisibleIfAtBack);

    /// The smoothed position: lastPos moved toward local by smooth × deltaTime clamped to [0, 1]
    /// (a NaN product counts as 1); local itself when lastPos or smooth is NaN.
    static glm::vec3 Smooth(const SmoothnessInfo& state, const glm::vec3& local, float deltaTime);

    /// Each target's world position plus its offset; three NaN for an invalid target.
    struct TargetPositionJob {
        std::span<glm::vec3> targetPositions;
        std::span<const glm::vec3> offset;
        void Execute(int index, Engine::TransformAccess target) const;
    };

    /// Each element's matrix: the world-to-local matrix of its parent.
    struct ParentMatrixJob {
        std::span<const glm::mat4> parentMatrices;
        std::span<const std::int32_t> uiParentMapping;
        std::span<glm::mat4> elementMatrices;
        void Execute(int index) const;
    };

    /// Lowers every parent index above removedParent by one, after a parent left the list.
    struct ParentIndexShiftJob {
        std::span<std::int32_t> uiParentMapping;
        std::int32_t removedParent;
        void Execute(int index) const;
    };

    /// Projects, converts to parent space, smooths and writes each element.
    struct FollowJob {
        CameraDesc camera;
        std::span<const glm::vec3> targetPositions;
        std::span<const glm::mat4> elementMatrices;
        std::span<SmoothnessInfo> smoothness;
        std::span<const bool> invisibleIfAtBack;
        float deltaTime;
        void Execute(int index, Engine::TransformAccess element) const;
    };
};

}  // namespace VorirUvazu::TransformSync
