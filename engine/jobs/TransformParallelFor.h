#pragma once
// Jobs over a transform access array: job.Execute(index, access) once per entry. The writing
// kind runs all entries under one hierarchy root on one thread, in index order, so a transform
// and its ancestor are never written at the same time. The read-only kind runs in batches and
// may not write transforms. Reading a stale world pose fills its cache under the transform's own
// claim, so any number of read-only jobs may run at once.
//
//     struct ReadTargets { Engine::NativeArray<glm::vec3> out;
//         void Execute(int i, Engine::TransformAccess t) { if (t.IsValid()) out[i] = t.Position(); } };
//     Engine::JobHandle read = Engine::TransformParallelFor::ScheduleReadOnly(ReadTargets{out}, targets, 16);
//     Engine::JobHandle move = Engine::TransformParallelFor::Schedule(MoveJob{out, ...}, bullets, read);
//     move.Complete();
#include <utility>

#include "engine/jobs/JobScheduler.h"
#include "engine/jobs/TransformAccessArray.h"

namespace Engine {

class TransformParallelFor {
public:
    /// Throws InvalidOperation when the array is disposed or was never created.
    template <typename Job>
    static JobHandle Schedule(Job job, const TransformAccessArray& transforms, const JobHandle& dependsOn = {}) {
        (void)transforms.Length();
        return JobScheduler::Schedule(Writing<Job>{std::move(job), transforms}, dependsOn);
    }

    /// Also throws std::invalid_argument for a negative batch (0: the scheduler picks).
    template <typename Job>
    static JobHandle ScheduleReadOnly(Job job, const TransformAccessArray& transforms, int batch,
                                      const JobHandle& dependsOn = {}) {
        JobScheduler::CheckCountAndBatch(0, batch);
        (void)transforms.Length();
        return JobScheduler::Schedule(Reading<Job>{std::move(job), transforms, batch}, dependsOn);
    }

private:
    template <typename Job>
    static void Call(void* job, int index, TransformAccess access) {
        static_cast<Job*>(job)->Execute(index, access);
    }

    template <typename Job>
    struct Writing {
        Job job;
        TransformAccessArray transforms;
        void Execute() { transforms.ForEachWritable(&job, &Call<Job>); }
    };
    template <typename Job>
    struct Reading {
        Job job;
        TransformAccessArray transforms;
        int batch;
        void Execute() { transforms.ForEachReadOnly(batch, &job, &Call<Job>); }
    };
};

}  // namespace Engine
