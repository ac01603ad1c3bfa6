#pragma once
// Keeps the global shader clock "_HitGlowGlobalTime" running (seconds, wrapping back by
// kClockWrapSeconds) and, on a hit, stamps the clock's value into the object's "_HitGlowTime",
// so the shader lights the object up for a while after the hit. Client only; reached through
// GameCorePublicAccess::PlayHitGlowEffect.
//
//     co_await VeltoHitGlowSystem::Warmup();
//     VeltoHitGlowSystem* glow = nullptr;
//     if (VeltoHitGlowSystem::TryGetSingleton(glow)) glow->HitObject(enemy);
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/Task.h"
#include "src/packages/singleton/VeltoSingleton.h"

namespace GameCode::Core {

class VeltoHitGlowSystem final : public VorirUvazu::Singleton::VeltoSingleton<VeltoHitGlowSystem> {
public:
    static constexpr const char* kGlobalTimeProperty = "_HitGlowGlobalTime";
    static constexpr const char* kHitTimeProperty = "_HitGlowTime";
    /// The clock goes back by this much when it reaches it (25 hours, in seconds).
    static constexpr float kClockWrapSeconds = 90000.0f;
    /// The clock's value while reset.
    static constexpr float kResetTime = -1.0f;

    bool IsClientOnly() const override { return true; }

    /// Stamps the clock's current value into the object's "_HitGlowTime"; an object without a
    /// VeltoMaterialProperty is ignored.
    void HitObject(const Engine::Ref<Engine::SceneObject>& target);
    /// Sets the global clock to -1 by name; needs no instance.
    static void ResetValueInEditor();
    float CurrentTime() const { return currentTime; }

    /// Public so that tests and benchmarks can drive a tick without a frame.
    void SingletonLateTick(float deltaTime) override;

protected:
    void InitSyncInEditor() override;
    Engine::Task<void> InitAsync() override;
    void ReleaseMemory(bool isQuitingPlayMode) override;

private:
    int hitGlowPropertyId = 0;
    int hitGlowTimePropertyId = 0;
    float currentTime = kResetTime;
};

}  // namespace GameCode::Core
