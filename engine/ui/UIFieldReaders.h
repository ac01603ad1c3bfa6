#pragma once
// Internal: readers of serialized user-interface fields shared by the component registrations.
//
//     glm::vec2 at = Engine::UI::ReadVector2(nlohmann::json::array({1, 2}));   // throws on other shapes
#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

namespace Engine::UI {

/// [x, y]; anything else throws std::invalid_argument.
glm::vec2 ReadVector2(const nlohmann::json& value);

}  // namespace Engine::UI
