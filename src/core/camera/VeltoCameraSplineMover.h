#pragma once
// Flies a camera along a spline: the location (0..1) picks the point on the position spline; the
// camera looks along the path, or towards a point on a look spline by a weight per location;
// position and rotation follow their targets with spring damping in the late update. Kept for
// the scenes that still hold it; new scenes use the camera rig's replacement.
//
//     mover.splinePosition = &path;
//     mover.SetLocation(0.5f);                 // targets refreshed at once
//     mover.DoCycleOnce([] { IntroDone(); });   // shows the object, flies, hides it, then calls back
#include <functional>
#include <memory>
#include <optional>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/AnimationCurve.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/spline/SplineContainer.h"
#include "engine/tween/Tween.h"

namespace GameCode::Core {

class VeltoCameraSplineMover final : public Engine::Component {
public:
    static constexpr float kCycleStartDelaySeconds = 1.0f;
    static constexpr float kCycleHoldSeconds = 0.25f;

    Engine::Ref<Engine::Transform> cameraTransform;
    Engine::Ref<Engine::SplineContainer> splinePosition;
    Engine::Ref<Engine::SplineContainer> splineLook;
    /// Needed whenever splineLook is set.
    std::optional<Engine::AnimationCurve> splineLookWeight;
    glm::vec3 upAxis{0.0f, 1.0f, 0.0f};
    bool lockUp = true;
    float cycleDuration = 5.0f;  ///< seconds
    float location = 0.0f;       ///< edited in 0..1
    float positionSmooth = 0.0f;  ///< seconds
    float rotationSmooth = 0.1f;  ///< seconds

    float Location() const { return location; }
    /// Stores the value unclamped and refreshes the targets.
    void SetLocation(float value);
    /// Animates location to endValue clamped to [0, 1] with the default easing; its target is this.
    /// The tween holds this component weakly: given another target, it may outlive it harmlessly.
    std::shared_ptr<Engine::Tween> DoLocation(float endValue, float duration);
    /// From 0 to 1 over cycleDuration, linearly, after killing this component's tweens.
    void MoveCycle();
    /// One pass that shows the object, flies after a second, hides it and calls onEnd a quarter
    /// second later. A new pass (or killing this component's tweens) drops the earlier onEnd.
    void DoCycleOnce(std::function<void()> onEnd);

    const glm::vec3& PositionTarget() const { return _positionTarget; }
    const glm::quat& RotationTarget() const { return _rotationTarget; }

    void OnEnable() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    void RefreshTargets();
    Engine::Tween::Getter LocationGetter();
    Engine::Tween::Setter LocationSetter(bool refreshTargets);

    glm::vec3 _positionTarget{0.0f};
    glm::vec3 _positionCurrent{0.0f};
    glm::vec3 _positionVelocity{0.0f};
    glm::quat _rotationTarget{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat _rotationCurrent{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec4 _rotationVelocity{0.0f};
};

}  // namespace GameCode::Core
