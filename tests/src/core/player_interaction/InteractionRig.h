#pragma once
// Players with an interaction controller, a detector, a collider and a recording bridge, on a
// server and clients in one world. Each manager's copies sit on a layer of their own, so that a
// client's detector sees only that client's copies.
#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/core/SceneObject.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/physics/Physics.h"
#include "engine/physics/SphereCollider.h"
#include "src/core/player_interaction/InputLockerSystem.h"
#include "src/core/player_interaction/PlayerInteractionController.h"
#include "src/core/player_interaction/PlayerInteractionDetector.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Character::Testing {

/// Records every bridge call as one line.
class RecordingBridge : public Engine::Component, public PlayerInteractionController::IBridge {
public:
    std::vector<std::string> calls;
    bool riding = false;
    bool finishedTutorial = true;
    bool inQuestion = false;
    Engine::Transform* huggedBy = nullptr;

    void PlayLifting() override { calls.push_back("PlayLifting"); }
    void PlayLifted() override { calls.push_back("PlayLifted"); }
    void PlayStopLifting() override { calls.push_back("PlayStopLifting"); }
    void PlayStopLifted(const glm::quat&) override { calls.push_back("PlayStopLifted"); }
    void PlayHug() override { calls.push_back("PlayHug"); }
    void PlayBeHugged(Engine::Transform* partner) override {
        calls.push_back("PlayBeHugged");
        huggedBy = partner;
    }
    void PlayStopHugging() override { calls.push_back("PlayStopHugging"); }
    void SetRidingIkOffset(const glm::vec3&, const glm::quat&) override {}
    bool IsRiding() const override { return riding; }
    void SetPlayerFinishTutorial(bool finished) override { finishedTutorial = finished; }
    bool GetPlayerFinishTutorial() const override { return finishedTutorial; }
    bool GetIsInQuestionState() const override { return inQuestion; }
};

/// A player: controller, detector, collider, lift bone and (optionally) a recording bridge.
inline Engine::SceneObject& BuildPlayer(int layer, bool withBridge) {
    Engine::SceneObject& root = Engine::SceneObject::Create("Player");
    root.SetActive(false);  // fields first, then Awake
    root.SetLayer(layer);
    root.AddComponent<Engine::Net::NetworkObject>();
    auto& controller = root.AddComponent<PlayerInteractionController>();
    auto& detector = root.AddComponent<PlayerInteractionDetector>();
    detector.playerLayer = 1 << layer;
    root.AddComponent<Engine::SphereCollider>().SetRadius(0.4f);
    Engine::SceneObject& bone = Engine::SceneObject::Create("LiftBone", &root.GetTransform());
    bone.GetTransform().SetLocalPosition({0.0f, 1.6f, 0.0f});
    controller.liftBone = &bone.GetTransform();
    if (withBridge) {
        Engine::SceneObject& bridge = Engine::SceneObject::Create("Bridge", &root.GetTransform());
        bridge.AddComponent<RecordingBridge>();
        controller.animatorBridgeObject = &bridge;
    }
    root.SetActive(true);
    return root;
}

/// Called with each "player" a manager builds, before it is spawned there.
using PlayerBuilt = std::function<void(PlayerInteractionController&)>;

/// Registers on one manager: "player", "barePlayer" (no bridge), "prop" (a networked object
/// without a controller) and "dummy" (a prop with a collider on the layer).
inline void RegisterInteractionTemplates(Engine::Net::NetworkManager& manager, int layer, PlayerBuilt built = {}) {
    manager.RegisterTemplate("player", [layer, built]() -> Engine::SceneObject& {
        Engine::SceneObject& player = BuildPlayer(layer, true);
        if (built) built(*player.GetComponent<PlayerInteractionController>());
        return player;
    });
    manager.RegisterTemplate("barePlayer", [layer]() -> Engine::SceneObject& { return BuildPlayer(layer, false); });
    manager.RegisterTemplate("prop", []() -> Engine::SceneObject& {
        Engine::SceneObject& root = Engine::SceneObject::Create("Prop");
        root.AddComponent<Engine::Net::NetworkObject>();
        return root;
    });
    manager.RegisterTemplate("dummy", [layer]() -> Engine::SceneObject& {
        Engine::SceneObject& root = Engine::SceneObject::Create("Dummy");
        root.SetLayer(layer);
        root.AddComponent<Engine::Net::NetworkObject>();
        root.AddComponent<Engine::SphereCollider>().SetRadius(0.4f);
        return root;
    });
}

class InteractionFixture : public Engine::Testing::EngineFixture {
protected:
    static constexpr float kStep = 0.1f;

    void SetUp() override {
        EngineFixture::SetUp();
        network_ = std::make_shared<Engine::Net::MemoryNetwork>();
    }
    void TearDown() override {
        InputLockerSystem::Instance().ReleaseAll();
        EngineFixture::TearDown();
    }

    /// A manager on the in-memory network, or on ENet when memory is false.
    Engine::Net::NetworkManager& Make(const std::string& name, bool memory = true, PlayerBuilt built = {}) {
        auto& manager = Engine::SceneObject::Create(name).AddComponent<Engine::Net::NetworkManager>();
        if (memory) manager.UseMemoryNetwork(network_);
        RegisterInteractionTemplates(manager, 8 + static_cast<int>(managers_.size()), std::move(built));
        managers_.push_back(&manager);
        return manager;
    }
    Engine::Net::NetworkManager& StartServer() {
        Engine::Net::NetworkManager& server = Make("Server");
        EXPECT_TRUE(server.StartServer("memory", 0));
        return server;
    }
    Engine::Net::NetworkManager& StartClient(const Engine::Net::NetworkManager& server, PlayerBuilt built = {}) {
        Engine::Net::NetworkManager& client = Make(fmt::format("Client{}", managers_.size()), true, std::move(built));
        EXPECT_TRUE(client.StartClient("memory", server.ServerPort()));
        StepFrames(4, kStep);
        return client;
    }
    /// Spawns a player owned by the connection and returns its object id.
    std::int32_t SpawnPlayer(Engine::Net::NetworkManager& server, std::int32_t connectionId) {
        auto& object = server.Spawn("player", server.ServerConnection(connectionId));
        StepFrames(3, kStep);
        return object.ObjectId();
    }

    static PlayerInteractionController& On(const Engine::Net::NetworkManager& manager, std::int32_t objectId) {
        Engine::Net::NetworkObject* object =
            manager.IsServerStarted() ? manager.ServerObject(objectId) : manager.ClientObject(objectId);
        if (object == nullptr) throw std::runtime_error(fmt::format("object {} not on {}", objectId, manager.Name()));
        return *PlayerInteractionController::Of(object);
    }
    static RecordingBridge& BridgeOf(PlayerInteractionController& controller) {
        return *dynamic_cast<RecordingBridge*>(controller.Bridge());
    }
    /// Puts the object at the position on every manager.
    void Place(std::int32_t objectId, const glm::vec3& position) {
        for (auto* manager : managers_) {
            Engine::Net::NetworkObject* object = manager->IsServerStarted() ? manager->ServerObject(objectId) : nullptr;
            if (object == nullptr) object = manager->ClientObject(objectId);
            if (object != nullptr) object->GetTransform().SetPosition(position);
        }
        Engine::Physics::SyncTransforms();  // queries in this frame see the move
    }
    std::shared_ptr<Engine::Net::MemoryNetwork> network_;
    std::vector<Engine::Net::NetworkManager*> managers_;
};

}  // namespace GameCode::Character::Testing
