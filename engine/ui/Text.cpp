/*
 * Gives a label's text for plain display, dropping known tags only while rich text is on, and
 * makes the text and that switch loadable from JSON.
 */
#include "engine/ui/Text.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/RichText.h"

namespace Engine::UI {

std::string Text::PlainText() const { return richText_ ? RichText::StripTags(text_) : text_; }

void Text::RegisterComponentType() {
    ComponentRegistry::Register<Text>("Text")
        .Field("text", [](Text& label, const nlohmann::json& value) { label.SetText(value.get<std::string>()); })
        .Field("richText", [](Text& label, const nlohmann::json& value) { label.SetRichTextEnabled(value.get<bool>()); });
}

}  // namespace Engine::UI
