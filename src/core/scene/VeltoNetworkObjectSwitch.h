#pragma once
// Shows the objects of one role when it starts: on the dedicated server the server objects, on
// a client the client objects; the others are deactivated. Missing entries are skipped.
//
//     toggle.serverObjects = {spawner};
//     toggle.clientObjects = {hud, ambience};
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace GameCode::Core {

class VeltoNetworkObjectSwitch final : public Engine::Component {
public:
    std::vector<Engine::Ref<Engine::SceneObject>> serverObjects;
    std::vector<Engine::Ref<Engine::SceneObject>> clientObjects;

    void Start() override;
};

}  // namespace GameCode::Core
