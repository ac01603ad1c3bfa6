// Writing and reading a list of mixed network commands through the command channel's codec,
// against a plain memcpy of the same bytes (the floor: the codec's cost above moving the bytes).
// Commands have payload counts 0 to 48 by type; one variant gives every tenth command 32 extra
// bytes. Reported as ns per command (items per second) and heap allocations per list.
//
//   build/release/bin/velto_network_internal_access_bench
//   VELTO_BENCH_SMOKE=1 build/release/bin/velto_network_internal_access_bench --benchmark_min_time=0.01   (CI smoke)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/core/FrameLoop.h"
#include "engine/jobs/FrameArena.h"
#include "src/network_internal_access/NetworkCommandSerialization.h"

using namespace GameCode::Network;

namespace {

std::size_t CommandCount() { return std::getenv("VELTO_BENCH_SMOKE") != nullptr ? 100 : 1000; }

std::vector<NetworkCommand> MixedCommands(std::size_t count, bool withExtra) {
    std::vector<NetworkCommand> commands(count);
    for (std::size_t i = 0; i < count; ++i) {
        commands[i].actionType = static_cast<std::uint16_t>(i * 7);
        for (std::size_t w = 0; w < NetworkCommandDataPack::kWords; ++w) {
            commands[i].allValues.SetWord(w, static_cast<std::uint32_t>(i * 31 + w));
        }
        if (withExtra && i % 10 == 0) {
            commands[i].externalByteDataForOneFrame = Engine::NativeArray<std::uint8_t>(32, Engine::Allocator::Persistent);
        }
    }
    return commands;
}

void UseHook() {
    NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = [](std::uint16_t type) { return type % 49; };
}

void WriteRead(benchmark::State& state, bool withExtra) {
    UseHook();
    const std::vector<NetworkCommand> commands = MixedCommands(CommandCount(), withExtra);
    Engine::Net::PacketWriter writer;
    NetworkCommand received;
    std::size_t bytes = 0;
    auto once = [&] {
        writer.Clear();
        for (const NetworkCommand& command : commands) NetworkCommandSerialization::Write(writer, command);
        Engine::Net::PacketReader reader(writer.Bytes());
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (!NetworkCommandSerialization::Read(reader, received)) state.SkipWithError("decode failed");
            received.DisposeExternalBytes();
            benchmark::DoNotOptimize(received);
        }
        bytes = writer.Size();
        Engine::FrameArena::Reset();  // the frame loop does this at every frame end
    };
    once();  // warm-up: the writer's buffer reaches its size
    const auto before = Bench::Allocations();
    for (auto _ : state) once();
    state.counters["allocs/list"] = static_cast<double>(Bench::Allocations() - before) / static_cast<double>(state.iterations());
    state.counters["bytes/list"] = static_cast<double>(bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * commands.size()));
}

void BM_WriteReadCommands(benchmark::State& state) { WriteRead(state, false); }
void BM_WriteReadCommandsWithExtraBytes(benchmark::State& state) { WriteRead(state, true); }

// The same bytes copied out and back with memcpy, per command, as the floor.
void BM_MemcpyBaseline(benchmark::State& state) {
    UseHook();
    const std::vector<NetworkCommand> commands = MixedCommands(CommandCount(), false);
    Engine::Net::PacketWriter writer;
    for (const NetworkCommand& command : commands) NetworkCommandSerialization::Write(writer, command);
    std::vector<std::size_t> sizes;
    for (const NetworkCommand& command : commands) sizes.push_back(NetworkCommandSerialization::PayloadCount(command.actionType) + 3);
    const std::vector<std::uint8_t> source(writer.Bytes().begin(), writer.Bytes().end());
    std::vector<std::uint8_t> out(source.size()), back(source.size());
    for (auto _ : state) {
        std::size_t at = 0;
        for (std::size_t size : sizes) {
            std::memcpy(out.data() + at, source.data() + at, size);
            std::memcpy(back.data() + at, out.data() + at, size);
            at += size;
        }
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * commands.size()));
}

}  // namespace

BENCHMARK(BM_MemcpyBaseline);
BENCHMARK(BM_WriteReadCommands);
BENCHMARK(BM_WriteReadCommandsWithExtraBytes);
BENCHMARK_MAIN();
