#include "src/core/camera/VeltoCameraSplineMover.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Errors.h"
#include "engine/core/Time.h"
#include "engine/tween/Tweens.h"
#include "src/core/foundation/VeltoMath.h"

namespace GameCode::Core {
namespace {

constexpr float kTinyLength = 1e-6f;

// Directions turn by the angle between them and lengths blend linearly; weight 0 gives a.
glm::vec3 SlerpVectors(const glm::vec3& a, const glm::vec3& b, float w) {
    const float lengthA = glm::length(a);
    const float lengthB = glm::length(b);
    if (lengthA < kTinyLength || lengthB < kTinyLength) return glm::mix(a, b, w);
    const glm::vec3 from = a / lengthA;
    const glm::vec3 to = b / lengthB;
    const float angle = std::acos(std::clamp(glm::dot(from, to), -1.0f, 1.0f));
    const float length = lengthA + (lengthB - lengthA) * w;
    if (angle < kTinyLength) return from * length;
    glm::vec3 axis = glm::cross(from, to);
    if (glm::length(axis) < kTinyLength) {
        // Opposite directions: turn about any axis across them.
        axis = glm::cross(from, std::abs(from.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0));
    }
    return glm::angleAxis(angle * w, glm::normalize(axis)) * from * length;
}

// Forward is +Z and up +Y; none when forward is zero or along up.
std::optional<glm::quat> LookRotation(const glm::vec3& forward, const glm::vec3& up) {
    if (glm::length(forward) < kTinyLength) return std::nullopt;
    const glm::vec3 f = glm::normalize(forward);
    const glm::vec3 right = glm::cross(up, f);
    if (glm::length(right) < kTinyLength) return std::nullopt;
    const glm::vec3 r = glm::normalize(right);
    return glm::quat_cast(glm::mat3(r, glm::cross(f, r), f));
}

}  // namespace

void VeltoCameraSplineMover::SetLocation(float value) {
    location = value;
    RefreshTargets();
}

void VeltoCameraSplineMover::RefreshTargets() {
    const Engine::SplineContainer* path = splinePosition.Get();
    if (path == nullptr) return;
    const float t = std::clamp(location, 0.0f, 1.0f);
    const Engine::SplineContainer::Sample sample = path->Evaluate(t);
    const glm::vec3 up = lockUp ? upAxis : sample.up;
    glm::vec3 forward = sample.tangent;
    if (splineLook) {
        if (!splineLookWeight) throw Engine::MissingReference("VeltoCameraSplineMover: splineLookWeight is not set");
        const float w = splineLookWeight->Evaluate(t);
        forward = SlerpVectors(sample.tangent, splineLook->EvaluatePosition(t) - sample.position, w);
    }
    _positionTarget = sample.position;
    // A degenerate forward or up keeps the previous rotation.
    if (const std::optional<glm::quat> rotation = LookRotation(forward, up)) _rotationTarget = *rotation;
}

// A tween may be given another target and outlive this component, so it reaches the component
// only through a weak handle.
Engine::Tween::Getter VeltoCameraSplineMover::LocationGetter() {
    return [self = Engine::Ref<VeltoCameraSplineMover>(this)] {
        const VeltoCameraSplineMover* live = self.Get();
        return live != nullptr ? live->location : 0.0f;
    };
}

Engine::Tween::Setter VeltoCameraSplineMover::LocationSetter(bool refreshTargets) {
    return [self = Engine::Ref<VeltoCameraSplineMover>(this), refreshTargets](float value) {
        VeltoCameraSplineMover* live = self.Get();
        if (live == nullptr) return;
        if (refreshTargets) {
            live->SetLocation(value);
        } else {
            live->location = value;
        }
    };
}

std::shared_ptr<Engine::Tween> VeltoCameraSplineMover::DoLocation(float endValue, float duration) {
    auto tween = Engine::Tweens::To(LocationGetter(), LocationSetter(true), std::clamp(endValue, 0.0f, 1.0f), duration);
    tween->SetTarget(*this);
    return tween;
}

void VeltoCameraSplineMover::MoveCycle() {
    Engine::Tweens::Kill(*this);
    SetLocation(0.0f);
    DoLocation(1.0f, cycleDuration)->SetEase(Engine::Ease::Linear);
}

void VeltoCameraSplineMover::DoCycleOnce(std::function<void()> onEnd) {
    Engine::Tweens::Kill(*this);
    SetLocation(0.0f);
    Owner().SetActive(true);
    auto pass = Engine::Tweens::To(LocationGetter(), LocationSetter(true), 1.0f, cycleDuration);
    pass->From(0.0f).SetEase(Engine::Ease::Linear).SetTarget(*this);
    pass->OnComplete([self = Engine::Ref<VeltoCameraSplineMover>(this)] {
        if (VeltoCameraSplineMover* live = self.Get()) live->Owner().SetActive(false);
    });
    auto hold = Engine::Tweens::To(LocationGetter(), LocationSetter(false), 1.0f, kCycleHoldSeconds);
    hold->SetTarget(*this);
    auto sequence = Engine::Tweens::MakeSequence();
    sequence->SetTarget(*this);
    sequence->AppendInterval(kCycleStartDelaySeconds).Append(pass).Append(hold);
    sequence->OnComplete([onEnd = std::move(onEnd)] {
        if (onEnd) onEnd();
    });
}

void VeltoCameraSplineMover::OnEnable() {
    _rotationCurrent = _rotationTarget;
    _positionCurrent = _positionTarget;
    _positionVelocity = glm::vec3(0.0f);
    _rotationVelocity = glm::vec4(0.0f);
    if (cameraTransform) cameraTransform->SetPositionAndRotation(_positionCurrent, _rotationCurrent);
}

void VeltoCameraSplineMover::LateUpdate() {
    const float dt = Engine::Time::DeltaTime();
    _positionCurrent = VeltoMath::SmoothDamp(_positionCurrent, _positionTarget, _positionVelocity, positionSmooth, dt);
    _rotationCurrent = VeltoMath::SmoothDamp(_rotationCurrent, _rotationTarget, _rotationVelocity, rotationSmooth, dt);
    // A missing camera throws, and the frame loop logs it, as a missing reference would.
    cameraTransform->SetPositionAndRotation(_positionCurrent, _rotationCurrent);
}

void VeltoCameraSplineMover::OnDestroy() { Engine::Tweens::Kill(*this); }

}  // namespace GameCode::Core
