/*
 * Counts physics time up to the replay limit, plays the timeline and counts again from zero. The
 * registration resolves the timeline while a copy is built, so the step only has to read the
 * stored reference.
 */
#include "src/npc/BlueFishNpc.h"

#include <fmt/format.h>

#include "engine/assets/InstantiationContext.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace GameCode::Npc {

void BlueFishNpc::FixedUpdate() {
    aniTime += Engine::Time::FixedDeltaTime();
    // The comparison is strict, so a sum of exactly 10 still waits for one more step.
    if (aniTime <= kReplaySeconds) return;
    Engine::PlayableDirector* timeline = director.Get();
    if (timeline == nullptr) {
        Engine::Log::Error(fmt::format(fmt::runtime(kNoDirectorError), Owner().Name()));
        // aniTime keeps its value here, so if the component is enabled again, the very next step
        // looks for the timeline at once.
        SetEnabled(false);
        return;
    }
    timeline->Play();
    aniTime = 0.0f;
}

void BlueFishNpc::RegisterComponentType() {
    Engine::ComponentRegistry::Register<BlueFishNpc>("BlueFishNpc")
        .Field("aniTime", &BlueFishNpc::aniTime)
        .Field("director", [](BlueFishNpc& fish, const nlohmann::json& path) {
            // A null path leaves director as it was; a path that names nothing usable throws below
            // instead.
            if (path.is_null()) return;
            const Engine::InstantiationContext* context = Engine::InstantiationContext::Current();
            if (context == nullptr) throw std::invalid_argument("object paths are read only while a copy is built");
            Engine::SceneObject* object = context->FindObject(path.get<std::string>());
            auto* found = object != nullptr ? object->GetComponent<Engine::PlayableDirector>() : nullptr;
            if (found == nullptr) throw std::invalid_argument("no timeline at \"" + path.get<std::string>() + "\"");
            fish.director = found;
        });
}

}  // namespace GameCode::Npc
