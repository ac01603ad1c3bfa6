// A sound-effect play request on a full pool (a steal) against starting a bare audio source,
// with the heap allocations of each; a play request is meant to allocate nothing.
//   build/release/bin/velto_core_audio_bench
//   build/release/bin/velto_core_audio_bench --benchmark_min_time=0.01      (smoke run)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "src/core/audio/GameAudioComponentTypes.h"
#include "src/core/audio/GameAudioPool.h"

namespace {

using GameCode::Core::GameAudioPool;

// The template is text, so each run parses its own copy in FullPool. The source has playOnAwake
// off, which leaves starting playback to the pool's play requests.
constexpr const char* kUnitJson = R"({"name":"Unit","components":[
    {"type":"AudioSource","fields":{"playOnAwake":false}},
    {"type":"GameAudioUnit","fields":{"audioSource":""}}]})";

// The buffer holds 8000 * 60 = 480,000 zero samples, a minute at 8000 a second, so a unit that
// starts the clip during set-up is still busy when measuring begins.
std::shared_ptr<Engine::AudioClip> LongClip() {
    return std::make_shared<Engine::AudioClip>(8000, 1, std::vector<float>(8000 * 60));
}

/// An initialised pool of eight units, all busy at weight 0.
GameAudioPool& FullPool(const std::shared_ptr<Engine::AudioClip>& clip) {
    GameCode::Core::GameAudioComponentTypes::Register();
    Engine::SceneObject& object = Engine::SceneObject::Create("Pool");
    // The object stays inactive until unitTemplate is set, so the pool does not start up without
    // the template it builds its units from.
    object.SetActive(false);
    auto& pool = object.AddComponent<GameAudioPool>();
    auto unit = std::make_shared<Engine::ObjectTemplate>();
    std::string error;
    if (!Engine::ObjectTemplate::TryParse(kUnitJson, *unit, error)) throw std::runtime_error(error);
    pool.unitTemplate = unit;
    object.SetActive(true);
    // The units appear over several frames. The loop steps at most 100 frames, about 1.7 seconds
    // of game time, and the check below then throws instead of measuring an empty pool.
    for (int i = 0; i < 100 && !pool._poolInitialized; ++i) Engine::FrameLoop::Step(1.0f / 60);
    if (!pool._poolInitialized) throw std::runtime_error("the pool made no units");
    // One request per unit uses up the free units, so the next TryPlay has to take a unit that is
    // already playing.
    for (int i = 0; i < pool.poolSize; ++i) pool.TryPlay(clip);
    return pool;
}

void Report(benchmark::State& state, std::uint64_t before) {
    // Call this after the measuring loop, when iterations() holds the full count. The caller reads
    // "before" once its set-up is done, so building the clip, source or pool is left out.
    state.counters["allocs/op"] =
        static_cast<double>(Bench::Allocations() - before) / static_cast<double>(state.iterations());
}

void BM_AudioSourcePlay(benchmark::State& state) {
    Engine::Log::SetConsoleEnabled(false);
    Engine::FrameLoop::ResetWorld();
    auto clip = LongClip();
    auto& source = Engine::SceneObject::Create("Source").AddComponent<Engine::AudioSource>();
    const std::uint64_t before = Bench::Allocations();
    for (auto _ : state) {
        source.SetClip(clip);
        source.Play();
        benchmark::DoNotOptimize(source.IsPlaying());
    }
    Report(state, before);
    Engine::FrameLoop::ResetWorld();
}
BENCHMARK(BM_AudioSourcePlay);

void BM_GameAudioPoolStealingPlay(benchmark::State& state) {
    Engine::Log::SetConsoleEnabled(false);
    Engine::FrameLoop::ResetWorld();
    auto clip = LongClip();
    GameAudioPool& pool = FullPool(clip);
    const std::uint64_t before = Bench::Allocations();
    // No frame is stepped inside the loop, so game time stands still and each request meets the
    // same full pool.
    for (auto _ : state) benchmark::DoNotOptimize(pool.TryPlay(clip, glm::vec3(1, 2, 3), 1.0f, 0));
    Report(state, before);
    Engine::FrameLoop::ResetWorld();
}
BENCHMARK(BM_GameAudioPoolStealingPlay);

}  // namespace

BENCHMARK_MAIN();
