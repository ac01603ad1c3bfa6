#include "engine/web/WebRequestAwait.h"

#include "engine/tasks/TaskWaits.h"

namespace Engine {

Task<WebRequest::ResultKind> SendNoThrowAsync(WebRequest& request, CancellationToken token) {
    if (!request.IsSent()) request.Send();
    if (!request.IsDone()) {
        // Aborted at once on cancellation, so the transfer stops even before the wait's next check.
        Subscription abort = token.Register([&request] { request.Abort(); });
        co_await WaitUntil([&request] { return request.IsDone(); }, token);
    }
    if (token.IsCancellationRequested()) throw OperationCanceled();
    co_return request.Result();
}

Task<> SendAsync(WebRequest& request, CancellationToken token) {
    const WebRequest::ResultKind result = co_await SendNoThrowAsync(request, token);
    if (result != WebRequest::ResultKind::Success) throw WebRequestError(request);
}

}  // namespace Engine
