#pragma once
// Relays this component's enabling and disabling to editor-bound calls.
//
//     trigger.onEnabled.Add([] { ShowHint(); }, &hint);
#include "engine/core/Component.h"
#include "engine/core/Event.h"

namespace GameCode::Core {

class VeltoMonoTrigger final : public Engine::Component {
public:
    Engine::Event<> onEnabled;
    Engine::Event<> onDisabled;

    void OnEnable() override { onEnabled.Invoke(); }
    void OnDisable() override { onDisabled.Invoke(); }
};

}  // namespace GameCode::Core
