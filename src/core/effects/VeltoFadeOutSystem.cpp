#include "src/core/effects/VeltoFadeOutSystem.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/render/Shader.h"
#include "engine/tasks/TaskWaits.h"

namespace GameCode::Core {

void VeltoFadeOutSystem::InitSyncInEditor() {
    alphaPropertyId = Engine::Shader::PropertyToID(kAlphaProperty);
    instructions.clear();
}

Engine::Task<void> VeltoFadeOutSystem::InitAsync() {
    InitSyncInEditor();
    co_await Engine::NextFrame();
}

void VeltoFadeOutSystem::ReleaseMemory(bool /*isQuitingPlayMode*/) { instructions.clear(); }

void VeltoFadeOutSystem::PushFadeOutRequest(const Engine::Ref<Engine::SceneObject>& targetObject, float delay,
                                            float duration) {
    Engine::SceneObject* object = targetObject.Get();
    VeltoMaterialProperty* target = object == nullptr ? nullptr : object->GetComponent<VeltoMaterialProperty>();
    if (target == nullptr) return;
    instructions.push_back({target, delay, duration, duration});
}

void VeltoFadeOutSystem::ReplaceInstructions(std::span<const FadeOutInstruction> entries) {
    instructions.assign(entries.begin(), entries.end());
}

void VeltoFadeOutSystem::SingletonLateTick(float deltaTime) {
    // One pass that keeps the list's order and closes the gaps of removed entries as it goes,
    // so removing many destroyed targets costs one walk instead of one shift each.
    std::size_t kept = 0;
    std::size_t next = 0;
    auto closeGaps = [&] {
        if (kept == next) return;
        std::move(instructions.begin() + static_cast<std::ptrdiff_t>(next), instructions.end(),
                  instructions.begin() + static_cast<std::ptrdiff_t>(kept));
        instructions.erase(instructions.end() - static_cast<std::ptrdiff_t>(next - kept), instructions.end());
    };
    try {
        while (next < instructions.size()) {
            FadeOutInstruction& entry = instructions[next++];
            VeltoMaterialProperty* target = nullptr;
            if (entry.delay > 0.0f) {
                entry.delay -= deltaTime;
            } else if (!entry.target) {
                continue;  // dropped: its slot is overwritten by a later entry or cut off below
            } else if (entry.fadeOut > 0.0f) {
                entry.fadeOut -= deltaTime;
                target = entry.target.Get();
            }
            const float alpha = target == nullptr ? 0.0f : std::clamp(entry.fadeOut / entry.duration, 0.0f, 1.0f);
            if (kept != next - 1) instructions[kept] = std::move(entry);
            ++kept;
            if (target != nullptr) target->SetValue(alphaPropertyId, alpha);
        }
    } catch (...) {
        closeGaps();
        throw;
    }
    closeGaps();
}

}  // namespace GameCode::Core
