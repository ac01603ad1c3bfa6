// How long an honest client takes to be welcomed by a server under a wave of peers that finish
// ENet's connect handshake from many loopback addresses (16 from each, the per-address limit) and
// vanish without a word. Server, peers and client run in this process on the real clock, stepped
// frame by frame as the executables step them. Arguments: the wave's addresses (20: 320 peers,
// within the transport's room for peers yet to say hello; 60: 960 peers, more than that room), and
// how long after the wave the honest client starts connecting. Reported: the honest client's time
// from StartClient to the welcome, as manual time; counter: the peers the wave got connected.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkManager.h"
#include "tests/engine/net/VanishingPeers.h"

using namespace Engine;
using namespace Engine::Net;
using Engine::Net::Testing::VanishingPeers;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPeersPerAddress = 16;
constexpr auto kHonestLimit = std::chrono::seconds(20);

/// Steps a frame on the real clock.
void StepReal(Clock::time_point& last) {
    const Clock::time_point now = Clock::now();
    FrameLoop::Step(std::chrono::duration<float>(now - last).count());
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HonestClientUnderAWave(benchmark::State& state) {
    const int addresses = static_cast<int>(state.range(0));
    const auto offset = std::chrono::milliseconds(state.range(1));
    double connectedPeers = 0;
    for (auto _ : state) {
        FrameLoop::ResetWorld();
        auto& server = SceneObject::Create("Server").AddComponent<NetworkManager>();
        if (!server.StartServer("127.0.0.1", 0)) {
            state.SkipWithError("the server could not listen");
            return;
        }
        Clock::time_point last = Clock::now();
        std::vector<std::unique_ptr<VanishingPeers>> wave;
        for (int a = 0; a < addresses; ++a) {
            wave.push_back(std::make_unique<VanishingPeers>("127.0.0." + std::to_string(2 + a), server.ServerPort(),
                                                         kPeersPerAddress));
        }
        // The wave is in once no more of its peers get connected for 200 ms.
        int connected = 0;
        Clock::time_point lastGain = Clock::now();
        while (Clock::now() - lastGain < std::chrono::milliseconds(200)) {
            StepReal(last);
            int now = 0;
            for (auto& peers : wave) now += peers->Pump();
            if (now > connected) {
                connected = now;
                lastGain = Clock::now();
            }
        }
        for (auto& peers : wave) peers->Vanish();
        connectedPeers += connected;
        for (const Clock::time_point until = Clock::now() + offset; Clock::now() < until;) StepReal(last);

        auto& honest = SceneObject::Create("Honest").AddComponent<NetworkManager>();
        const Clock::time_point start = Clock::now();
        honest.StartClient("127.0.0.1", server.ServerPort());
        while (!honest.IsClientStarted() && Clock::now() - start < kHonestLimit) StepReal(last);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!honest.IsClientStarted()) {
            state.SkipWithError("the honest client was not welcomed within 20 s");
            return;
        }
        state.SetIterationTime(seconds);
        honest.StopClient();
        server.StopServer();
    }
    state.counters["wave_peers_connected"] = connectedPeers / static_cast<double>(state.iterations());
    FrameLoop::ResetWorld();
}

}  // namespace

int main(int argc, char** argv) {
    Log::SetConsoleEnabled(false);
    // Smoke mode (CI): one small wave, once.
    const bool smoke = std::getenv("VELTO_BENCH_SMOKE") != nullptr;
    auto* bench = benchmark::RegisterBenchmark("HonestClientUnderAWave", HonestClientUnderAWave);
    if (smoke) {
        bench->Args({2, 0});
    } else {
        bench->Args({20, 0})->Args({20, 2000})->Args({60, 0});
    }
    bench->Iterations(smoke ? 1 : 3)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
