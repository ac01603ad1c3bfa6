/*
 * Registers a builder under the player template's name; each call of it creates a new player with
 * its components and a child bone for lifting. The object stays inactive until the controller's
 * bone and the detector's mask are set, and is returned active. The builder captures nothing, so
 * it does not depend on the caller's scope.
 */
#include "modules/GameCode.Character/PlayerCharacter.h"

#include <string>

#include "engine/codeloader/ModuleDescriptor.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkObject.h"
#include "engine/physics/SphereCollider.h"
#include "modules/GameCode.Data/DemoRules.h"
#include "src/core/player_interaction/PlayerInteractionController.h"
#include "src/core/player_interaction/PlayerInteractionDetector.h"

namespace GameCode::Character {

void PlayerCharacter::RegisterTemplate(Engine::Net::NetworkManager& manager) {
    manager.RegisterTemplate(std::string(Data::DemoRules::PlayerTemplate()), []() -> Engine::SceneObject& {
        Engine::SceneObject& player = Engine::SceneObject::Create(kObjectName);
        player.SetActive(false);  // fields are set before the components wake
        player.SetLayer(kPlayerLayer);
        player.AddComponent<Engine::Net::NetworkObject>();
        auto& controller = player.AddComponent<PlayerInteractionController>();
        // The detector takes a bit mask, not a layer number: layer 8 becomes 1 << 8 = 256.
        player.AddComponent<PlayerInteractionDetector>().playerLayer = 1 << kPlayerLayer;
        player.AddComponent<Engine::SphereCollider>().SetRadius(kBodyRadius);
        Engine::SceneObject& bone = Engine::SceneObject::Create("LiftBone", &player.GetTransform());
        bone.GetTransform().SetLocalPosition({0.0f, kLiftBoneHeight, 0.0f});
        controller.liftBone = &bone.GetTransform();
        player.SetActive(true);
        return player;
    });
}

}  // namespace GameCode::Character

const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, "GameCode.Character", nullptr, 0};
