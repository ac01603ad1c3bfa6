/*
 * Gives the command tests their world: managers joined by one in-memory network, a hero that
 * records each call made to it, and small command records to send. A fixture makes a manager,
 * hands it the network and the templates, and only then starts it. Tests spawn an object on the
 * server, step frames so that the clients get their copies, and fetch each side's component by
 * object id to compare what was recorded.
 */
#pragma once
// A server and clients in one world with "hero" (a command behaviour that records what it
// handles) and "helper" (the generic helper, shown by FirstMeetItemCondition) templates.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObserver.h"
#include "src/network_internal_access/FirstMeetItemCondition.h"
#include "src/network_internal_access/HotCompileNetworkMasterBehavior.h"
#include "src/network_internal_access/NetworkGenericHelperObject.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Network::Testing {

// Each copy, on the server or on a client, keeps its own records, so a test can tell where a
// command ran and how often.
class Hero : public HotCompileNetworkMasterBehavior {
public:
    // The type whose handling reports failure. It is still recorded first, so a failing command
    // shows up as the last entry in handled.
    static constexpr std::uint16_t kFailingType = 99;

    struct Handled {
        bool asServer;
        std::uint16_t type;
        std::uint32_t firstWord;
        int extraLength;  ///< -1: none
        bool locked;      ///< LockNetworkCommandGeneration while it was handled
    };
    // In the order of handling; it grows until a test clears it.
    std::vector<Handled> handled;
    int flushes = 0;
    int blockingSent = 0;
    // One entry for each release of a blocking wait, holding the breakAll flag it came with.
    std::vector<bool> breaks;

protected:
    void OnFlushActionQueueOnServer() override { ++flushes; }
    void HandleNetworkActionCommand(bool asServer, std::uint16_t type, NetworkCommandDataPack& pack,
                                    Engine::NativeArray<std::uint8_t> extra, bool& isSuccess) override {
        // Recorded before the pack is overwritten below. Only the length of the extra bytes is
        // kept, not the array, so the record does not depend on how long those bytes live.
        handled.push_back({asServer, type, pack.Word(0), extra.IsCreated() ? static_cast<int>(extra.Length()) : -1,
                           LockNetworkCommandGeneration()});
        if (type == kFailingType) isSuccess = false;
        pack.SetWord(0, 0xdead);  // what a handler does to the pack stays with this run
    }
    void OnClientSentSomethingRequireServerResponse() override { ++blockingSent; }
    void OnClientReceivedServerResponseBreakLocks(bool breakAll) override { breaks.push_back(breakAll); }
};

/// Command records as the downloaded code writes them.
struct Move {
    // The first field of a record is what arrives as word 0 of the pack, so Move{7} is recorded
    // with firstWord 7.
    std::uint32_t step;
    std::uint16_t GetCommandType() const { return 3; }
};
struct Failing {
    std::uint32_t word;
    std::uint16_t GetCommandType() const { return Hero::kFailingType; }
};
/// A request that waits for the server's answer, and that answer.
struct Ask {
    std::uint32_t question;
    std::uint16_t GetCommandType() const { return 5; }
    bool IsOrRequireBlockingResponse() const { return true; }
};
// The length serves as both the first word and the number of extra bytes: WithBytes{5} is handled
// with firstWord 5 and extraLength 5.
struct WithBytes {
    std::uint32_t length;
    std::uint16_t GetCommandType() const { return 6; }
    Engine::NativeArray<std::uint8_t> GetExternalByteData() const {
        // Each call allocates a new persistent array, which whoever receives it must dispose of.
        return Engine::NativeArray<std::uint8_t>(length, Engine::Allocator::Persistent);
    }
};

// A negative extra leaves the array uncreated, while 0 creates one of length 0; the handler
// records these as -1 and 0. The bytes go with the command, so the code that sends or drops it has
// to free them.
inline NetworkCommand MakeCommand(std::uint16_t type, std::uint32_t word, int extra = -1,
                                  Engine::Allocator allocator = Engine::Allocator::Persistent) {
    NetworkCommand command;
    command.actionType = type;
    command.allValues.SetWord(0, word);
    if (extra >= 0) {
        command.externalByteDataForOneFrame = Engine::NativeArray<std::uint8_t>(static_cast<std::size_t>(extra), allocator);
    }
    return command;
}

// Runs for servers and clients alike, because a client builds its copy of a spawned object from
// its own template of that name.
inline void RegisterCommandTemplates(Engine::Net::NetworkManager& manager) {
    manager.RegisterTemplate("hero", []() -> Engine::SceneObject& {
        Engine::SceneObject& root = Engine::SceneObject::Create("Hero");
        root.AddComponent<Engine::Net::NetworkObject>();
        root.AddComponent<Hero>();
        return root;
    });
    manager.RegisterTemplate("helper", []() -> Engine::SceneObject& {
        Engine::SceneObject& root = Engine::SceneObject::Create("Helper");
        root.AddComponent<Engine::Net::NetworkObject>();
        root.AddComponent<Engine::Net::NetworkObserver>().conditions.push_back(std::make_shared<FirstMeetItemCondition>());
        root.AddComponent<NetworkGenericHelperObject>();
        return root;
    });
}

class CommandFixture : public Engine::Testing::EngineFixture {
protected:
    // A new network for each test, shared by its managers, so that peers from different tests
    // cannot meet.
    void SetUp() override {
        EngineFixture::SetUp();
        network_ = std::make_shared<Engine::Net::MemoryNetwork>();
    }
    // The network and the templates are set before the manager is returned, so the callers below
    // can start it at once.
    Engine::Net::NetworkManager& Make(const std::string& name) {
        auto& manager = Engine::SceneObject::Create(name).AddComponent<Engine::Net::NetworkManager>();
        manager.UseMemoryNetwork(network_);
        RegisterCommandTemplates(manager);
        return manager;
    }
    Engine::Net::NetworkManager& StartServer() {
        auto& server = Make("Server");
        // Port 0 leaves the choice of port to the transport; clients read the result from
        // ServerPort().
        EXPECT_TRUE(server.StartServer("memory", 0));
        return server;
    }
    Engine::Net::NetworkManager& StartClient(const Engine::Net::NetworkManager& server) {
        auto& client = Make("Client");
        EXPECT_TRUE(client.StartClient("memory", server.ServerPort()));
        // Leaves time for the handshake, as tests use the client's connection id straight after
        // this returns.
        StepFrames(4);
        return client;
    }
    // Throws when that side has no such object, which also fails a test that looks before the
    // spawn has arrived. The object must carry a T.
    template <typename T>
    static T& Get(const Engine::Net::NetworkManager& manager, std::int32_t id, bool serverSide) {
        Engine::Net::NetworkObject* object = serverSide ? manager.ServerObject(id) : manager.ClientObject(id);
        if (object == nullptr) throw std::runtime_error(fmt::format("object {} missing", id));
        return *object->Owner().GetComponent<T>();
    }

    std::shared_ptr<Engine::Net::MemoryNetwork> network_;
};

}  // namespace GameCode::Network::Testing
