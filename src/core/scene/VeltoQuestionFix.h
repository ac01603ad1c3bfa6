#pragma once
// Keeps a question's trigger at a fixed offset from the mean pose of its answer objects: the
// offset is cached at layout time and restored whenever the component is enabled.
//
//     fix.CacheOffset();   // at layout time, with the trigger where it belongs
//     ...                  // answers move
//     fix.SetEnabled(true); // the trigger follows them
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace GameCode::Core {

class VeltoQuestionFix final : public Engine::Component {
public:
    std::vector<Engine::Ref<Engine::Transform>> answers;
    Engine::Ref<Engine::Transform> botTrigger;
    glm::vec3 offsetPosition{0.0f};
    glm::quat offsetRotation{1.0f, 0.0f, 0.0f, 0.0f};

    void OnEnable() override;
    /// Stores the trigger's present pose relative to the answers location.
    void CacheOffset();
    /// The mean position of the answers and their rotations blended; this object's pose without answers.
    std::pair<glm::vec3, glm::quat> AnswersLocation() const;
};

}  // namespace GameCode::Core
