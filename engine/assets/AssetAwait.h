#pragma once
// Waiting for an asset operation inside a task. ResultAsync gives the result and throws
// AssetOperationError when the operation fails or is released during the wait; WaitAsync only
// waits until it is done or released. A canceled token ends either wait with OperationCanceled
// and leaves the operation running (its owner still releases it).
//
//     auto load = Engine::Assets::LoadAssetAsync<Engine::ObjectTemplate>("fx/hit_spark");
//     std::shared_ptr<Engine::ObjectTemplate> spark = co_await Engine::ResultAsync(load, token);
//     co_await Engine::WaitAsync(download);
//     if (!download.Succeeded()) ...
#include <utility>

#include "engine/assets/AssetOperation.h"
#include "engine/assets/AssetOperationError.h"
#include "engine/tasks/CancellationToken.h"
#include "engine/tasks/Task.h"
#include "engine/tasks/TaskWaits.h"

namespace Engine {

// The waits point at the coroutine's own copy of the handle: a predicate that owned a copy was
// destroyed twice by the compiler (GCC 12) when it sat in the co_await expression.
inline Task<> WaitAsync(AssetOperation operation, CancellationToken token = {}) {
    const AssetOperation* waited = &operation;
    if (waited->IsValid() && !waited->IsDone()) {
        co_await WaitUntil([waited] { return !waited->IsValid() || waited->IsDone(); }, std::move(token));
    }
}

template <typename T>
Task<T> ResultAsync(AssetOperationT<T> operation, CancellationToken token = {}) {
    const AssetOperationT<T>* waited = &operation;
    if (waited->IsValid() && !waited->IsDone()) {
        co_await WaitUntil([waited] { return !waited->IsValid() || waited->IsDone(); }, std::move(token));
    }
    if (!operation.IsValid()) throw AssetOperationError(AssetOperationError::kReleased);
    if (!operation.Succeeded()) throw AssetOperationError(operation.Error());
    co_return operation.Result();
}

}  // namespace Engine
