#pragma once
// A picture on the screen. Enabled or not through the component's enabled flag; a filled image
// shows only the part given by its fill amount (a progress bar).
//
//     auto& bar = object.AddComponent<Engine::UI::Image>();
//     bar.SetType(Engine::UI::Image::Type::Filled);
//     bar.SetFillAmount(0.25f);                // a quarter of the bar
//     background.SetEnabled(false);            // hidden, the object stays active
#include <string>

#include "engine/core/Component.h"

namespace Engine::UI {

class Image : public Component {
public:
    enum class Type { Simple, Filled };

    Type ImageType() const { return type_; }
    void SetType(Type type) { type_ = type; }
    /// 0..1; values outside are limited to that range.
    float FillAmount() const { return fillAmount_; }
    void SetFillAmount(float amount);

    /// Registers "Image" with the fields "type" ("simple" or "filled") and "fillAmount".
    static void RegisterComponentType();

private:
    Type type_ = Type::Simple;
    float fillAmount_ = 1.0f;
};

}  // namespace Engine::UI
