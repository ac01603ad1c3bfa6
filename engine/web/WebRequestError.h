#pragma once
// The error a throwing wait raises for a request that ended as a connection, protocol or
// data-processing error. Its message is the request's error description alone when the response
// body is empty or only white space, and otherwise the description, a line break and the body.
// A message longer than kMaxMessageBytes is cut there and ends with "... [N bytes cut]".
//
//     try { co_await Engine::SendAsync(*request); }
//     catch (const Engine::WebRequestError& e) { Engine::Log::Exception(e); return {false, e.what()}; }
#include <cstddef>
#include <stdexcept>
#include <string>

#include "engine/web/WebRequest.h"

namespace Engine {

class WebRequestError : public std::runtime_error {
public:
    /// Longest message kept (before the cut mark), in bytes: a failed request's partial body may
    /// be megabytes long, and the message goes into log lines.
    static constexpr std::size_t kMaxMessageBytes = 4096;

    explicit WebRequestError(const WebRequest& request);

    WebRequest::ResultKind Result() const { return result_; }
    long ResponseCode() const { return responseCode_; }

    /// The message for a finished, failed request.
    static std::string MessageOf(const WebRequest& request);

private:
    WebRequest::ResultKind result_;
    long responseCode_;
};

}  // namespace Engine
