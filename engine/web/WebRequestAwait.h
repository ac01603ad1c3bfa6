#pragma once
// Waiting for a web request inside a task. SendAsync throws WebRequestError when the request
// fails; SendNoThrowAsync only reports how it ended. Both send the request when it is not sent
// yet, and a canceled token aborts it and ends the wait with OperationCanceled.
//
//     auto request = Engine::WebRequest::Get(url);
//     co_await Engine::SendAsync(*request, token);          // throws on failure
//     if (co_await Engine::SendNoThrowAsync(*other) != Engine::WebRequest::ResultKind::Success) ...
#include "engine/tasks/CancellationToken.h"
#include "engine/tasks/Task.h"
#include "engine/web/WebRequest.h"
#include "engine/web/WebRequestError.h"

namespace Engine {

/// The request must outlive the wait.
Task<WebRequest::ResultKind> SendNoThrowAsync(WebRequest& request, CancellationToken token = {});
Task<> SendAsync(WebRequest& request, CancellationToken token = {});

}  // namespace Engine
