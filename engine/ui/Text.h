#pragma once
// A text label. With rich text on (the default) its text may carry markup tags, which a
// presenter that cannot style text drops (RichText::StripTags).
//
//     auto& label = object.AddComponent<Engine::UI::Text>();
//     label.SetText("<align=\"center\">资源下载中...");
//     std::string shown = label.PlainText();   // "资源下载中..."
#include <string>

#include "engine/core/Component.h"

namespace Engine::UI {

class Text : public Component {
public:
    const std::string& GetText() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    bool RichTextEnabled() const { return richText_; }
    void SetRichTextEnabled(bool enabled) { richText_ = enabled; }
    /// The text as a plain presenter shows it: without tags when rich text is on.
    std::string PlainText() const;

    /// Registers "Text" with the fields "text" and "richText".
    static void RegisterComponentType();

private:
    std::string text_;
    bool richText_ = true;
};

}  // namespace Engine::UI
