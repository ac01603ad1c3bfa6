/*
 * Once per frame this works out which renderers at least one rendering camera sees, compares that
 * with the previous frame's result and sends callbacks for the differences. One process-wide
 * tracker holds the result and is driven by a hook in the render phase. The static functions of
 * RendererVisibility do the geometry for it and let other code read its result. Within a frame the
 * order is fixed: collect renderers, test them, store the new result, then notify.
 */
#include "engine/render/RendererVisibility.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "engine/render/SkinnedMeshRenderer.h"

namespace Engine {
namespace {

// After the cameras' own before-render passes.
constexpr int kVisibilityHookOrder = 1000;

// Only visible ids are stored, so a missing id means invisible.
class VisibilityTracker {
public:
    static VisibilityTracker& Get() {
        static VisibilityTracker* tracker = new VisibilityTracker();
        return *tracker;
    }

    bool IsVisible(const Renderer& renderer) const {
        const auto it = visible_.find(renderer.InstanceId());
        return it != visible_.end() && it->second;
    }

private:
    VisibilityTracker() {
        hook_ = FrameLoop::AddHook(FramePhase::Render, [this] { Update(); }, kVisibilityHookOrder);
        // A world reset forgets ids without sending OnBecameInvisible, so a renderer seen
        // afterwards counts as newly visible.
        reset_ = FrameLoop::WorldReset().Subscribe([this] { visible_.clear(); });
    }

    void Update() {
        const std::vector<Camera*> cameras = Camera::Rendering();
        // With no cameras but ids still recorded, the walk runs once more so that those renderers
        // turn invisible.
        if (cameras.empty() && visible_.empty()) return;  // nothing can change: skip the walk over every object
        std::vector<Renderer*> renderers;
        for (const auto& [id, object] : World::Get().Objects()) {
            if (object->IsDestroyRequested()) continue;
            for (Renderer* r : object->GetComponents<Renderer>()) renderers.push_back(r);
        }
        // By id, so that the callbacks come in the same order every run.
        std::sort(renderers.begin(), renderers.end(),
                  [](const Renderer* a, const Renderer* b) { return a->InstanceId() < b->InstanceId(); });
        std::unordered_map<std::int32_t, bool> next;
        // Held by Ref because an earlier callback may destroy a renderer that is still waiting for
        // its own.
        std::vector<std::pair<Ref<Renderer>, bool>> changes;
        for (Renderer* renderer : renderers) {
            const bool now = renderer->IsActiveAndEnabled() && AnyCameraSees(cameras, *renderer);
            // Still last frame's answer, because visible_ is replaced only after this loop.
            const bool before = IsVisible(*renderer);
            if (now) next[renderer->InstanceId()] = true;
            if (now != before) changes.emplace_back(renderer, now);
        }
        // Stored before any callback runs, so a callback that asks IsVisible gets this frame's
        // answer.
        visible_ = std::move(next);
        for (const auto& [renderer, now] : changes) Notify(renderer, now);
    }

    static bool AnyCameraSees(const std::vector<Camera*>& cameras, const Renderer& renderer) {
        const BoundingBox bounds = RendererVisibility::WorldBoundsOf(renderer);
        return std::any_of(cameras.begin(), cameras.end(),
                           [&](const Camera* c) { return RendererVisibility::InView(*c, bounds); });
    }

    // Runs once per changed renderer, so an object with two renderers that change together gets
    // the callback twice.
    static void Notify(const Ref<Renderer>& renderer, bool visible) {
        Renderer* live = renderer.Get();
        if (live == nullptr) return;
        // Snapshot by handle: a callback may remove components.
        std::vector<Ref<Component>> components;
        SceneObject& owner = live->Owner();
        for (std::size_t i = 0; i < owner.ComponentCount(); ++i) components.emplace_back(&owner.ComponentAt(i));
        for (const Ref<Component>& c : components) {
            Component* target = c.Get();
            if (target == nullptr) continue;
            try {
                if (visible) {
                    target->OnBecameVisible();
                } else {
                    target->OnBecameInvisible();
                }
            } catch (...) {
                Log::CurrentException();
            }
        }
    }

    std::unordered_map<std::int32_t, bool> visible_;
    FrameHook hook_;
    Subscription reset_;
};

// The tracker exists from the library's load, so that the first frame already counts.
const bool kTracking = [] {
    VisibilityTracker::Get();
    return true;
}();

}  // namespace

bool RendererVisibility::InView(const Camera& camera, const BoundingBox& worldBounds) {
    const Transform& eye = camera.GetTransform();
    // Into the camera's axes, with z as depth; the camera's scale plays no part.
    const glm::vec3 local = glm::inverse(eye.Rotation()) * (worldBounds.center - eye.Position());
    const float radius = glm::length(worldBounds.extents);
    if (local.z + radius < camera.nearClipPlane || local.z - radius > camera.farClipPlane) return false;
    const float tanHalfV = std::tan(glm::radians(camera.fieldOfView) * 0.5f);
    const float tanHalfH = tanHalfV * camera.Aspect();
    // Distance from the centre to each side plane, in the plane's normal direction.
    const auto outside = [&](float across, float tanHalf) {
        // With a 90 degree view and aspect 1, tanHalf is 1. For radius 3 at depth 10, across 12
        // gives 2 / 1.41 = 1.41, still in view; across 15 gives 3.54, outside.
        return (std::abs(across) - local.z * tanHalf) / std::sqrt(1.0f + tanHalf * tanHalf) > radius;
    };
    // Each plane is tested alone, so a sphere just off a corner of the frustum can still pass.
    return !outside(local.x, tanHalfH) && !outside(local.y, tanHalfV);
}

BoundingBox RendererVisibility::WorldBoundsOf(const Renderer& renderer) {
    if (const auto* skinned = dynamic_cast<const SkinnedMeshRenderer*>(&renderer)) return skinned->Bounds();
    // Zero extents make the radius in InView 0, so the object's position alone decides.
    return BoundingBox{renderer.GetTransform().Position(), glm::vec3(0.0f)};
}

bool RendererVisibility::IsVisible(const Renderer& renderer) { return VisibilityTracker::Get().IsVisible(renderer); }

}  // namespace Engine
