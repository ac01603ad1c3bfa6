#pragma once
// A job that sorts a native array in place (single-threaded, so the order of equal elements is
// the same whatever the worker count).
//
//     Engine::NativeArray<int> keys = explosions.GetKeyArray(Engine::Allocator::TempJob);
//     Engine::JobHandle sorted = Engine::SortJob<int>{keys}.Schedule(dependsOn);
//     sorted.Complete();
#include <algorithm>
#include <functional>

#include "engine/jobs/JobScheduler.h"
#include "engine/jobs/NativeArray.h"

namespace Engine {

template <typename T, typename Compare = std::less<>>
struct SortJob {
    NativeArray<T> array;
    Compare compare{};

    void Execute() {
        const std::span<T> values = array.AsSpan();
        std::sort(values.begin(), values.end(), compare);
    }
    /// Throws InvalidOperation when the array was disposed or never created.
    JobHandle Schedule(const JobHandle& dependsOn = {}) const {
        (void)array.Length();
        return JobScheduler::Schedule(*this, dependsOn);
    }
};

}  // namespace Engine
