#include "src/core/camera/CameraBrainTicker.h"

#include "engine/core/ComponentRegistry.h"

namespace GameCode::Character {
namespace {

const bool kRegistered = [] {
    Engine::ComponentRegistry::Register<CameraBrainTicker>("CameraBrainTicker");
    return true;
}();

}  // namespace

Engine::Ref<CameraBrainTicker> CameraBrainTicker::Instance;

void CameraBrainTicker::Tick() {
    if (Engine::CameraBrain* live = brain.Get()) live->ManualUpdate();
}

void CameraBrainTicker::Awake() {
    Instance = this;
    // Set in the editor on the camera's object; a data scene leaves it to the brain beside it.
    if (brain.IsEmpty()) brain = GetComponent<Engine::CameraBrain>();
}

// Any ticker going away clears the instance, also one that was not current.
void CameraBrainTicker::OnDestroy() { Instance.Reset(); }

}  // namespace GameCode::Character
