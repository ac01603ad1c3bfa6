#pragma once
// Lets two players hug (for a limited time) or one lift the other (until either ends it). The
// server alone decides: clients ask through server calls, the server validates, writes the state
// and the partner's object id, times hugs out and ends interactions. Every client copy reacts to
// the synchronised state: the owner's copy takes input lockers, plays animations through the
// character bridge and raises onPlayerStateChanged; every copy attaches a lifted player to its
// lifter through the lifter events.
//
//     auto& controller = *player.GetComponent<PlayerInteractionController>();
//     controller.sendToast.Subscribe([](const std::string& text) { ShowToast(text); });
//     controller.RequestHugInteraction();     // owner's copy: nearest player in front
//     if (controller.IsMovementBlocked()) return;
//     controller.CancelInteraction();
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Event.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/RemoteCall.h"
#include "engine/net/SyncVar.h"
#include "src/core/player_interaction/IInputLocker.h"
#include "src/core/player_interaction/PlayerInteractionState.h"

namespace GameCode::Character {

class PlayerInteractionDetector;

class PlayerInteractionController : public Engine::Net::NetworkBehaviour {
public:
    /// What the controller asks of the downloaded character code, which implements it on a
    /// component of the object that animatorBridgeObject names.
    class IBridge {
    public:
        virtual ~IBridge() = default;
        virtual void PlayLifting() = 0;
        virtual void PlayLifted() = 0;
        virtual void PlayStopLifting() = 0;
        virtual void PlayStopLifted(const glm::quat& lifterRotation) = 0;
        virtual void PlayHug() = 0;
        virtual void PlayBeHugged(Engine::Transform* partnerTransform) = 0;
        virtual void PlayStopHugging() = 0;
        virtual void SetRidingIkOffset(const glm::vec3& position, const glm::quat& rotation) = 0;
        virtual bool IsRiding() const = 0;
        virtual void SetPlayerFinishTutorial(bool finished) = 0;
        virtual bool GetPlayerFinishTutorial() const = 0;
        virtual bool GetIsInQuestionState() const = 0;
    };

    static constexpr std::string_view kStateChangedLine =
        "[PlayerInteraction] State changed: {0} → {1} (IsServer: {2}, IsOwner: {3}, ObjectId: {4})";
    static constexpr std::string_view kReleasingLine = "[PlayerInteraction] Releasing at position: {0}";
    static constexpr std::string_view kRejectedLine = "[PlayerInteraction] Your hug request was rejected";
    static constexpr std::string_view kHugAnimationLine = "[PlayerInteraction] Play hug animation for {0} and {1}";
    static constexpr std::string_view kLiftAnimationLine = "[PlayerInteraction] Play lift animation for {0} lifting {1}";
    /// A hug answer to no offer the server made to its sender's player: refused, nothing changes,
    /// and it counts against the sender's budget of invalid calls.
    static constexpr std::string_view kRefusedCallWarning =
        "[PlayerInteraction] Refused an invalid interaction call on object {0} from connection {1}";

    static constexpr std::string_view kToastSelfBusy = "你正在和其他玩家互动中，无法再进行互动了";
    static constexpr std::string_view kToastCannotInteract = "当前状态无法互动。";
    static constexpr std::string_view kToastSelfCasting = "你正在施法中，请等施法结束再互动";
    static constexpr std::string_view kToastSelfRiding = "你正在坐骑上，无法进行互动";
    static constexpr std::string_view kToastTargetBusy = "对方正在和其他玩家互动中，无法再进行互动了";
    static constexpr std::string_view kToastTargetCasting = "对方正在施法中，请等施法结束再互动";
    static constexpr std::string_view kToastTargetRiding = "对方正在坐骑上，无法进行互动";
    static constexpr std::string_view kToastHugBusy = "角色处于忙碌状态中，无法发起拥抱";
    static constexpr std::string_view kToastCannotLift = "对方当前无法被举起";
    static constexpr std::string_view kToastPartnerLeft = "对方已离开互动区域";

    static constexpr float kSelfCastingScale = 1.001f;    ///< local x scale above this: casting
    static constexpr float kTargetCastingScale = 1.2f;
    static constexpr glm::vec3 kLiftedOffset{0.0f, 1.5f, 0.5f};  ///< lifted player's offset from the lifter
    static constexpr float kDelayLiftedSeconds = 0.5f;

    // Fields, in declaration order.
    Engine::Ref<PlayerInteractionDetector> detector;
    Engine::Ref<Engine::SceneObject> animatorBridgeObject;
    Engine::Ref<Engine::Transform> liftBone;
    Engine::Event<PlayerInteractionState> onPlayerStateChanged;
    Engine::Ref<Engine::SceneObject> characterSqueeze;
    float maxInteractionDistance = 2.5f;  ///< world units
    float hugDuration = 10.0f;             ///< seconds
    float hugRequestTimeout = 5.0f;        ///< seconds

    Engine::Net::SyncVar<PlayerInteractionState> currentState{this, PlayerInteractionState::None};  // #0
    Engine::Net::SyncVar<std::int32_t> partnerObjectId{this, -1};                                     // #1
    Engine::Net::SyncVar<std::optional<std::string>> runnerGameCachedData{
        this, std::nullopt, {.read = Engine::Net::ReadPermission::OwnerOnly}};                        // #2

    Engine::Ref<Engine::Net::NetworkObject> partnerNetworkObject;
    /// false while lifted, true again on release.
    Engine::Event<bool> onControllerEnabled;
    /// (lifter root, offset, rotation) while lifted; (none, zero, identity) on release.
    Engine::Event<Engine::Transform*, glm::vec3, glm::quat> onLifterTransform;
    /// Per frame while lifted: (lifter bone, delta time).
    Engine::Event<Engine::Transform*, float> onLiftedIK;
    Engine::Event<float, float> onDelayLifted;
    Engine::Event<std::int32_t> onSpecialIdle;
    Engine::Event<std::int32_t> onUseMagic;
    bool IsDancing = false;
    glm::ivec2 currentMagicItem{0, 0};
    bool IsFinishedTutorial = false;
    float magicCoolDown = 0.0f;  ///< counted down on copies of a process without a server
    Engine::Event<const std::string&> sendToast;

    /// The controller on a networked player object (on it or below it), or null.
    static PlayerInteractionController* Of(const Engine::Net::NetworkObject* object);

    bool IsInputBlocked() const;
    bool IsMovementBlocked() const;
    PlayerInteractionState CurrentState() const { return currentState.Value(); }
    bool IsInInteraction() const { return currentState.Value() != PlayerInteractionState::None; }
    /// The character bridge, or null when there is none (or it was destroyed).
    IBridge* Bridge() const;

    void RequestHugInteraction() { RequestInteraction(true); }
    void RequestLiftInteraction() { RequestInteraction(false); }
    void ReleaseLiftedPlayer();
    void RequestReleaseFromLift();
    void CancelInteraction();
    void RequestEndInteraction();
    /// Called by the character code once per frame after its inverse kinematics.
    void UpdateAfterIK(float deltaTime);
    void OnEnterControllerState(std::int32_t /*characterState*/) {}

    // Server side (public for the partner's controller and for tests).
    bool ValidateInteractionRequest(std::int32_t targetObjectId) const;
    void SetState(PlayerInteractionState state, std::int32_t partnerId);
    void EndInteractionServer();

    void Awake() override;
    void Update() override;
    void OnStartClient() override;
    void OnStopClient() override;
    void OnStopServer() override;

    // Remote calls, numbered in declaration order.
    Engine::Net::ServerCall<std::int32_t> RequestHugServerRpc{  // call 0
        this, [this](std::int32_t target, const Engine::Net::NetworkConnection& sender) { OnHugRequest(target, sender); }};
    Engine::Net::ServerCall<std::int32_t> RequestLiftServerRpc{  // call 1
        this, [this](std::int32_t target, const Engine::Net::NetworkConnection& sender) { OnLiftRequest(target, sender); }};
    Engine::Net::ServerCall<std::int32_t, std::int32_t, bool> RespondToHugRequestServerRpc{  // call 2
        this, [this](std::int32_t initiator, std::int32_t target, bool accepted, const Engine::Net::NetworkConnection& sender) {
            OnHugAnswer(initiator, target, accepted, sender);
        }};
    Engine::Net::ServerCall<> EndInteractionServerRpc{  // call 3
        this, [this](const Engine::Net::NetworkConnection&) { EndInteractionServer(); }};
    Engine::Net::TargetCall<std::int32_t, std::int32_t> SendHugRequestTargetRpc{  // call 4
        this, [this](std::int32_t initiator, std::int32_t target) { OnHugOffered(initiator, target); }};
    Engine::Net::TargetCall<> SendHugRejectedTargetRpc{  // call 5
        this, [] { Engine::Log::Info(kRejectedLine); }};
    Engine::Net::ObserversCall<std::int32_t, std::int32_t> StartHugAnimationObserversRpc{  // call 6
        this, [](std::int32_t initiator, std::int32_t target) { LogPair(kHugAnimationLine, initiator, target); }};
    Engine::Net::ObserversCall<std::int32_t, std::int32_t> StartLiftAnimationObserversRpc{  // call 7
        this, [](std::int32_t lifter, std::int32_t lifted) { LogPair(kLiftAnimationLine, lifter, lifted); }};

private:
    static void LogPair(std::string_view format, std::int32_t a, std::int32_t b);
    void RequestInteraction(bool hug);
    bool InteractionCheck(Engine::Net::NetworkObject* targetPlayer) const;
    void Toast(std::string_view text) const;

    // Server.
    void OnHugRequest(std::int32_t targetObjectId, const Engine::Net::NetworkConnection& sender);
    void OnLiftRequest(std::int32_t targetObjectId, const Engine::Net::NetworkConnection& sender);
    void OnHugAnswer(std::int32_t initiatorObjectId, std::int32_t targetObjectId, bool accepted,
                     const Engine::Net::NetworkConnection& sender);
    void RefuseCall(const Engine::Net::NetworkConnection& sender) const;
    void DeliverHugOffer();
    void ServerTimeOuts();
    static float EngineClock();

    // Client.
    void OnHugOffered(std::int32_t initiatorObjectId, std::int32_t targetObjectId);
    void OnStateChanged(PlayerInteractionState oldState, PlayerInteractionState newState, bool asServer);
    void OnPartnerChanged(std::int32_t oldValue, std::int32_t newValue, bool asServer);
    void UpdateLockers(PlayerInteractionState oldState, PlayerInteractionState newState);
    void PlayOwnerAnimations(PlayerInteractionState oldState, PlayerInteractionState newState);
    void PlayBeHugged(IBridge& bridge);
    void ResolvePartner();
    /// This copy's partner was spawned here after it: resolve it now and attach when lifted.
    void OnPartnerObjectArrived();
    void AttachToLifter();
    void CacheLifterTransform();
    void ReleaseFromLifter();
    void DisposeLocker();
    bool PartnerAlive() const;

    Engine::Ref<Engine::Component> animatorBridge_;  ///< the component behind the bridge, for liveness
    IBridge* animatorBridgeInterface_ = nullptr;
    float interactionStartTime = 0.0f;
    float hugRequestSentTime = 0.0f;
    std::shared_ptr<IInputLocker> _currentInteractionLocker;
    Engine::Ref<Engine::Transform> _lifterTransform;
    Engine::Ref<Engine::Transform> _lifterBoneTransform;
    Engine::Ref<Engine::Transform> _hugPartnerTransform;
    glm::quat _lastLiftedRotation{1.0f, 0.0f, 0.0f, 0.0f};
    /// Server: the hug request waits to be offered until the target's client observes this player.
    bool hugOfferPending_ = false;
    /// Server: offers sent to this player and not answered yet, by initiator object id.
    std::unordered_map<std::int32_t, int> openOffers_;
    /// The lifter this copy attached to (-1: none), so that each lift attaches exactly once.
    std::int32_t attachedLifterId_ = -1;
    /// The lifter for which this copy switched its character controller off (-1: none).
    std::int32_t controllerDisabledFor_ = -1;
    /// The owner's copy told its player once that the partner left.
    bool partnerLeftToastShown_ = false;
    /// The owner's copy became BeingHugged before the partner id arrived: PlayBeHugged waits for it.
    bool beHuggedPending_ = false;
};

}  // namespace GameCode::Character
