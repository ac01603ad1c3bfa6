// The server's state machine: validation, starting, ending and time-outs.
#include <fmt/format.h>

#include <glm/geometric.hpp>

#include "engine/core/Time.h"
#include "engine/net/NetworkManager.h"
#include "src/core/player_interaction/PlayerInteractionController.h"

namespace GameCode::Character {

using Engine::Net::NetworkConnection;
using Engine::Net::NetworkObject;

float PlayerInteractionController::EngineClock() { return static_cast<float>(Engine::Time::ScaledTime()); }

bool PlayerInteractionController::ValidateInteractionRequest(std::int32_t targetObjectId) const {
    if (!IsServerInitialized()) {
        LogServerNotActive();
        return false;
    }
    const NetworkObject* target = Manager()->ServerObject(targetObjectId);
    if (target == nullptr || !target->OwnerConnection().IsValid()) return false;
    // A player cannot interact with itself.
    if (target == GetNetworkObject()) return false;
    const float distance = glm::distance(GetTransform().Position(), target->GetTransform().Position());
    if (distance > maxInteractionDistance) return false;
    const PlayerInteractionController* other = Of(target);
    if (other == nullptr) return false;
    return currentState.Value() == PlayerInteractionState::None && other->currentState.Value() == PlayerInteractionState::None;
}

void PlayerInteractionController::SetState(PlayerInteractionState state, std::int32_t partnerId) {
    if (!IsServerInitialized()) {
        LogServerNotActive();
        return;
    }
    // The state goes first: clients see it before the partner id (their hooks rely on that).
    currentState.SetValue(state);
    partnerObjectId.SetValue(partnerId);
}

void PlayerInteractionController::OnHugRequest(std::int32_t targetObjectId, const NetworkConnection&) {
    if (!ValidateInteractionRequest(targetObjectId)) return;
    const NetworkObject* target = Manager()->ServerObject(targetObjectId);
    SetState(PlayerInteractionState::InitiatingHug, targetObjectId);
    hugRequestSentTime = EngineClock();
    SendHugRequestTargetRpc.Send(target->OwnerConnection(), ObjectId(), targetObjectId);
}

void PlayerInteractionController::OnLiftRequest(std::int32_t targetObjectId, const NetworkConnection&) {
    if (!ValidateInteractionRequest(targetObjectId)) return;
    PlayerInteractionController* lifted = Of(Manager()->ServerObject(targetObjectId));
    if (lifted == nullptr) return;
    SetState(PlayerInteractionState::Lifting, targetObjectId);
    lifted->SetState(PlayerInteractionState::BeingLifted, ObjectId());
    StartLiftAnimationObserversRpc.Send(ObjectId(), targetObjectId);
}

void PlayerInteractionController::RefuseCall(const NetworkConnection& sender) const {
    Engine::Log::Warning(fmt::format(fmt::runtime(kRefusedCallWarning), ObjectId(), sender.ClientId()));
}

// Runs on the target's controller: the call is owner-only, so the sender owns the target. The
// answer must name this object as the target, and the initiator must be asking this very player,
// so that no client answers for another player or pulls a third one in.
void PlayerInteractionController::OnHugAnswer(std::int32_t initiatorObjectId, std::int32_t targetObjectId, bool accepted,
                                              const NetworkConnection& sender) {
    if (!IsServerInitialized()) {
        LogServerNotActive();
        return;
    }
    NetworkObject* initiatorObject = Manager()->ServerObject(initiatorObjectId);
    PlayerInteractionController* initiator = Of(initiatorObject);
    if (initiator == nullptr) return;
    if (initiator->currentState.Value() != PlayerInteractionState::InitiatingHug) return;
    if (targetObjectId != ObjectId() || initiator->partnerObjectId.Value() != ObjectId() ||
        currentState.Value() != PlayerInteractionState::None || initiator == this) {
        RefuseCall(sender);
        return;
    }
    if (!accepted) {
        initiator->SetState(PlayerInteractionState::None, -1);
        SendHugRejectedTargetRpc.Send(initiatorObject->OwnerConnection());
        return;
    }
    initiator->SetState(PlayerInteractionState::Hugging, ObjectId());
    SetState(PlayerInteractionState::BeingHugged, initiatorObjectId);
    const float now = EngineClock();
    initiator->interactionStartTime = now;
    interactionStartTime = now;
    StartHugAnimationObserversRpc.Send(initiatorObjectId, ObjectId());
}

void PlayerInteractionController::EndInteractionServer() {
    if (!IsServerInitialized()) {
        LogServerNotActive();
        return;
    }
    if (currentState.Value() == PlayerInteractionState::None) return;
    // The partner is reset only while it is partnered with this player: an initiator's target
    // may have gone into another interaction meanwhile, which this end must not break.
    const std::int32_t partner = partnerObjectId.Value();
    if (partner != -1) {
        PlayerInteractionController* other = Of(Manager()->ServerObject(partner));
        if (other != nullptr && other != this && other->partnerObjectId.Value() == ObjectId()) {
            other->SetState(PlayerInteractionState::None, -1);
        }
    }
    SetState(PlayerInteractionState::None, -1);
}

void PlayerInteractionController::ServerTimeOuts() {
    if (!IsServerInitialized()) return;
    const float now = EngineClock();
    switch (currentState.Value()) {
        case PlayerInteractionState::InitiatingHug:
            if (now - hugRequestSentTime >= hugRequestTimeout) SetState(PlayerInteractionState::None, -1);
            break;
        case PlayerInteractionState::Hugging:
            if (now - interactionStartTime >= hugDuration) EndInteractionServer();
            break;
        default: break;
    }
}

// A player that leaves (despawned, or its connection closed) ends its interaction, so its partner
// is not left locked in it.
void PlayerInteractionController::OnStopServer() {
    if (IsServerInitialized() && currentState.Value() != PlayerInteractionState::None) EndInteractionServer();
}

}  // namespace GameCode::Character
