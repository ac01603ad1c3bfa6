#pragma once
// Fades objects out: after a delay it lowers the material property "_Alpha" of the object's
// VeltoMaterialProperty from 1 to 0 over a duration, once per late tick. A finished entry stays
// (the object keeps alpha 0) until its target is found destroyed. Client only; reached through
// GameCorePublicAccess::PlayFadeOutEffect.
//
//     co_await VeltoFadeOutSystem::Warmup();
//     VeltoFadeOutSystem* fade = nullptr;
//     if (VeltoFadeOutSystem::TryGetSingleton(fade)) fade->PushFadeOutRequest(enemy, 0.5f, 1.0f);
#include <span>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/Task.h"
#include "src/core/effects/VeltoMaterialProperty.h"
#include "src/packages/singleton/VeltoSingleton.h"

namespace GameCode::Core {

class VeltoFadeOutSystem final : public VorirUvazu::Singleton::VeltoSingleton<VeltoFadeOutSystem> {
public:
    static constexpr const char* kAlphaProperty = "_Alpha";

    struct FadeOutInstruction {
        Engine::Ref<VeltoMaterialProperty> target;
        /// Seconds still to wait.
        float delay = 0.0f;
        /// Seconds of fading still to go.
        float fadeOut = 0.0f;
        /// Total fading time, seconds.
        float duration = 0.0f;
    };

    bool IsClientOnly() const override { return true; }

    /// Appends a fade of the object's VeltoMaterialProperty; an object without one is ignored.
    void PushFadeOutRequest(const Engine::Ref<Engine::SceneObject>& targetObject, float delay, float duration);
    /// The entries in request order.
    const std::vector<FadeOutInstruction>& Instructions() const { return instructions; }
    /// Replaces the entries in place (keeping the list's room), for benchmarks that replay a tick.
    void ReplaceInstructions(std::span<const FadeOutInstruction> entries);

    /// Public so that the core module's benchmark can drive a tick without a frame.
    void SingletonLateTick(float deltaTime) override;

protected:
    void InitSyncInEditor() override;
    Engine::Task<void> InitAsync() override;
    void ReleaseMemory(bool isQuitingPlayMode) override;

private:
    int alphaPropertyId = 0;
    std::vector<FadeOutInstruction> instructions;
};

}  // namespace GameCode::Core
