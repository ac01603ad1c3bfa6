#pragma once
// A server and clients on one in-memory network, in one world, stepped frame by frame.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "tests/engine/net/TestBehaviours.h"
#include "tests/support/EngineFixture.h"

namespace Engine::Net::Testing {

class NetFixture : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Journal().clear();
        network_ = std::make_shared<MemoryNetwork>();
    }

    NetworkManager& MakeManager(const std::string& name, bool memory = true) {
        auto& manager = SceneObject::Create(name).AddComponent<NetworkManager>();
        if (memory) manager.UseMemoryNetwork(network_);
        RegisterTestTemplates(manager);
        return manager;
    }
    NetworkManager& StartServer() {
        NetworkManager& server = MakeManager("Server");
        EXPECT_TRUE(server.StartServer("memory", 0));
        return server;
    }
    NetworkManager& StartClient(const NetworkManager& server, bool loadScenes = true) {
        NetworkManager& client = MakeManager("Client");
        client.startScenesLoadedOnConnect = loadScenes;
        EXPECT_TRUE(client.StartClient("memory", server.ServerPort()));
        return client;
    }
    /// Steps until every client is welcomed and the server saw them load (bounded).
    static void Settle(int frames = 6) { StepFrames(frames); }

    static Player& PlayerOf(NetworkObject* object) {
        EXPECT_NE(object, nullptr);
        return *object->Owner().GetComponentInChildren<Player>(true);
    }
    /// Journal lines that start with the prefix, in order.
    static std::vector<std::string> Lines(const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : Journal()) {
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }

    std::shared_ptr<MemoryNetwork> network_;
};

}  // namespace Engine::Net::Testing
