// The material, hit-glow and fade-out forwards of the access point.
#include "src/core/access/GameCorePublicAccess.h"
#include "src/core/effects/VeltoFadeOutSystem.h"
#include "src/core/effects/VeltoHitGlowSystem.h"
#include "src/core/effects/VeltoMaterialProperty.h"

namespace GameCode::Core {
namespace {

VeltoMaterialProperty* PropertyOn(const Engine::Ref<Engine::SceneObject>& target) {
    Engine::SceneObject* object = target.Get();
    return object == nullptr ? nullptr : object->GetComponent<VeltoMaterialProperty>();
}

template <typename Key, typename Value>
void Forward(const Engine::Ref<Engine::SceneObject>& target, Key key, const Value& value) {
    if (VeltoMaterialProperty* property = PropertyOn(target)) property->SetValue(key, value);
}

}  // namespace

void GameCorePublicAccess::SetMaterialProperty(const Engine::Ref<Engine::SceneObject>& target,
                                               std::string_view propertyName, float value) {
    Forward(target, propertyName, value);
}
void GameCorePublicAccess::SetMaterialProperty(const Engine::Ref<Engine::SceneObject>& target, int propertyId,
                                               float value) {
    Forward(target, propertyId, value);
}
void GameCorePublicAccess::SetMaterialProperty(const Engine::Ref<Engine::SceneObject>& target,
                                               std::string_view propertyName, const glm::vec4& value) {
    Forward(target, propertyName, value);
}
void GameCorePublicAccess::SetMaterialProperty(const Engine::Ref<Engine::SceneObject>& target, int propertyId,
                                               const glm::vec4& value) {
    Forward(target, propertyId, value);
}
void GameCorePublicAccess::SetMaterialProperty(const Engine::Ref<Engine::SceneObject>& target,
                                               std::string_view propertyName, const Engine::Color& value) {
    Forward(target, propertyName, value);
}
void GameCorePublicAccess::SetMaterialProperty(const Engine::Ref<Engine::SceneObject>& target, int propertyId,
                                               const Engine::Color& value) {
    Forward(target, propertyId, value);
}

void GameCorePublicAccess::PlayHitGlowEffect(const Engine::Ref<Engine::SceneObject>& target) {
    VeltoHitGlowSystem* glow = nullptr;
    if (VeltoHitGlowSystem::TryGetSingleton(glow)) glow->HitObject(target);
}

void GameCorePublicAccess::PlayFadeOutEffect(const Engine::Ref<Engine::SceneObject>& target, float delay,
                                             float duration) {
    VeltoFadeOutSystem* fade = nullptr;
    if (VeltoFadeOutSystem::TryGetSingleton(fade)) fade->PushFadeOutRequest(target, delay, duration);
}

}  // namespace GameCode::Core
