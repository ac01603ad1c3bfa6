// The fade-out system's late tick over N entries (10000; 200 in smoke mode) whose targets are
// half destroyed, so each tick writes "_Alpha" on the living half and drops the other half;
// against the same writes made directly on the living targets, without the list.
//   build/release/bin/velto_core_fade_bench --benchmark_counters_tabular=true
//   VELTO_BENCH_SMOKE=1 build/release/bin/velto_core_fade_bench --benchmark_min_time=0.01   (CI)
//
// "ns/entry" is one tick divided by the entries it walks; "allocs/tick" counts heap allocations
// inside the tick; "x_direct" is the tick's time over the direct writes' time. The list is put
// back to its full N entries (untimed) before every tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Shader.h"
#include "src/core/effects/VeltoFadeOutSystem.h"
#include "src/core/effects/VeltoMaterialProperty.h"

namespace {

using GameCode::Core::VeltoFadeOutSystem;
using GameCode::Core::VeltoMaterialProperty;
constexpr float kFrame = 1.0f / 60.0f;

double directSeconds = 0.0;

bool SmokeMode() {
    const char* smoke = std::getenv("VELTO_BENCH_SMOKE");
    return smoke != nullptr && std::string(smoke) == "1";
}

VeltoFadeOutSystem& Fade() {
    static VeltoFadeOutSystem* fade = VeltoFadeOutSystem::Warmup().GetResultBlocking();
    return *fade;
}

// N targets with their material copies made, every other one destroyed afterwards.
struct Targets {
    std::vector<VeltoMaterialProperty*> living;
    std::vector<VeltoFadeOutSystem::FadeOutInstruction> entries;

    explicit Targets(int count) {
        auto shared = Engine::Material::Create("Body");
        const int alpha = Engine::Shader::PropertyToID(VeltoFadeOutSystem::kAlphaProperty);
        std::vector<Engine::SceneObject*> doomed;
        for (int i = 0; i < count; ++i) {
            Engine::SceneObject& object = Engine::SceneObject::Create("Target");
            auto& renderer = object.AddComponent<Engine::MeshRenderer>();
            renderer.SetSharedMaterial(shared);
            auto& property = object.AddComponent<VeltoMaterialProperty>();
            property.meshRenderers = {&renderer};
            property.SetValue(alpha, 1.0f);
            // Long fades: every living entry writes in every tick.
            entries.push_back({&property, 0.0f, 1.0e6f, 1.0e6f});
            (i % 2 == 0 ? doomed.push_back(&object) : living.push_back(&property));
        }
        for (Engine::SceneObject* object : doomed) Engine::DestroyImmediate(*object);
        Engine::FrameLoop::Step(kFrame);
    }
    ~Targets() {
        for (VeltoMaterialProperty* property : living) Engine::DestroyImmediate(property->Owner());
        Engine::FrameLoop::Step(kFrame);
    }
};

void BM_DirectSetValue(benchmark::State& state) {
    Targets targets(static_cast<int>(state.range(0)));
    const int alpha = Engine::Shader::PropertyToID(VeltoFadeOutSystem::kAlphaProperty);
    double seconds = 0.0;
    float value = 0.5f;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (VeltoMaterialProperty* property : targets.living) property->SetValue(alpha, value);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        value = value > 0.25f ? value - 1.0e-6f : 0.5f;
    }
    directSeconds = seconds / static_cast<double>(state.iterations());
}

void BM_FadeOutTickHalfDestroyed(benchmark::State& state) {
    VeltoFadeOutSystem& fade = Fade();
    const int count = static_cast<int>(state.range(0));
    Targets targets(count);
    fade.ReplaceInstructions(targets.entries);
    fade.SingletonLateTick(kFrame);  // the list reaches its working room
    double seconds = 0.0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        fade.ReplaceInstructions(targets.entries);
        const auto before = Bench::Allocations();
        const auto start = std::chrono::steady_clock::now();
        fade.SingletonLateTick(kFrame);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations += Bench::Allocations() - before;
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    if (fade.Instructions().size() != targets.living.size()) state.SkipWithError("destroyed entries were kept");
    const double perTick = seconds / static_cast<double>(state.iterations());
    state.counters["ns/entry"] = perTick * 1.0e9 / count;
    state.counters["allocs/tick"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    if (directSeconds > 0.0) state.counters["x_direct"] = perTick / directSeconds;
    fade.ReplaceInstructions({});
}

}  // namespace

int main(int argc, char** argv) {
    Engine::Log::SetConsoleEnabled(false);
    const int count = SmokeMode() ? 200 : 10000;
    // The baseline first: the tick's run reads its time for the ratio.
    benchmark::RegisterBenchmark("BM_DirectSetValue", BM_DirectSetValue)->Arg(count)->UseManualTime();
    benchmark::RegisterBenchmark("BM_FadeOutTickHalfDestroyed", BM_FadeOutTickHalfDestroyed)->Arg(count)->UseManualTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
