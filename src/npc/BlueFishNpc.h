#pragma once
// Replays a timeline every ten seconds: each physics step adds its time, and once the sum is
// above ten seconds the timeline plays and the count starts again. Without a timeline it logs
// once and disables itself.
//
//     fish.director = &timeline;
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/timeline/PlayableDirector.h"

namespace GameCode::Npc {

class BlueFishNpc final : public Engine::Component {
public:
    static constexpr float kReplaySeconds = 10.0f;
    /// Logged once, with the object's name, when the timeline to play is missing; the component
    /// then disables itself rather than fail on every later step.
    static constexpr const char* kNoDirectorError = "BlueFishNpc \"{}\": no timeline to play; stopped";

    Engine::Ref<Engine::PlayableDirector> director;
    float aniTime = 0.0f;

    void FixedUpdate() override;

    /// Registers "BlueFishNpc" with "director" (an object path) and "aniTime".
    static void RegisterComponentType();
};

}  // namespace GameCode::Npc
