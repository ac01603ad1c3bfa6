/*
 * Computes one reference pose from the answers and converts the trigger's pose to and from it.
 * CacheOffset divides that pose out and OnEnable multiplies it back in, so the two must stay exact
 * inverses.
 */
#include "src/core/scene/VeltoQuestionFix.h"

namespace GameCode::Core {

std::pair<glm::vec3, glm::quat> VeltoQuestionFix::AnswersLocation() const {
    if (answers.empty()) return {GetTransform().Position(), GetTransform().Rotation()};
    const float n = static_cast<float>(answers.size());
    glm::vec3 sum(0.0f);
    glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    for (const auto& answer : answers) {
        // A destroyed answer throws here, as reading a missing reference does.
        const Engine::Transform& t = *answer;
        sum += t.Position();
        // Adds 1/n of each answer's turn: two answers both at 90 degrees about y give 45 + 45 =
        // 90. With differing axes the product depends on list order, so reordering answers calls
        // for a new CacheOffset.
        rotation = rotation * glm::slerp(identity, t.Rotation(), 1.0f / n);
    }
    return {sum / n, rotation};
}

void VeltoQuestionFix::OnEnable() {
    const auto [position, rotation] = AnswersLocation();
    botTrigger->SetPositionAndRotation(position + rotation * offsetPosition, rotation * offsetRotation);
}

void VeltoQuestionFix::CacheOffset() {
    const auto [position, rotation] = AnswersLocation();
    const glm::quat inverse = glm::inverse(rotation);
    offsetPosition = inverse * (botTrigger->Position() - position);
    offsetRotation = inverse * botTrigger->Rotation();
}

}  // namespace GameCode::Core
