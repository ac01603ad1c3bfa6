/*
 * Keeps a picture's type and fill amount and makes both loadable from JSON. Loaded values pass
 * through the same setters as code, so the fill limit holds for both.
 */
#include "engine/ui/Image.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/ComponentRegistry.h"

namespace Engine::UI {

void Image::SetFillAmount(float amount) {
    // NaN needs its own test because std::clamp compares with < and would return it unchanged. So
    // NaN gives 0 and 1.7 gives 1.
    fillAmount_ = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
}

void Image::RegisterComponentType() {
    ComponentRegistry::Register<Image>("Image")
        .Field("type",
               [](Image& image, const nlohmann::json& value) {
                   const std::string name = value.get<std::string>();
                   if (name == "simple") {
                       image.SetType(Type::Simple);
                   } else if (name == "filled") {
                       image.SetType(Type::Filled);
                   } else {
                       throw std::invalid_argument("an image type is \"simple\" or \"filled\", not \"" + name + "\"");
                   }
               })
        .Field("fillAmount", [](Image& image, const nlohmann::json& value) { image.SetFillAmount(value.get<float>()); });
}

}  // namespace Engine::UI
