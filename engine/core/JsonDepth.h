#pragma once
// A bound on how deeply JSON from outside the process may nest. The parser itself copes with any
// depth, but every recursive walk after it (dumping, masking, reading records) would overflow the
// stack on a few tens of kilobytes of brackets; such a text is refused as unreadable before it is
// parsed.
//
//     if (!Engine::JsonDepth::Within(payload)) return refuse("nested too deeply");
//     auto document = nlohmann::json::parse(payload, nullptr, false);
#include <string_view>

namespace Engine {

class JsonDepth {
public:
    /// Deepest nesting of objects and arrays accepted (the document's own brackets count as 1).
    static constexpr int kMaxDepth = 64;

    /// True when no object or array in the text nests deeper than maxDepth. Brackets inside
    /// strings do not count; the text need not be valid JSON.
    static bool Within(std::string_view text, int maxDepth = kMaxDepth);
};

}  // namespace Engine
