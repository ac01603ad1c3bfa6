#pragma once
// The particle parallel-for job kind: a value record with
// `Execute(ParticleSystemJobData& particles, int index)`, run once per particle of one system on
// the job workers. The job runs after dependsOn and after the jobs already scheduled on that
// system; the system waits for it before it emits, simulates or changes its particles.
//
//     struct Brake { float factor;
//         void Execute(Engine::ParticleSystemJobData& p, int i) const { p.SetVelocity(i, p.Velocity(i) * factor); } };
//     Engine::JobHandle h = Engine::ParticleSystemJob::ScheduleParallelFor(Brake{0.5f}, system, 0);
//     h.Complete();
#include <utility>

#include "engine/core/Errors.h"
#include "engine/core/FrameLoop.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemJobData.h"

namespace Engine {

class ParticleSystemJob {
public:
    /// Over the particles the system holds now, in batches of minIndicesPerBatch (0: the
    /// scheduler picks). Main thread only (InvalidOperation elsewhere); a negative batch throws
    /// std::invalid_argument.
    template <typename Job>
    static JobHandle ScheduleParallelFor(Job job, ParticleSystem& system, int minIndicesPerBatch,
                                         const JobHandle& dependsOn = {}) {
        if (!FrameLoop::IsMainThread()) throw InvalidOperation("particle jobs are scheduled on the main thread");
        JobScheduler::CheckCountAndBatch(0, minIndicesPerBatch);
        ParticleSystemJobData data(system.ParticlesForJobs());
        const int count = data.Count();
        struct Run {
            Job job;
            ParticleSystemJobData particles;
            void Execute(int index) { job.Execute(particles, index); }
        };
        const JobHandle after = JobHandle::Combine(dependsOn, system.UnfinishedJobs());
        JobHandle handle = JobScheduler::ScheduleParallelFor(Run{std::move(job), data}, count, minIndicesPerBatch, after);
        system.AddPendingJob(handle);
        return handle;
    }
};

}  // namespace Engine
