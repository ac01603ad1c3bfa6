#include "src/core/effects/VeltoHitGlowSystem.h"

#include "engine/render/Shader.h"
#include "engine/tasks/TaskWaits.h"
#include "src/core/access/GameCorePublicAccess.h"

namespace GameCode::Core {

void VeltoHitGlowSystem::InitSyncInEditor() {
    hitGlowPropertyId = Engine::Shader::PropertyToID(kGlobalTimeProperty);
    hitGlowTimePropertyId = Engine::Shader::PropertyToID(kHitTimeProperty);
    currentTime = kResetTime;
    Engine::Shader::SetGlobalFloat(hitGlowPropertyId, kResetTime);
}

Engine::Task<void> VeltoHitGlowSystem::InitAsync() {
    InitSyncInEditor();
    co_await Engine::NextFrame();
}

void VeltoHitGlowSystem::ReleaseMemory(bool /*isQuitingPlayMode*/) {
    currentTime = kResetTime;
    Engine::Shader::SetGlobalFloat(hitGlowPropertyId, kResetTime);
}

void VeltoHitGlowSystem::ResetValueInEditor() { Engine::Shader::SetGlobalFloat(kGlobalTimeProperty, kResetTime); }

void VeltoHitGlowSystem::SingletonLateTick(float deltaTime) {
    float t = currentTime + deltaTime;
    if (t >= kClockWrapSeconds) t -= kClockWrapSeconds;
    currentTime = t;
    Engine::Shader::SetGlobalFloat(hitGlowPropertyId, t);
}

void VeltoHitGlowSystem::HitObject(const Engine::Ref<Engine::SceneObject>& target) {
    GameCorePublicAccess::SetMaterialProperty(target, hitGlowTimePropertyId, currentTime);
}

}  // namespace GameCode::Core
