/*
 * Removes known markup tags from a label's text in one pass from left to right. StripTags copies
 * characters until a '<', asks TagLength how far a tag reaches there, and either jumps over it or
 * copies the bracket like other text. IsKnownTag decides by name alone, so attribute values are
 * not checked.
 */
#include "engine/ui/RichText.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace Engine::UI {
namespace {

constexpr std::array<std::string_view, 37> kKnownTags = {
    "align", "alpha",   "b",       "br",     "color",   "cspace",    "font",        "font-weight",
    "i",     "indent",  "line-height", "line-indent", "link", "lowercase", "margin", "mark",
    "material", "mspace", "nobr",  "noparse", "page",   "pos",       "quad",        "rotate",
    "s",     "size",    "smallcaps", "space", "sprite", "strikethrough", "style",   "sub",
    "sup",   "u",       "uppercase", "voffset", "width"};

/// Length of the tag that opens at text[0] ('<'), or 0 when no known tag opens there.
std::size_t TagLength(std::string_view text) {
    // For "<b>" the '>' is at 2, so inner is "b" and the length is 3.
    const std::size_t close = text.find('>');
    if (close == std::string_view::npos) return 0;
    std::string_view inner = text.substr(1, close - 1);
    // A second '<' before the '>' means this one opens no tag: in "1 < 2 <b>" the first bracket
    // stays and <b> is still found later.
    if (inner.find('<') != std::string_view::npos) return 0;
    if (!inner.empty() && inner.front() == '/') inner.remove_prefix(1);
    // The name ends at '=' or a blank, so "color=#ff0000" is looked up as "color". Without either,
    // npos takes all of inner.
    const std::size_t nameEnd = inner.find_first_of("= ");
    const std::string_view name = inner.substr(0, nameEnd);
    return RichText::IsKnownTag(name) ? close + 1 : 0;
}

}  // namespace

bool RichText::IsKnownTag(std::string_view name) {
    if (name.empty()) return false;
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kKnownTags.begin(), kKnownTags.end(), lower) != kKnownTags.end();
}

std::string RichText::StripTags(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '<') {
            const std::size_t length = TagLength(text.substr(at));
            if (length > 0) {
                at += length;
                continue;
            }
        }
        plain.push_back(text[at++]);
    }
    return plain;
}

}  // namespace Engine::UI
