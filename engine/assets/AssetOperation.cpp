/*
 * Implements the asset operation handle as a thin view over a shared state that every copy points
 * to. Most reads pass through Checked, which throws once the operation is released, while Error,
 * ResultAny and Id tolerate an invalid handle. Completion handlers and cancellation also go
 * through that state.
 */
#include "engine/assets/AssetOperation.h"

#include <algorithm>

#include "engine/assets/Assets.h"

namespace Engine {
namespace {

// Error and ResultAny return references, so an invalid handle needs objects that outlive the call.
const std::string kNoError;
const std::any kNoResult;

}  // namespace

float DownloadStatus::Percent() const {
    if (totalBytes == 0) return 1.0f;
    // Dividing as double keeps large byte counts precise; 150 of 100 bytes is capped at 1.
    return std::min(1.0f, static_cast<float>(static_cast<double>(downloadedBytes) / totalBytes));
}

const detail::OperationState& AssetOperation::Checked() const {
    if (!IsValid()) throw InvalidOperation("Use of an invalid asset operation handle");
    return *state_;
}

bool AssetOperation::IsValid() const { return state_ && !state_->released; }
bool AssetOperation::IsDone() const { return Checked().done; }
OperationStatus AssetOperation::Status() const { return Checked().status; }
const std::string& AssetOperation::Error() const { return IsValid() ? state_->error : kNoError; }
float AssetOperation::PercentComplete() const { return Checked().done ? 1.0f : state_->progress; }
DownloadStatus AssetOperation::GetDownloadStatus() const { return Checked().download; }
std::uint64_t AssetOperation::Id() const { return state_ ? state_->id : 0; }
const std::any& AssetOperation::ResultAny() const { return IsValid() ? state_->result : kNoResult; }

void AssetOperation::OnCompleted(std::function<void(const AssetOperation&)> handler) const {
    const detail::OperationState& state = Checked();
    if (state.done) {
        handler(*this);
        return;
    }
    state_->completionHandlers.push_back(std::move(handler));
}

Event<>& AssetOperation::Finished() const {
    // Unlike Checked, accepts a released operation, so awaiters can still reach the event.
    if (!state_) throw InvalidOperation("Use of an invalid asset operation handle");
    return state_->finished;
}

void AssetOperation::Cancel() const {
    if (!IsValid() || state_->done || !state_->onCancel) return;
    // Runs a copy, so the callable survives if cancelling clears onCancel.
    std::function<void()> cancel = state_->onCancel;
    cancel();
}

bool AssetOperation::WaitForCompletion(std::chrono::milliseconds limit) const {
    Checked();
    return Assets::WaitFor(*this, limit);
}

}  // namespace Engine
