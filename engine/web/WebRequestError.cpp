#include "engine/web/WebRequestError.h"

#include <algorithm>
#include <cctype>

namespace Engine {
namespace {

bool IsUtf8Continuation(std::uint8_t c) { return (c & 0xC0) == 0x80; }

}  // namespace

WebRequestError::WebRequestError(const WebRequest& request)
    : std::runtime_error(MessageOf(request)), result_(request.Result()), responseCode_(request.ResponseCode()) {}

std::string WebRequestError::MessageOf(const WebRequest& request) {
    const std::vector<std::uint8_t>& body = request.Data();
    const bool blank = std::all_of(body.begin(), body.end(), [](unsigned char c) { return std::isspace(c) != 0; });
    std::string text = request.Error();
    if (!blank) text += "\n";
    const std::size_t bodyBytes = blank ? 0 : body.size();
    const std::size_t total = text.size() + bodyBytes;
    if (total <= kMaxMessageBytes) return text.append(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(bodyBytes));
    // A partial body may be megabytes long: only the part that is kept is copied, cut on a
    // character boundary so that valid UTF-8 stays valid.
    std::string kept(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), kMaxMessageBytes)));
    kept.append(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(kMaxMessageBytes - kept.size()));
    const std::uint8_t next = kMaxMessageBytes < text.size() ? static_cast<std::uint8_t>(text[kMaxMessageBytes])
                                                             : body[kMaxMessageBytes - text.size()];
    if (IsUtf8Continuation(next)) {
        while (!kept.empty() && IsUtf8Continuation(static_cast<std::uint8_t>(kept.back()))) kept.pop_back();
        if (!kept.empty() && static_cast<std::uint8_t>(kept.back()) >= 0xC0) kept.pop_back();
    }
    return kept + "... [" + std::to_string(total - kept.size()) + " bytes cut]";
}

}  // namespace Engine
