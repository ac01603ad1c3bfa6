/*
 * Steps queued asset jobs and turns a finished job into a finished operation. Start queues a job
 * and may complete it inside the call; otherwise later RunJobs passes carry it on. Success,
 * failure and cancel all end in CompleteJob, after the job has left Sys().jobs. The updating flag
 * tells Start that a pass is already running, so that it only queues the new job.
 */
#include "engine/assets/AssetOperationError.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/FrameLoop.h"

namespace Engine::AssetsDetail {

namespace {

constexpr int kImmediateRounds = 3;

}  // namespace

std::shared_ptr<OperationState> NewState() {
    auto state = std::make_shared<OperationState>();
    state->id = Sys().nextId++;
    return state;
}

// Settles status and result before the handlers run, so they see a finished operation. GiveBack is
// called here on failure only; for a cancelled job CancelJob has already called it.
void CompleteJob(Job& job) {
    OperationState& state = job.State();
    const bool cancelled = state.status == OperationStatus::Failed;  // set by Cancel
    if (!cancelled && job.Ok()) {
        try {
            job.BeforeComplete();
            state.status = OperationStatus::Succeeded;
            // A job that finishes with an empty any keeps the result its BeforeComplete stored. In
            // the same way an onRelease set there wins over ReleaseOnSuccess.
            if (job.ResultValue().has_value()) state.result = std::move(job.ResultValue());
            if (!state.onRelease) state.onRelease = job.ReleaseOnSuccess();
        } catch (const std::exception& e) {
            job.GiveBack();
            state.status = OperationStatus::Failed;
            state.error = e.what();
            state.result.reset();
        }
    } else if (!cancelled) {
        job.GiveBack();
        state.status = OperationStatus::Failed;
        state.error = job.ErrorText();
    }
    state.done = true;
    state.progress = 1.0f;
    // The callback holds a raw pointer to the job, which is destroyed soon after this call.
    state.onCancel = nullptr;
    const AssetOperation handle(job.StatePtr());
    auto handlers = std::move(state.completionHandlers);
    for (auto& handler : handlers) {
        Guarded([&] { handler(handle); });
    }
    Guarded([&] { state.finished.Invoke(); });
}

// A job stamped with an earlier release generation passes at once. Otherwise a hold stops even a
// blocking wait, while latency stops only the others: a job finished in frame 10 with a latency of
// 2 completes from frame 12 on.
bool LatencyAllows(const Job& job, bool blocking) {
    const AssetTestControls& controls = Sys().controls;
    if (controls.ReleaseGeneration() != job.finishGeneration) return true;
    if (controls.HoldCompletions()) return false;
    return blocking || Sys().frame - job.finishFrame >= controls.LatencyFrames();
}

void StepJob(Job& job) {
    if (job.Finished()) return;
    try {
        job.Step();
    } catch (const std::exception& e) {
        // A step that throws (a bad template, a full disk) ends its operation, not the frame.
        job.Abandon(e.what());
    }
    if (job.Finished()) {
        job.finishFrame = Sys().frame;
        job.finishGeneration = Sys().controls.ReleaseGeneration();
    }
}

bool CompleteIfAllowed(std::size_t index, const std::shared_ptr<OperationState>& blockingFor) {
    AssetSystem& sys = Sys();
    Job& job = *sys.jobs[index];
    const bool blocking = blockingFor && job.StatePtr() == blockingFor;
    if (!job.Finished() || !LatencyAllows(job, blocking)) return false;
    // The job leaves the list before its handlers run, and it stays alive until this function
    // returns. True tells the caller that the next job has moved to this index.
    std::unique_ptr<Job> owned = std::move(sys.jobs[index]);
    sys.jobs.erase(sys.jobs.begin() + static_cast<std::ptrdiff_t>(index));
    CompleteJob(*owned);
    return true;
}

// Steps every job and completes those whose latency has passed.
void RunJobs(const std::shared_ptr<OperationState>& blockingFor) {
    AssetSystem& sys = Sys();
    const bool outer = !sys.updating;
    sys.updating = true;
    PumpDownloadQueue();
    // Indexed because a step may start another job and so grow the vector; the new job is stepped
    // in this same pass.
    for (std::size_t i = 0; i < sys.jobs.size(); ++i) StepJob(*sys.jobs[i]);
    PumpDownloadQueue();
    for (std::size_t i = 0; i < sys.jobs.size();) {
        if (!CompleteIfAllowed(i, blockingFor)) ++i;
    }
    if (outer) sys.updating = false;
}

void EnsureHooked() {
    AssetSystem& sys = Sys();
    if (sys.hooked) return;
    sys.hooked = true;
    FrameLoop::AddHook(FramePhase::FrameStart, [] { Assets::Update(); }, Assets::kFrameHookOrder).Release();
}

void CancelJob(Job* raw) {
    auto& jobs = Sys().jobs;
    auto it = std::find_if(jobs.begin(), jobs.end(), [raw](const auto& j) { return j.get() == raw; });
    if (it == jobs.end()) return;
    std::unique_ptr<Job> owned = std::move(*it);
    jobs.erase(it);
    owned->GiveBack();
    OperationState& state = owned->State();
    // CompleteJob reads this status as the mark of a cancel and then skips both its success and
    // its failure branch.
    state.status = OperationStatus::Failed;
    state.error = Assets::kCancelledError;
    CompleteJob(*owned);
}

void RequireMainThread(const char* what) {
    if (!FrameLoop::IsMainThread()) throw InvalidOperation(std::string(what) + " must be called on the main thread");
}

AssetOperation Start(std::unique_ptr<Job> job) {
    RequireMainThread("An asset operation");
    EnsureHooked();
    std::shared_ptr<OperationState> state = job->StatePtr();
    Job* raw = job.get();
    state->onCancel = [raw] { CancelJob(raw); };
    AssetSystem& sys = Sys();
    sys.jobs.push_back(std::move(job));
    // Work that can finish at once (cached, local) completes inside this call at zero latency;
    // inside the system's own step the new job simply joins the current pass.
    if (!sys.updating) {
        sys.updating = true;
        // Catalogue, then local copies, then the load itself: a few rounds finish local work.
        for (int round = 0; round < kImmediateRounds && !raw->Finished(); ++round) {
            StepJob(*raw);
            PumpDownloadQueue();
        }
        sys.updating = false;
        auto it = std::find_if(sys.jobs.begin(), sys.jobs.end(), [raw](const auto& j) { return j.get() == raw; });
        // No blocking state is passed, so with a latency of one frame or more the finished job
        // stays queued for a later pass.
        if (it != sys.jobs.end()) CompleteIfAllowed(static_cast<std::size_t>(it - sys.jobs.begin()), nullptr);
    }
    // Whoever started it goes on next frame (with the result, or with the next frame's step).
    FrameLoop::RequestEarlyFrame();
    return AssetOperation(state);
}

}  // namespace Engine::AssetsDetail
