/*
 * Stores pinned elements as parallel arrays and moves them in one batch. One index names the same
 * element in ui, target, offset, smoothness, uiParentMapping and invisibleIfAtBack, so additions
 * and swap-back removals touch all six together, and elementIndex_ is kept in step.
 * uiParentMapping points into the counted parents list, whose indices shift when a parent leaves.
 * Sync first drops dead elements, then copies the parent matrices, schedules the position and
 * matrix jobs independently and lets the follow job write the transforms.
 */
#include "src/packages/transform_sync/UITransformContainer.h"

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/jobs/NativeArray.h"
#include "engine/jobs/TransformParallelFor.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"

namespace VorirUvazu::TransformSync {

using Container = UITransformJobUtility::UITransformContainer;

Container::UITransformContainer(int initialCapacity) {
    // A negative capacity would turn into a huge std::size_t, so it becomes 0.
    const auto capacity = static_cast<std::size_t>(initialCapacity > 0 ? initialCapacity : 0);
    constexpr auto kPersistent = Engine::Allocator::Persistent;
    ui = Engine::TransformAccessArray(capacity);
    offset = Engine::NativeList<glm::vec3>(capacity, kPersistent);
    smoothness = Engine::NativeList<SmoothnessInfo>(capacity, kPersistent);
    uiParentMapping = Engine::NativeList<std::int32_t>(capacity, kPersistent);
    invisibleIfAtBack = Engine::NativeList<bool>(capacity, kPersistent);
    target = Engine::TransformAccessArray(capacity);
    elementIndex_.reserve(capacity);
}

Container::~UITransformContainer() { Dispose(); }

void Container::Dispose() {
    // Makes a second call do nothing, as when the destructor runs after an explicit Dispose.
    if (!ui.IsCreated()) return;
    parents.clear();
    elementIndex_.clear();
    ui.Dispose();
    offset.Dispose();
    smoothness.Dispose();
    uiParentMapping.Dispose();
    invisibleIfAtBack.Dispose();
    target.Dispose();
}

int Container::IndexOf(const Engine::Transform* follower) const {
    if (follower == nullptr) return -1;
    const auto found = elementIndex_.find(follower->InstanceId());
    return found == elementIndex_.end() ? -1 : found->second;
}

std::int32_t Container::AcquireParent(Engine::Transform& parent) {
    const Engine::Ref<Engine::Transform> handle = &parent;
    for (std::size_t p = 0; p < parents.size(); ++p) {
        if (parents[p].transform == handle) {
            ++parents[p].count;
            return static_cast<std::int32_t>(p);
        }
    }
    parents.push_back(Parent{handle, 1});
    return static_cast<std::int32_t>(parents.size() - 1);
}

void Container::ReleaseParent(std::int32_t parentIndex) {
    Parent& parent = parents[static_cast<std::size_t>(parentIndex)];
    if (parent.count - 1 > 0) {
        --parent.count;
        return;
    }
    // With parents A, B, C and mapping 0, 1, 2, 2, removing B lowers the 2s and gives 0, 1, 1, 1.
    // The released element keeps its old 1, which now names C or, had B been last, nothing, so the
    // caller must at once overwrite or remove that entry.
    parents.erase(parents.begin() + parentIndex);
    const int count = static_cast<int>(uiParentMapping.Length());
    Engine::JobScheduler::ScheduleParallelFor(ParentIndexShiftJob{uiParentMapping.AsSpan(), parentIndex}, count,
                                              kMatrixBatch)
        .Complete();
}

void Container::Add(Engine::Transform* follower, Engine::Transform* targetTransform, const glm::vec3& worldOffset,
                    bool culledIfInvisible, float smooth) {
    if (!IsCreated() || follower == nullptr || targetTransform == nullptr) return;
    Engine::Transform* parent = follower->Parent();
    // Checked before the lookup: a follower already pinned that has lost its parent keeps its old
    // entry unchanged.
    if (parent == nullptr) {
        Engine::Log::Error(kNoParentError);
        return;
    }
    if (const int existing = IndexOf(follower); existing >= 0) {
        // One entry per element: a second entry would outlive Remove and keep a parent counted.
        const auto i = static_cast<std::size_t>(existing);
        SmoothnessInfo state = smoothness[i];
        if (parents[static_cast<std::size_t>(uiParentMapping[i])].transform != Engine::Ref<Engine::Transform>(parent)) {
            // Release comes before acquire because it may shift the parent list; an index acquired
            // earlier could be off by one.
            ReleaseParent(uiParentMapping[i]);
            uiParentMapping[i] = AcquireParent(*parent);
            state.lastPos = glm::vec3(kNaN);  // a position in the old parent's space
        }
        state.smooth = smooth;
        smoothness[i] = state;
        target.Set(i, targetTransform);
        offset[i] = worldOffset;
        invisibleIfAtBack[i] = culledIfInvisible;
        return;
    }
    const std::int32_t parentIndex = AcquireParent(*parent);
    // The current length is the index the new element gets, so this must run before anything is
    // added to uiParentMapping.
    elementIndex_[follower->InstanceId()] = static_cast<std::int32_t>(uiParentMapping.Length());
    uiParentMapping.Add(parentIndex);
    ui.Add(follower);
    target.Add(targetTransform);
    offset.Add(worldOffset);
    smoothness.Add(SmoothnessInfo{glm::vec3(kNaN), smooth});
    invisibleIfAtBack.Add(culledIfInvisible);
}

void Container::Remove(Engine::Transform* follower) {
    if (!IsCreated()) return;
    const int index = IndexOf(follower);
    if (index < 0) return;
    RemoveAt(static_cast<std::size_t>(index));
}

void Container::RemoveAt(std::size_t index) {
    // The parent it was added under, whatever its parent is now (or whether it still lives).
    ReleaseParent(uiParentMapping[index]);
    // Uses the id found at index, so it must come before the swap puts another element there.
    elementIndex_.erase(ui.Get(index).InstanceId());
    ui.RemoveAtSwapBack(index);
    target.RemoveAtSwapBack(index);
    uiParentMapping.RemoveAtSwapBack(index);
    offset.RemoveAtSwapBack(index);
    smoothness.RemoveAtSwapBack(index);
    invisibleIfAtBack.RemoveAtSwapBack(index);
    // The former last element now sits at index and its lookup must follow: of four elements,
    // removing 1 moves 3 to 1. Removing 3 itself leaves a length of 3, so nothing was moved and
    // nothing is rewritten.
    if (index < uiParentMapping.Length()) elementIndex_[ui.Get(index).InstanceId()] = static_cast<std::int32_t>(index);
}

void Container::RemoveDeadElements() {
    std::size_t index = 0;
    while (index < uiParentMapping.Length()) {
        const bool parentAlive = static_cast<bool>(parents[static_cast<std::size_t>(uiParentMapping[index])].transform);
        if (ui.Get(index) && parentAlive) {
            ++index;
        } else {
            // The index stays put, because the former last element has just been swapped into it
            // and is not yet checked.
            RemoveAt(index);
        }
    }
}

bool Container::AnyParentUnusable() const {
    for (const Parent& parent : parents) {
        const Engine::Transform* transform = parent.transform.Get();
        if (transform == nullptr || !transform->Owner().ActiveInHierarchy()) return true;
    }
    return false;
}

void Container::Sync(Engine::Camera* camera, Engine::Canvas* canvas) {
    if (!IsCreated()) return;
    RemoveDeadElements();
    // Comes after the removal, so dead elements leave even without a camera. The parent check also
    // allows each parent to be dereferenced below without a null test.
    if (camera == nullptr || AnyParentUnusable()) return;
    const std::size_t count = uiParentMapping.Length();
    if (count == 0) return;

    constexpr auto kTempJob = Engine::Allocator::TempJob;
    constexpr auto kUninitialized = Engine::NativeArrayOptions::UninitializedMemory;
    // Uninitialised memory is enough, since every slot is written before it is read: an invalid
    // target still writes its NaN marker.
    Engine::NativeArray<glm::vec3> targetPositions(count, kTempJob, kUninitialized);
    Engine::NativeArray<glm::mat4> parentMatrices(parents.size(), kTempJob, kUninitialized);
    Engine::NativeArray<glm::mat4> elementMatrices(count, kTempJob, kUninitialized);
    for (std::size_t p = 0; p < parents.size(); ++p) parentMatrices[p] = parents[p].transform->WorldToLocalMatrix();

    const CameraDesc description = canvas != nullptr
                                       ? CameraDesc(*camera, canvas->PixelRect().width, canvas->PixelRect().height)
                                       : CameraDesc(*camera);
    const Engine::JobHandle positions = Engine::TransformParallelFor::ScheduleReadOnly(
        TargetPositionJob{targetPositions.AsSpan(), offset.AsSpan()}, target, kPositionBatch);
    const Engine::JobHandle matrices = Engine::JobScheduler::ScheduleParallelFor(
        ParentMatrixJob{parentMatrices.AsSpan(), uiParentMapping.AsSpan(), elementMatrices.AsSpan()},
        static_cast<int>(count), kMatrixBatch);
    const Engine::JobHandle follow = Engine::TransformParallelFor::Schedule(
        FollowJob{description, targetPositions.AsSpan(), elementMatrices.AsSpan(), smoothness.AsSpan(),
                  invisibleIfAtBack.AsSpan(), Engine::Time::DeltaTime()},
        ui, Engine::JobHandle::Combine(positions, matrices));
    // The jobs hold spans into the temporary arrays and the lists, so they must finish before
    // anything is disposed or the container changes.
    follow.Complete();
    targetPositions.Dispose();
    parentMatrices.Dispose();
    elementMatrices.Dispose();
}

}  // namespace VorirUvazu::TransformSync
