// The server's state machine: validation, starting, ending and time-outs.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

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
    SetState(PlayerInteractionState::InitiatingHug, targetObjectId);
    hugRequestSentTime = EngineClock();
    hugOfferPending_ = true;
    DeliverHugOffer();
}

// The offer goes to the target's client as soon as that client observes this player (a player who
// just joined may not yet): until then it waits, within the request's time-out.
void PlayerInteractionController::DeliverHugOffer() {
    if (!hugOfferPending_ || currentState.Value() != PlayerInteractionState::InitiatingHug) return;
    const std::int32_t targetId = partnerObjectId.Value();
    const NetworkObject* target = Manager()->ServerObject(targetId);
    PlayerInteractionController* other = Of(target);
    if (other == nullptr) return;
    const NetworkConnection owner = target->OwnerConnection();
    const std::vector<std::int32_t> observers = GetNetworkObject()->ObserverIds();
    if (!owner.IsValid() || std::find(observers.begin(), observers.end(), owner.ClientId()) == observers.end()) return;
    hugOfferPending_ = false;
    if (SendHugRequestTargetRpc.Send(owner, ObjectId(), targetId)) ++other->openOffers_[ObjectId()];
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
    Manager()->ReportInvalidCall(sender, fmt::format(fmt::runtime(kRefusedCallWarning), ObjectId(), sender.ClientId()));
}

// Runs on the target's controller: the call is owner-only, so the sender owns the target. Only an
// answer to an offer the server made to this player counts; any other is forged (a client
// answering for another player or pulling a third one in) and counts against its sender. An
// answer to a real offer that comes after the initiator gave up or asked someone else is dropped
// quietly: an honest client sends those.
void PlayerInteractionController::OnHugAnswer(std::int32_t initiatorObjectId, std::int32_t targetObjectId, bool accepted,
                                              const NetworkConnection& sender) {
    if (!IsServerInitialized()) {
        LogServerNotActive();
        return;
    }
    const auto offer = openOffers_.find(initiatorObjectId);
    if (targetObjectId != ObjectId() || offer == openOffers_.end()) {
        RefuseCall(sender);
        return;
    }
    if (--offer->second == 0) openOffers_.erase(offer);
    NetworkObject* initiatorObject = Manager()->ServerObject(initiatorObjectId);
    PlayerInteractionController* initiator = Of(initiatorObject);
    if (initiator == nullptr || initiator->currentState.Value() != PlayerInteractionState::InitiatingHug ||
        initiator->partnerObjectId.Value() != ObjectId() || currentState.Value() != PlayerInteractionState::None) {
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
            if (now - hugRequestSentTime >= hugRequestTimeout) {
                SetState(PlayerInteractionState::None, -1);
            } else {
                DeliverHugOffer();
            }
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
