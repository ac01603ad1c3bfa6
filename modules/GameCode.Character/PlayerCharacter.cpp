#include "modules/GameCode.Character/PlayerCharacter.h"

#include <string>

#include "engine/codeloader/ModuleDescriptor.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkObject.h"
#include "modules/GameCode.Data/DemoRules.h"

namespace GameCode::Character {

void PlayerCharacter::RegisterTemplate(Engine::Net::NetworkManager& manager) {
    manager.RegisterTemplate(std::string(Data::DemoRules::PlayerTemplate()), []() -> Engine::SceneObject& {
        Engine::SceneObject& player = Engine::SceneObject::Create(kObjectName);
        player.AddComponent<Engine::Net::NetworkObject>();
        return player;
    });
}

}  // namespace GameCode::Character

const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, "GameCode.Character", nullptr, 0};
