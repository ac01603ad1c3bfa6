#pragma once
// Internal: the writing transform job kind for the bullets' own transforms. As with the engine's
// writing kind, all entries under one hierarchy root run on one thread in index order, so a
// transform and its ancestor are never written at once. Instead of sorting the entries by root
// every tick (a serial pass that takes most of a tick of a hundred thousand bullets), the roots
// are found in parallel and spread over a fixed number of buckets by a hash of the root in one
// stable counting pass; each bucket is one unit of work.
//
//     JobHandle moved = BulletTransformJob::Schedule(MoveBulletsJob{...}, bulletTransforms, recalculated);
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "engine/core/Transform.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/jobs/NativeArray.h"
#include "engine/jobs/TransformAccess.h"
#include "engine/jobs/TransformAccessArray.h"

namespace BulletJob {

class BulletTransformJob {
public:
    static constexpr int kBucketBits = 10;
    static constexpr int kBuckets = 1 << kBucketBits;

    /// Throws InvalidOperation when the array is disposed or was never created.
    template <typename Job>
    static Engine::JobHandle Schedule(Job job, const Engine::TransformAccessArray& transforms,
                                      const Engine::JobHandle& dependsOn = {}) {
        (void)transforms.Length();
        return Engine::JobScheduler::Schedule(Writing<Job>{std::move(job), transforms}, dependsOn);
    }

    /// The bucket of a root (of 0 for empty entries): equal roots always share one.
    static int BucketOf(std::uintptr_t root) {
        const std::uint64_t h = (static_cast<std::uint64_t>(root) >> 4) * 0x9E3779B97F4A7C15ULL;
        return static_cast<int>(h >> (64 - kBucketBits));
    }

private:
    struct Plan {
        const Engine::TransformAccessArray* transforms;
        /// Each entry's transform, looked up once: nothing is destroyed while the tick's jobs run.
        Engine::Transform** live;
        std::uintptr_t* roots;
        int* order;
        const int* starts;
    };

    template <typename Job>
    struct Writing {
        Job job;
        Engine::TransformAccessArray transforms;

        void Execute() {
            const auto count = static_cast<int>(transforms.Length());
            if (count == 0) return;
            const auto n = static_cast<std::size_t>(count);
            Engine::NativeArray<Engine::Transform*> live(n, Engine::Allocator::TempJob, Engine::NativeArrayOptions::UninitializedMemory);
            Engine::NativeArray<std::uintptr_t> roots(n, Engine::Allocator::TempJob, Engine::NativeArrayOptions::UninitializedMemory);
            Engine::NativeArray<int> order(n, Engine::Allocator::TempJob, Engine::NativeArrayOptions::UninitializedMemory);
            Engine::NativeArray<int> starts(kBuckets + 1, Engine::Allocator::TempJob);
            Engine::NativeArray<int> next(kBuckets, Engine::Allocator::TempJob, Engine::NativeArrayOptions::UninitializedMemory);
            Plan plan{&transforms, live.AsSpan().data(), roots.AsSpan().data(), order.AsSpan().data(), starts.AsSpan().data()};
            Engine::JobScheduler::ForEachBatch(count, 0, &plan, [](void* p, int begin, int end) {
                const Plan& run = *static_cast<const Plan*>(p);
                for (int i = begin; i < end; ++i) {
                    Engine::Transform* t = run.transforms->Get(static_cast<std::size_t>(i)).Get();
                    run.live[i] = t;
                    run.roots[i] = t != nullptr ? reinterpret_cast<std::uintptr_t>(&t->Root()) : 0;
                }
            });
            // Stable counting pass: within a bucket the indices stay in ascending order.
            const std::span<int> bucketStarts = starts.AsSpan();
            for (int i = 0; i < count; ++i) ++bucketStarts[static_cast<std::size_t>(BucketOf(plan.roots[i])) + 1];
            for (std::size_t b = 0; b < kBuckets; ++b) bucketStarts[b + 1] += bucketStarts[b];
            const std::span<int> fill = next.AsSpan();
            std::copy(bucketStarts.begin(), bucketStarts.begin() + kBuckets, fill.begin());
            for (int i = 0; i < count; ++i) plan.order[fill[static_cast<std::size_t>(BucketOf(plan.roots[i]))]++] = i;

            struct Run {
                Plan plan;
                Job* job;
            } run{plan, &job};
            Engine::JobScheduler::ForEachBatch(kBuckets, 0, &run, [](void* r, int begin, int end) {
                const Run& work = *static_cast<const Run*>(r);
                for (int b = begin; b < end; ++b) {
                    for (int k = work.plan.starts[b]; k < work.plan.starts[b + 1]; ++k) {
                        const int index = work.plan.order[k];
                        work.job->Execute(index, Engine::TransformAccess(work.plan.live[index], true));
                    }
                }
            });
        }
    };
};

}  // namespace BulletJob
