// The local checks before a request is sent. They only spare needless requests and tell the
// player why; the server decides on its own.
#include "src/core/player_interaction/PlayerInteractionController.h"

namespace GameCode::Character {

bool PlayerInteractionController::InteractionCheck(Engine::Net::NetworkObject* targetPlayer) const {
    if (IsInInteraction()) return Toast(kToastSelfBusy), false;
    if (IsDancing) return Toast(kToastCannotInteract), false;
    if (GetTransform().LocalScale().x > kSelfCastingScale) return Toast(kToastSelfCasting), false;
    if (const IBridge* bridge = Bridge(); bridge != nullptr && bridge->IsRiding()) return Toast(kToastSelfRiding), false;
    if (targetPlayer == nullptr) return false;
    const PlayerInteractionController* target = Of(targetPlayer);
    if (target == nullptr) return true;
    if (target->IsInInteraction()) return Toast(kToastTargetBusy), false;
    if (target->IsDancing) return Toast(kToastCannotInteract), false;
    if (target->GetTransform().LocalScale().x > kTargetCastingScale) return Toast(kToastTargetCasting), false;
    const IBridge* bridge = target->Bridge();
    if (bridge == nullptr) return true;
    if (bridge->IsRiding()) return Toast(kToastTargetRiding), false;
    if (!bridge->GetPlayerFinishTutorial()) return Toast(kToastCannotInteract), false;
    return true;
}

}  // namespace GameCode::Character
