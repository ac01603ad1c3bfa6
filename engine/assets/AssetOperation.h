#pragma once
// Handle of one asynchronous operation of the asset system (initialise, download size, download,
// load, instantiate, scene load). Copies share the operation; two handles are the same operation
// exactly when they compare equal. A default handle is invalid, and so is every copy once the
// operation is released through Assets::Release. Main thread only.
//
//     Engine::AssetOperationT<std::shared_ptr<Engine::ObjectTemplate>> load =
//         Engine::Assets::LoadAssetAsync<Engine::ObjectTemplate>("fx/hit_spark");
//     load.OnCompleted([](const auto& op) { if (op.Succeeded()) use(op.Result()); });
//     ...
//     Engine::Assets::Release(load);
#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Event.h"

namespace Engine {

enum class OperationStatus : std::uint8_t { None, Succeeded, Failed };

struct DownloadStatus {
    std::uint64_t downloadedBytes = 0;
    std::uint64_t totalBytes = 0;
    /// downloaded / total; 1 when there is nothing to download.
    float Percent() const;
};

namespace detail {
struct OperationState;
}

class AssetOperation {
public:
    static constexpr auto kDefaultWaitLimit = std::chrono::seconds(60);

    AssetOperation() = default;

    bool IsValid() const;
    bool IsDone() const;
    OperationStatus Status() const;
    bool Succeeded() const { return Status() == OperationStatus::Succeeded; }
    /// The failure message; empty unless the operation failed.
    const std::string& Error() const;
    /// 0..1 over the whole operation.
    float PercentComplete() const;
    DownloadStatus GetDownloadStatus() const;
    /// Unique per operation in the process; 0 for a default handle.
    std::uint64_t Id() const;

    /// Calls handler once the operation completes, at once when it already has. Not called for an
    /// operation released before it completed.
    void OnCompleted(std::function<void(const AssetOperation&)> handler) const;
    /// Fires when the operation completes or is released before completing (awaiters use it).
    Event<>& Finished() const;
    /// Ends pending work: the operation completes as failed ("The operation was cancelled").
    void Cancel() const;

    /// Blocks, driving web requests and the asset system, until done or the limit passes; returns
    /// IsDone(). Frame latency set by the test controls does not hold it back (held-by-hand does).
    bool WaitForCompletion(std::chrono::milliseconds limit = kDefaultWaitLimit) const;

    bool operator==(const AssetOperation& other) const { return state_ == other.state_; }

    /// The untyped result (empty while pending or after a failure).
    const std::any& ResultAny() const;
    const std::shared_ptr<detail::OperationState>& State() const { return state_; }
    explicit AssetOperation(std::shared_ptr<detail::OperationState> state) : state_(std::move(state)) {}

protected:
    const detail::OperationState& Checked() const;

    std::shared_ptr<detail::OperationState> state_;
};

/// A handle whose result has type T.
template <typename T>
class AssetOperationT : public AssetOperation {
public:
    AssetOperationT() = default;
    explicit AssetOperationT(AssetOperation untyped) : AssetOperation(std::move(untyped)) {}

    /// The result once succeeded; a default T while pending or after a failure.
    T Result() const {
        const std::any& result = ResultAny();
        if (!result.has_value()) return T{};
        return std::any_cast<T>(result);
    }
    void OnCompleted(std::function<void(const AssetOperationT&)> handler) const {
        AssetOperation::OnCompleted([handler = std::move(handler)](const AssetOperation& op) {
            handler(AssetOperationT(op));
        });
    }
};

namespace detail {

struct OperationState {
    std::uint64_t id = 0;
    bool released = false;
    bool done = false;
    OperationStatus status = OperationStatus::None;
    std::string error;
    float progress = 0.0f;
    DownloadStatus download;
    std::any result;
    std::vector<std::function<void(const AssetOperation&)>> completionHandlers;
    Event<> finished;
    /// Set by the system: what releasing this operation must undo, and how to stop its work.
    std::function<void()> onRelease;
    std::function<void()> onCancel;
};

}  // namespace detail

}  // namespace Engine
