/*
 * Builds the exception from a request's outcome, result and status code copied.
 */
#include "engine/web/WebRequestError.h"

#include <algorithm>
#include <cctype>

namespace Engine {

WebRequestError::WebRequestError(const WebRequest& request)
    : std::runtime_error(MessageOf(request)), result_(request.Result()), responseCode_(request.ResponseCode()) {}

std::string WebRequestError::MessageOf(const WebRequest& request) {
    const std::string body = request.Text();
    // Bytes are taken as unsigned char because std::isspace is undefined for negative values.
    const bool blank = std::all_of(body.begin(), body.end(), [](unsigned char c) { return std::isspace(c) != 0; });
    return blank ? request.Error() : request.Error() + "\n" + body;
}

}  // namespace Engine
