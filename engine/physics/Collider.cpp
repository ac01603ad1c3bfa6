/*
 * Connects a collider component to the physics scene: enabling adds it, disabling removes it, and
 * a new centre marks the scene changed so the next sync rebuilds. Layer, world centre and nearest
 * network object are looked up from the owner on each call.
 */
#include "engine/physics/Collider.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/core/SceneObject.h"
#include "engine/net/NetworkObject.h"
#include "engine/physics/PhysicsScene.h"

namespace Engine {

void Collider::SetCenter(const glm::vec3& center) {
    if (!std::isfinite(center.x) || !std::isfinite(center.y) || !std::isfinite(center.z)) {
        throw std::invalid_argument("a collider's centre must be finite");
    }
    center_ = center;
    MarkShapeChanged();
}

int Collider::Layer() const { return Owner().Layer(); }

Net::NetworkObject* Collider::NearestNetworkObject() const { return Net::NetworkObject::FindAtOrAbove(Owner()); }

void Collider::OnEnable() { PhysicsScene::Get().Add(*this); }

void Collider::OnDisable() { PhysicsScene::Get().Remove(*this); }

void Collider::MarkShapeChanged() { PhysicsScene::Get().MarkChanged(); }

glm::vec3 Collider::WorldCenter() const { return GetTransform().TransformPoint(center_); }

// Returns the value unchanged, so it can be checked and stored in one expression. Zero passes.
float Collider::CheckedSize(float value, const char* what) {
    if (!std::isfinite(value) || value < 0.0f) {
        throw std::invalid_argument(std::string("a collider's ") + what + " must be finite and not negative");
    }
    return value;
}

}  // namespace Engine
