// One server in this process and N real ENet clients on loopback in child processes (ClientFleet),
// so that the server's figures hold its own work only. Every client owns one object whose 4
// synchronised variables the server changes every tick, at 60 ticks per second; every client
// observes every object. Reported per tick: the server thread's CPU time (its receive, writes and
// send, kernel time included: on loopback that includes the kernel delivering each datagram);
// counters: the same tick's wall time, the CPU time per (object, observer) pair, and the bytes the
// server puts on the wire per client per second. Run with N = 10 as the baseline beside 100 and 200.
// Loopback peers are sent ENet's largest datagrams (EnetTransport); remote peers get ENet's default
// size, about three times as many datagrams for the same bytes.
//
// ServerSendTickInMemory isolates the server's own send tick from the kernel: the same objects and
// observers over in-memory transports, reported as nanoseconds per (object, observer) pair, so
// that the cost of a pair at 200 clients can be set beside the cost at 10.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/SyncVar.h"
#include "bench/engine/net/ClientFleet.h"

using namespace Engine;
using namespace Engine::Net;

namespace {

constexpr double kTickSeconds = 1.0 / 60.0;

class Mover : public NetworkBehaviour {
public:
    SyncVar<std::int32_t> state{this, 0};
    SyncVar<std::uint32_t> counter{this, 0};
    SyncVar<float> speed{this, 0.0f};
    SyncVar<double> clock{this, 0.0};
};

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void RegisterTemplates(NetworkManager& manager) {
    manager.RegisterTemplate("mover", []() -> SceneObject& {
        SceneObject& object = SceneObject::Create("Mover");
        object.AddComponent<NetworkObject>();
        object.AddComponent<Mover>();
        return object;
    });
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ServerAndClients(benchmark::State& state) {
    Log::SetConsoleEnabled(false);
    const int clientCount = static_cast<int>(state.range(0));
    // Forked before the server exists, so that the children hold nothing of it.
    Bench::ClientFleet fleet(clientCount, [](NetworkManager& client) { RegisterTemplates(client); });
    NetworkManager& server = SceneObject::Create("Server").AddComponent<NetworkManager>();
    // Every client comes from 127.0.0.1.
    server.maxConnectionsPerAddress = static_cast<std::size_t>(clientCount);
    RegisterTemplates(server);
    server.StartServer("127.0.0.1", 0);
    std::vector<Mover*> movers;
    Subscription spawner = server.OnRemoteStartScenesLoaded.Subscribe([&](const NetworkConnection& connection) {
        movers.push_back(server.Spawn("mover", connection).GetComponent<Mover>());
    });
    fleet.Start(server.ServerPort(), static_cast<std::size_t>(clientCount));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const bool ready = fleet.WaitReady(
        [&] {
            server.ReceiveTick();
            server.SendTick();
        },
        deadline);
    if (!ready) {
        state.SkipWithError("clients did not all observe every object");
        fleet.Stop();
        Destroy(server.Owner());
        FrameLoop::ResetWorld();
        return;
    }

    const std::uint64_t sentBefore = server.ServerBytesSent();
    std::int64_t ticks = 0;
    double receiveSeconds = 0, cpuSeconds = 0, wallSeconds = 0;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const double wallStart = WallSeconds();
        const double start = ThreadSeconds();
        server.ReceiveTick();
        receiveSeconds += ThreadSeconds() - start;
        for (Mover* mover : movers) {
            mover->state = mover->state.Value() ^ 1;
            mover->counter = mover->counter.Value() + 1;
            mover->speed = mover->speed.Value() + 0.5f;
            mover->clock = mover->clock.Value() + kTickSeconds;
        }
        server.SendTick();
        const double spent = ThreadSeconds() - start;
        wallSeconds += WallSeconds() - wallStart;
        cpuSeconds += spent;
        state.SetIterationTime(spent);
        ++ticks;
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    const double seconds = static_cast<double>(ticks) * kTickSeconds;
    const double perTick = 1.0 / static_cast<double>(ticks);
    state.counters["server_bytes_per_client_per_s"] =
        static_cast<double>(server.ServerBytesSent() - sentBefore) / clientCount / seconds;
    state.counters["server_receive_us_per_tick"] = receiveSeconds * 1e6 * perTick;
    state.counters["server_wall_us_per_tick"] = wallSeconds * 1e6 * perTick;
    state.counters["ns_per_pair"] = cpuSeconds * 1e9 * perTick / (static_cast<double>(clientCount) * clientCount);
    state.counters["connections"] = static_cast<double>(server.ServerConnections().size());

    fleet.Stop();
    Destroy(server.Owner());
    FrameLoop::ResetWorld();
}

void ServerSendTickInMemory(benchmark::State& state) {
    Log::SetConsoleEnabled(false);
    const int clientCount = static_cast<int>(state.range(0));
    auto network = std::make_shared<MemoryNetwork>();
    NetworkManager& server = SceneObject::Create("Server").AddComponent<NetworkManager>();
    server.UseMemoryNetwork(network);
    RegisterTemplates(server);
    server.StartServer("memory", 0);
    std::vector<Mover*> movers;
    Subscription spawner = server.OnRemoteStartScenesLoaded.Subscribe([&](const NetworkConnection& connection) {
        movers.push_back(server.Spawn("mover", connection).GetComponent<Mover>());
    });
    std::vector<NetworkManager*> clients;
    for (int i = 0; i < clientCount; ++i) {
        NetworkManager& client = SceneObject::Create("Client").AddComponent<NetworkManager>();
        client.UseMemoryNetwork(network);
        RegisterTemplates(client);
        client.StartClient("memory", server.ServerPort());
        clients.push_back(&client);
    }
    auto pump = [&] {
        server.ReceiveTick();
        server.SendTick();
        for (NetworkManager* client : clients) {
            client->ReceiveTick();
            client->SendTick();
        }
    };
    for (int i = 0; i < 10; ++i) pump();
    if (clients.back()->ClientObjects().size() != static_cast<std::size_t>(clientCount)) {
        state.SkipWithError("clients did not all observe every object");
        return;
    }
    double sendSeconds = 0;
    std::int64_t ticks = 0;
    for (auto _ : state) {
        for (Mover* mover : movers) {
            mover->state = mover->state.Value() ^ 1;
            mover->counter = mover->counter.Value() + 1;
            mover->speed = mover->speed.Value() + 0.5f;
            mover->clock = mover->clock.Value() + kTickSeconds;
        }
        const double start = ThreadSeconds();
        server.SendTick();
        const double spent = ThreadSeconds() - start;
        state.SetIterationTime(spent);
        sendSeconds += spent;
        ++ticks;
        for (NetworkManager* client : clients) client->ReceiveTick();
    }
    const double pairs = static_cast<double>(clientCount) * clientCount;
    state.counters["ns_per_pair"] = sendSeconds * 1e9 / (static_cast<double>(ticks) * pairs);
    for (NetworkManager* client : clients) Destroy(client->Owner());
    Destroy(server.Owner());
    FrameLoop::ResetWorld();
}

}  // namespace

int main(int argc, char** argv) {
    // Smoke mode (CI): the smallest size and a few ticks, to keep the program building and running.
    const bool smoke = std::getenv("VELTO_BENCH_SMOKE") != nullptr;
    const std::vector<int> sizes = smoke ? std::vector<int>{10} : std::vector<int>{10, 100, 200};
    for (int clients : sizes) {
        benchmark::RegisterBenchmark("ServerAndClients", ServerAndClients)
            ->Arg(clients)
            ->Iterations(smoke ? 20 : 300)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    for (int clients : sizes) {
        benchmark::RegisterBenchmark("ServerSendTickInMemory", ServerSendTickInMemory)
            ->Arg(clients)
            ->Iterations(smoke ? 20 : 300)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
