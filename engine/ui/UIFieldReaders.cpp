/*
 * Turns a JSON array into a vector, so [1, 2] gives x 1 and y 2.
 */
#include "engine/ui/UIFieldReaders.h"

#include <stdexcept>

namespace Engine::UI {

glm::vec2 ReadVector2(const nlohmann::json& value) {
    // The length is tested before the elements are read.
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
        throw std::invalid_argument("a 2D vector is written as [x, y]");
    }
    return {value[0].get<float>(), value[1].get<float>()};
}

}  // namespace Engine::UI
