#pragma once
// Rich-text markup of text labels: tags such as <align="center">, <color=#ff0000>…</color> or
// <b>. Presenters that cannot style text drop the tags and keep the words.
//
//     std::string plain = Engine::UI::RichText::StripTags("<align=\"center\">重试<color=red>!</color>");
//     // plain == "重试!"
#include <string>
#include <string_view>

namespace Engine::UI {

class RichText {
public:
    /// The text without its known tags. Angle brackets that open no known tag ("a < b", "<3")
    /// stay as they are, and so does an unclosed "<".
    static std::string StripTags(std::string_view text);

    /// True when `name` (without '/' or attributes) is a tag the markup knows.
    static bool IsKnownTag(std::string_view name);
};

}  // namespace Engine::UI
