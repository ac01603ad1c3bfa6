#pragma once
// The interface follower's elements in parallel arrays by element index, with the distinct
// parents they were added under (shared and counted, so one world-to-local matrix per parent is
// read per frame). Sync moves every element with three jobs.
//
//     UITransformJobUtility::UITransformContainer container(32);
//     container.Add(&label.GetTransform(), &hero.GetTransform(), {0, 2, 0}, true);
//     container.Sync(Engine::Camera::Main(), &canvas);     // once a frame
//     container.Remove(&label.GetTransform());
//     container.Dispose();
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Ref.h"
#include "engine/core/Transform.h"
#include "engine/jobs/NativeList.h"
#include "engine/jobs/TransformAccessArray.h"
#include "src/packages/transform_sync/UITransformJobUtility.h"

namespace Engine {
class Camera;
class Canvas;
}  // namespace Engine

namespace VorirUvazu::TransformSync {

class UITransformJobUtility::UITransformContainer {
public:
    static constexpr const char* kNoParentError = "Follower必须至少具有一个父节点";
    static constexpr int kPositionBatch = 16;
    static constexpr int kMatrixBatch = 32;

    struct Parent {
        Engine::Ref<Engine::Transform> transform;
        std::int32_t count = 0;
    };

    explicit UITransformContainer(int initialCapacity);
    ~UITransformContainer();
    UITransformContainer(const UITransformContainer&) = delete;
    UITransformContainer& operator=(const UITransformContainer&) = delete;

    /// Pins follower to target under the follower's current parent. Adding a pinned follower
    /// again updates its entry (and moves it to its current parent).
    void Add(Engine::Transform* follower, Engine::Transform* target, const glm::vec3& offset, bool culledIfInvisible,
             float smooth = kNaN);
    void Remove(Engine::Transform* follower);
    /// Moves every element for this frame; nothing without a camera or while any parent is
    /// destroyed or inactive. Elements destroyed meanwhile are removed first.
    void Sync(Engine::Camera* camera, Engine::Canvas* canvas);
    void Dispose();

    bool IsCreated() const { return ui.IsCreated(); }
    std::size_t Count() const { return uiParentMapping.Length(); }
    const std::vector<Parent>& Parents() const { return parents; }
    /// The index in Parents() of element index's parent.
    std::int32_t ParentIndexOf(std::size_t index) const { return uiParentMapping[index]; }
    /// The element index of follower, or -1.
    int IndexOf(const Engine::Transform* follower) const;
    const SmoothnessInfo& SmoothnessAt(std::size_t index) const { return smoothness[index]; }

private:
    /// The index of parent in parents, its count raised (appended with count 1 when new).
    std::int32_t AcquireParent(Engine::Transform& parent);
    /// Lowers a parent's count; one that reaches 0 leaves the list and later indices move down.
    void ReleaseParent(std::int32_t parentIndex);
    void RemoveAt(std::size_t index);
    /// Elements that were destroyed, or whose parent was, leave; they can never move again.
    void RemoveDeadElements();
    bool AnyParentUnusable() const;

    std::vector<Parent> parents;
    Engine::TransformAccessArray ui;
    Engine::NativeList<glm::vec3> offset;
    Engine::NativeList<SmoothnessInfo> smoothness;
    Engine::NativeList<std::int32_t> uiParentMapping;
    Engine::NativeList<bool> invisibleIfAtBack;
    Engine::TransformAccessArray target;
    /// Element instance id to element index.
    std::unordered_map<std::int32_t, std::int32_t> elementIndex_;
};

}  // namespace VorirUvazu::TransformSync
