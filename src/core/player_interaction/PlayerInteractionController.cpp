#include "src/core/player_interaction/PlayerInteractionController.h"

#include <fmt/format.h>

#include "engine/core/Time.h"
#include "engine/net/NetworkManager.h"
#include "src/core/player_interaction/InputLockerSystem.h"
#include "src/core/player_interaction/PlayerInteractionDetector.h"

namespace GameCode::Character {

using Engine::Net::NetworkConnection;
using Engine::Net::NetworkObject;
using State = PlayerInteractionState;

std::string_view ToString(PlayerInteractionState state) {
    switch (state) {
        case State::None: return "None";
        case State::InitiatingHug: return "InitiatingHug";
        case State::Hugging: return "Hugging";
        case State::BeingHugged: return "BeingHugged";
        case State::Lifting: return "Lifting";
        case State::BeingLifted: return "BeingLifted";
    }
    // Reached only by a value outside the listed enumerators, so logging such a value still yields
    // text.
    return "Unknown";
}

namespace {
const char* BoolText(bool value) { return value ? "True" : "False"; }
}  // namespace

PlayerInteractionController* PlayerInteractionController::Of(const NetworkObject* object) {
    if (object == nullptr) return nullptr;
    return object->Owner().GetComponentInChildren<PlayerInteractionController>(true);
}

// Both queries ask the process-wide locker system, not this player's state. Each controller in the
// process therefore gives the same answer, and lockers taken by unrelated code count as well.
bool PlayerInteractionController::IsInputBlocked() const { return InputLockerSystem::Instance().IsFullyLocked(); }
bool PlayerInteractionController::IsMovementBlocked() const { return InputLockerSystem::Instance().IsInputLocked(); }

PlayerInteractionController::IBridge* PlayerInteractionController::Bridge() const {
    // The raw interface pointer cannot tell that its component was destroyed, so it is handed out
    // only while the reference to that component is still live. Callers should fetch it again
    // instead of storing it.
    return animatorBridge_ ? animatorBridgeInterface_ : nullptr;
}

void PlayerInteractionController::LogPair(std::string_view format, std::int32_t a, std::int32_t b) {
    Engine::Log::Info(fmt::format(fmt::runtime(format), a, b));
}

void PlayerInteractionController::Awake() {
    // Cleared first so that a missing carrier, or one without a bridge, leaves both fields empty.
    // The two are set together below, and the first component that implements IBridge wins.
    animatorBridge_.Reset();
    animatorBridgeInterface_ = nullptr;
    if (!animatorBridgeObject) return;
    Engine::SceneObject& carrier = *animatorBridgeObject;
    for (std::size_t i = 0; i < carrier.ComponentCount(); ++i) {
        if (auto* bridge = dynamic_cast<IBridge*>(&carrier.ComponentAt(i))) {
            animatorBridge_ = &carrier.ComponentAt(i);
            animatorBridgeInterface_ = bridge;
            return;
        }
    }
}

void PlayerInteractionController::Update() {
    if (IsServerStarted()) {
        ServerTimeOuts();
    } else {
        // There is no floor at zero, so a finished cool-down reads as negative: 0.1 left and a
        // frame of 0.25 s give -0.15. A host takes the other branch and does not count down here.
        magicCoolDown -= Engine::Time::DeltaTime();
    }
}

// ---------------------------------------------------------------- requests

void PlayerInteractionController::Toast(std::string_view text) const { sendToast.Invoke(std::string(text)); }

void PlayerInteractionController::RequestInteraction(bool hug) {
    if (!IsOwner()) return;
    if (!detector) detector = Owner().GetComponent<PlayerInteractionDetector>();
    NetworkObject* target = detector ? detector->GetNearestInteractablePlayer() : nullptr;
    // InteractionCheck also returns false for a null target, which is what allows target to be
    // dereferenced for the send below. A target without a controller passes this check, but the
    // server's validation drops it.
    if (!InteractionCheck(target)) return;
    if (const PlayerInteractionController* other = Of(target); other != nullptr) {
        // Tested here and not in InteractionCheck because the message depends on whether a hug or
        // a lift was asked for.
        if (const IBridge* bridge = other->Bridge(); bridge != nullptr && bridge->GetIsInQuestionState()) {
            Toast(hug ? kToastHugBusy : kToastCannotLift);
            return;
        }
    }
    (hug ? RequestHugServerRpc : RequestLiftServerRpc).Send(target->ObjectId());
}

// The lifter's way out; RequestReleaseFromLift is the lifted player's. Both send the same call,
// and the server then resets both partners, so either side can end the lift.
void PlayerInteractionController::ReleaseLiftedPlayer() {
    if (IsOwner() && currentState.Value() == State::Lifting) EndInteractionServerRpc.Send();
}
void PlayerInteractionController::RequestReleaseFromLift() {
    if (IsOwner() && currentState.Value() == State::BeingLifted) EndInteractionServerRpc.Send();
}
void PlayerInteractionController::CancelInteraction() {
    if (IsOwner() && IsInInteraction()) EndInteractionServerRpc.Send();
}
// Unlike the calls above, this tests neither ownership nor state before sending. On the server,
// EndInteractionServer returns without effect when the state is None.
void PlayerInteractionController::RequestEndInteraction() { EndInteractionServerRpc.Send(); }

bool PlayerInteractionController::PartnerAlive() const { return static_cast<bool>(partnerNetworkObject); }

void PlayerInteractionController::UpdateAfterIK(float deltaTime) {
    if (!PartnerAlive() && IsInInteraction()) {
        // The partner left: ask the server to end this side too (each frame until it has), and
        // tell the player once.
        if (IsOwner()) {
            EndInteractionServerRpc.Send();
            if (!std::exchange(partnerLeftToastShown_, true)) Toast(kToastPartnerLeft);
        }
        return;
    }
    if (currentState.Value() == State::BeingLifted && _lifterTransform) {
        onLiftedIK.Invoke(_lifterBoneTransform.Get(), deltaTime);
    }
}

// ---------------------------------------------------------------- client reactions

// The target's client answers a hug offer at once, from its own first player object.
void PlayerInteractionController::OnHugOffered(std::int32_t initiatorObjectId, std::int32_t) {
    // This runs on the initiator's object, because the offer was sent through that controller. The
    // answer must leave through the local player's own controller, since the server compares the
    // target id with the object that received the call. If no controller is found, no answer goes
    // out and the offer ends by hugRequestTimeout, 5 seconds by default.
    NetworkObject* own = LocalConnection().FirstObject();
    PlayerInteractionController* mine = Of(own);
    if (mine == nullptr) return;
    mine->RespondToHugRequestServerRpc.Send(initiatorObjectId, mine->ObjectId(), true);
}

void PlayerInteractionController::OnStartClient() {
    currentState.OnChange.Add([this](State was, State now, bool asServer) { OnStateChanged(was, now, asServer); }, this);
    partnerObjectId.OnChange.Add(
        [this](std::int32_t was, std::int32_t now, bool asServer) { OnPartnerChanged(was, now, asServer); }, this);
    // A client that joins during an interaction may get the partner first: it could not resolve
    // this player then. Partners name each other, so the partner is found through this one's id.
    Engine::Net::NetworkManager* manager = Manager();
    if (manager == nullptr || partnerObjectId.Value() == -1) return;
    PlayerInteractionController* partner = Of(manager->ClientObject(partnerObjectId.Value()));
    if (partner != nullptr && partner != this && partner->partnerObjectId.Value() == ObjectId() &&
        !partner->partnerNetworkObject) {
        partner->OnPartnerObjectArrived();
    }
}

void PlayerInteractionController::OnPartnerObjectArrived() {
    ResolvePartner();
    if (currentState.Value() == State::BeingLifted) AttachToLifter();
}

void PlayerInteractionController::OnStopClient() {
    currentState.OnChange.Remove(this);
    partnerObjectId.OnChange.Remove(this);
    // A copy that goes (despawned, or its client stopped) gives its input back.
    DisposeLocker();
}

void PlayerInteractionController::DisposeLocker() {
    // The member is emptied before Dispose runs, so code reached from Dispose that comes back here
    // finds nothing to dispose a second time.
    if (_currentInteractionLocker) std::exchange(_currentInteractionLocker, nullptr)->Dispose();
}

void PlayerInteractionController::OnStateChanged(State oldState, State newState, bool asServer) {
    Engine::Log::Info(fmt::format(fmt::runtime(kStateChangedLine), ToString(oldState), ToString(newState),
                                  BoolText(asServer), BoolText(IsOwner()), ObjectId()));
    if (characterSqueeze) characterSqueeze->SetActive(newState != State::BeingLifted);
    if (asServer) return;
    partnerLeftToastShown_ = false;
    if (IsOwner()) {
        UpdateLockers(oldState, newState);
        PlayOwnerAnimations(oldState, newState);
        onPlayerStateChanged.Invoke(newState);
    }
    if (newState == State::BeingLifted && partnerObjectId.Value() != -1) {
        AttachToLifter();
        if (liftBone) _lastLiftedRotation = liftBone->Rotation();
    }
    if (oldState == State::BeingLifted && newState == State::None) {
        if (_lifterTransform) {
            const glm::vec3 at = _lifterTransform->Position();
            Engine::Log::Info(fmt::format(fmt::runtime(kReleasingLine), fmt::format("({:.2f}, {:.2f}, {:.2f})", at.x, at.y, at.z)));
        }
        if (!IsOwner()) onDelayLifted.Invoke(kDelayLiftedSeconds, kDelayLiftedSeconds);
        ReleaseFromLifter();
    }
}

// Which hook attaches a lifted player: the server writes the state before the partner id, and a
// client applies one change message value by value with each hook right after its own value. So
// during play the state hook still sees the old partner (-1) and the partner hook attaches; on a
// host the partner hook's first run (asServer) attaches. For an object that arrives already lifted
// both values are applied before the hooks run, so the state hook attaches; a lifter that arrives
// after it attaches it then. attachedLifterId_ and controllerDisabledFor_ make the other hook see
// that the attaching is done.
void PlayerInteractionController::OnPartnerChanged(std::int32_t, std::int32_t newValue, bool asServer) {
    ResolvePartner();
    if (beHuggedPending_ && !asServer && newValue != -1 && currentState.Value() == State::BeingHugged) {
        beHuggedPending_ = false;
        if (IBridge* bridge = Bridge(); bridge != nullptr && IsOwner()) PlayBeHugged(*bridge);
    }
    if (newValue != -1 && currentState.Value() == State::BeingLifted) {
        AttachToLifter();
    } else if (currentState.Value() == State::None) {
        ReleaseFromLifter();
    }
}

void PlayerInteractionController::PlayBeHugged(IBridge& bridge) {
    NetworkObject* partner = Manager() != nullptr ? Manager()->ClientObject(partnerObjectId.Value()) : nullptr;
    _hugPartnerTransform = partner != nullptr ? &partner->GetTransform() : nullptr;
    // The transform is null when there is no manager or the partner is not found, so bridge
    // implementations have to accept null.
    bridge.PlayBeHugged(_hugPartnerTransform.Get());
}

void PlayerInteractionController::ResolvePartner() {
    NetworkObject* found = nullptr;
    if (Engine::Net::NetworkManager* manager = Manager(); manager != nullptr) found = manager->ClientObject(partnerObjectId.Value());
    partnerNetworkObject = found;
}

// The controller goes off whether or not the lifter is here yet: a lifted player never walks.
void PlayerInteractionController::AttachToLifter() {
    const std::int32_t lifter = partnerObjectId.Value();
    if (attachedLifterId_ != lifter) {
        if (!partnerNetworkObject || partnerNetworkObject->ObjectId() != lifter) ResolvePartner();
        if (partnerNetworkObject) {
            CacheLifterTransform();
            if (_lifterTransform) attachedLifterId_ = lifter;
        }
    }
    if (controllerDisabledFor_ != lifter) {
        controllerDisabledFor_ = lifter;
        onControllerEnabled.Invoke(false);
    }
}

void PlayerInteractionController::CacheLifterTransform() {
    if (!(IsClientStarted() || IsServerStarted()) || !partnerNetworkObject) return;
    Engine::Transform& root = partnerNetworkObject->GetTransform();
    const PlayerInteractionController* lifter = Of(partnerNetworkObject.Get());
    _lifterBoneTransform = lifter != nullptr && lifter->liftBone ? lifter->liftBone.Get() : &root;
    _lifterTransform = &root;
    // Listeners get the root with the fixed offset, while the bone is kept for onLiftedIK. The
    // quaternion takes w first, so this one is the identity.
    onLifterTransform.Invoke(_lifterTransform.Get(), kLiftedOffset, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

void PlayerInteractionController::ReleaseFromLifter() {
    attachedLifterId_ = -1;
    controllerDisabledFor_ = -1;
    _lifterTransform.Reset();
    _lifterBoneTransform.Reset();
    onLifterTransform.Invoke(nullptr, glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    onControllerEnabled.Invoke(true);
}

void PlayerInteractionController::UpdateLockers(State oldState, State newState) {
    // The old locker goes before a new one is taken, so one member is enough. From InitiatingHug
    // to Hugging, "initiating_hug" is disposed and "hugging" created within this call. Lifting,
    // BeingHugged and None take no locker.
    if (oldState != State::None) DisposeLocker();
    auto& lockers = InputLockerSystem::Instance();
    switch (newState) {
        case State::BeingLifted: _currentInteractionLocker = lockers.CreateMovementOnlyLocker("being_lifted"); break;
        case State::Hugging: _currentInteractionLocker = lockers.CreateLocker("hugging"); break;
        case State::InitiatingHug: _currentInteractionLocker = lockers.CreateLocker("initiating_hug"); break;
        default: break;
    }
}

void PlayerInteractionController::PlayOwnerAnimations(State oldState, State newState) {
    IBridge* bridge = Bridge();
    if (bridge == nullptr) return;
    if (newState == State::BeingLifted) {
        bridge->PlayLifted();
    } else if (newState == State::Lifting) {
        bridge->PlayLifting();
    } else if (oldState == State::BeingLifted) {
        // Replaces the rotation saved at attach time with the lifter's current one while the
        // lifter still exists.
        if (_lifterTransform) _lastLiftedRotation = _lifterTransform->Rotation();
        bridge->PlayStopLifted(_lastLiftedRotation);
    } else if (oldState == State::Lifting) {
        bridge->PlayStopLifting();
    }
    // Drops a postponed hug start left over from an earlier state, so that a later partner id
    // cannot trigger it. The branch below sets it again if needed.
    beHuggedPending_ = false;
    if (newState == State::BeingHugged) {
        // The partner id comes after the state: until it is here, who hugs is not known yet.
        if (partnerObjectId.Value() == -1) {
            beHuggedPending_ = true;
        } else {
            PlayBeHugged(*bridge);
        }
    } else if (newState == State::Hugging) {
        bridge->PlayHug();
    }
    // Requires that a hug was under way: an offer that is refused or times out goes from
    // InitiatingHug to None and plays no stop animation.
    if ((oldState == State::Hugging || oldState == State::BeingHugged) && newState == State::None) bridge->PlayStopHugging();
}

}  // namespace GameCode::Character
