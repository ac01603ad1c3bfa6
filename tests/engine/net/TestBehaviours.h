/*
 * Supplies the networking tests with ready-made objects whose callbacks leave a readable trace.
 * RegisterTestTemplates hands a manager two factories, and both build objects that carry a Player,
 * on the root or on a child. Its remote calls, lifecycle callbacks and variable hooks format a
 * line and pass it to Note, which appends it to the one Journal of the process. A host and a
 * client in the same process therefore write to the same list, where Side() tells the receivers of
 * some calls apart. The variable hooks exist only between OnStartClient and OnStopClient.
 */
#pragma once
// Behaviours and templates shared by the networking tests and their helper process: a player with
// a synchronised variable of every kind and a remote call of every kind, and an item that only its
// owner may see once it is owned. Every callback writes a line to the journal.
#include <fmt/format.h>

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/SceneObject.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/NetworkObserver.h"
#include "engine/net/RemoteCall.h"
#include "engine/net/SyncVar.h"

namespace Engine::Net {

// Lets a vector be synchronised as three floats in the order x, y, z. It has to be declared before
// Float3Var below, because a specialisation must come before the first use that would instantiate
// the general template.
template <>
struct ValueCodec<glm::vec3> {
    // Three floats of 4 bytes each; it must change along with Write and Read.
    static constexpr std::size_t kMinBytes = 12;
    static void Write(PacketWriter& w, const glm::vec3& v) {
        w.WriteF32(v.x);
        w.WriteF32(v.y);
        w.WriteF32(v.z);
    }
    // Stops at the first component that cannot be read, so after a failure the earlier ones may
    // already hold new values.
    static bool Read(PacketReader& r, glm::vec3& v) { return r.ReadF32(v.x) && r.ReadF32(v.y) && r.ReadF32(v.z); }
};

namespace Testing {

// A static inside an inline function is one object for the whole program, however many sources
// include this header. It is created at first use and keeps its lines until a caller clears it
// through the reference.
inline std::vector<std::string>& Journal() {
    static std::vector<std::string> lines;
    return lines;
}
inline void Note(std::string line) { Journal().push_back(std::move(line)); }

// The hooks print moods as numbers, so a new order of values would change the journal lines.
enum class Mood : std::int32_t { Calm = 0, Happy = 1, Angry = 2 };

/// A custom kind with an interpolation hook.
class Float3Var : public SyncVar<glm::vec3> {
public:
    using SyncVar<glm::vec3>::SyncVar;
    using SyncVar<glm::vec3>::operator=;
    // Holds the share within 0 to 1 so that the result never leaves the stretch between the two
    // values. From 0 to 10, a percent of 0.25 gives 2.5, while 1.5 gives 10 and not 15.
    glm::vec3 Interpolate(const glm::vec3& previous, const glm::vec3& current, float percent) const override {
        const float t = percent < 0 ? 0 : (percent > 1 ? 1 : percent);
        return previous + (current - previous) * t;
    }
};

// Members are constructed in the order of their declaration, and the numbers beside the variables
// and calls follow that order. One inserted in the middle would shift all the numbers after it, so
// new ones belong at the end of their group.
class Player : public NetworkBehaviour {
public:
    SyncVar<Mood> mood{this, Mood::Calm};                                                      // #0
    SyncVar<std::int32_t> partner{this, -1};                                                   // #1
    // Only the owner may read this one, unlike its neighbours, which keep the default settings.
    SyncVar<std::optional<std::string>> secret{this, std::nullopt, {.read = ReadPermission::OwnerOnly}};  // #2
    SyncVar<std::uint8_t> level{this, 0};                                                      // #3
    SyncVar<std::uint16_t> coins{this, 0};                                                     // #4
    SyncVar<std::uint32_t> score{this, 0};                                                     // #5
    SyncVar<float> speed{this, 0.0f};                                                          // #6
    SyncVar<double> clock{this, 0.0};                                                          // #7
    SyncVar<bool> ready{this, false};                                                          // #8
    SyncVar<std::string> name{this, ""};                                                       // #9
    SyncVar<Ref<NetworkObject>> target{this};                                                  // #10
    SyncList<std::uint32_t> items{this};                                                       // #11
    SyncList<std::int32_t> offsets{this};                                                      // #12
    SyncList<float> weights{this};                                                             // #13
    Float3Var position{this, glm::vec3(0)};                                                    // #14

    ServerCall<std::int32_t> request{this, [this](std::int32_t value, const NetworkConnection& sender) {  // call 0
        Note(fmt::format("server request {} from {} on {}", value, sender.ClientId(), ObjectId()));
        // Runs after the line is noted, so whatever the callback itself writes to the journal
        // comes later. It is empty until someone sets it, hence the check.
        if (onRequest) onRequest(value, sender);
    }};
    ServerCall<> end{this, [this](const NetworkConnection& sender) {                           // call 1
        Note(fmt::format("server end from {} on {}", sender.ClientId(), ObjectId()));
    }};
    TargetCall<std::int32_t, std::int32_t> offer{this, [this](std::int32_t a, std::int32_t b) {  // call 2
        Note(fmt::format("{} offer {} {} on {}", Side(), a, b, ObjectId()));
    }};
    ObserversCall<std::int32_t, std::int32_t> announce{this, [this](std::int32_t a, std::int32_t b) {  // call 3
        Note(fmt::format("{} announce {} {} on {}", Side(), a, b, ObjectId()));
    }};
    // Leaves out the owner, in contrast to announce, so the two calls show the difference between
    // all observers and all but one.
    ObserversCall<std::string> gossip{this, [this](const std::string& text) {                  // call 4
        Note(fmt::format("{} gossip {} on {}", Side(), text, ObjectId()));
    }, {.excludeOwner = true}};
    // The connection is an argument of the call here, and the line records whether the receiving
    // side takes it for its own client.
    TargetCall<NetworkConnection, bool> reply{this, [this](const NetworkConnection& to, bool flag) {  // call 5
        Note(fmt::format("{} reply to {} {} local {}", Side(), to.ClientId(), flag, to.IsLocalClient()));
    }};
    // The only server call here that drops the ownership requirement, so it can be made by a
    // client that does not own the object.
    ServerCall<std::string> anyone{this, [this](const std::string& text, const NetworkConnection& sender) {  // call 6
        Note(fmt::format("server anyone {} from {}", text, sender.ClientId()));
    }, {.requireOwnership = false}};

    std::function<void(std::int32_t, const NetworkConnection&)> onRequest;

    // Says "client" only for a side that is a client and not a server. All else is "host",
    // including a pure server or an object not yet initialised.
    std::string Side() const { return IsClientInitialized() && !IsServerInitialized() ? "client" : "host"; }

    void OnStartServer() override { Note(fmt::format("start server {}", ObjectId())); }
    void OnStopServer() override { Note(fmt::format("stop server {}", ObjectId())); }
    void OnStartClient() override {
        Note(fmt::format("start client {} owner {} mine {}", ObjectId(), OwnerConnection().ClientId(), IsOwner()));
        // This hook prints the partner and the next one prints the mood, so the journal shows
        // which value the other variable had when each hook ran. Passing this as the second
        // argument gives OnStopClient the key to remove them by.
        mood.OnChange.Add([this](Mood was, Mood now, bool asServer) {
            Note(fmt::format("hook mood {}->{} server {} partner {}", static_cast<int>(was), static_cast<int>(now),
                             asServer, partner.Value()));
        }, this);
        partner.OnChange.Add([this](std::int32_t was, std::int32_t now, bool asServer) {
            Note(fmt::format("hook partner {}->{} server {} mood {}", was, now, asServer, static_cast<int>(mood.Value())));
        }, this);
        // The old value is not printed, and an absent one appears as "none", just as a secret with
        // that very text would.
        secret.OnChange.Add([this](const std::optional<std::string>&, const std::optional<std::string>& now, bool asServer) {
            Note(fmt::format("hook secret {} server {}", now.value_or("none"), asServer));
        }, this);
    }
    // Takes off what OnStartClient added, under the same key. Every start adds the hooks afresh,
    // so a hook added there needs its removal here.
    void OnStopClient() override {
        Note(fmt::format("stop client {}", ObjectId()));
        mood.OnChange.Remove(this);
        partner.OnChange.Remove(this);
        secret.OnChange.Remove(this);
    }
    // Only the previous owner is passed in; the new one is read from the object itself.
    void OnOwnershipClient(const NetworkConnection& previous) override {
        Note(fmt::format("client owner of {} {}->{}", ObjectId(), previous.ClientId(), OwnerConnection().ClientId()));
    }
};

/// Met for every connection while the object is unowned, only for the owner once owned.
class OwnerOnlyOnceOwned : public ObserverCondition {
public:
    // Sets processed on every path, so there is always a verdict. With owner 3, connection 3
    // passes and connection 4 does not; without a valid owner both pass.
    bool ConditionMet(const NetworkObject& object, const NetworkConnection& connection, bool& processed) const override {
        processed = true;
        const NetworkConnection owner = object.OwnerConnection();
        return !owner.IsValid() || owner == connection;
    }
};

/// Registers the test templates in the same order on every side.
inline void RegisterTestTemplates(NetworkManager& manager) {
    // The factory runs for each object to be made, so no two players share components.
    manager.RegisterTemplate("player", []() -> SceneObject& {
        SceneObject& object = SceneObject::Create("Player");
        object.AddComponent<NetworkObject>();
        object.AddComponent<Player>();
        return object;
    });
    manager.RegisterTemplate("item", []() -> SceneObject& {
        SceneObject& object = SceneObject::Create("Item");
        object.AddComponent<NetworkObject>();
        // Each item gets a condition of its own, though the class holds no state.
        object.AddComponent<NetworkObserver>().conditions.push_back(std::make_shared<OwnerOnlyOnceOwned>());
        SceneObject& child = SceneObject::Create("Handle", &object.GetTransform());
        // The Player sits on the child while the NetworkObject is on the root, so items exercise a
        // behaviour found further down the hierarchy.
        child.AddComponent<Player>();
        return object;
    });
}

}  // namespace Testing
}  // namespace Engine::Net
