// The main thread's longest frame while a large picture (4096 x 4096 PNG; 512 x 512 in smoke
// mode) is decoded: decoded inside the frame that takes it in ("InFrame", what a decode in the
// web pump costs), against decoded on a worker while the frames go on ("OnWorker", what the web
// image loader does).
//   build/release/bin/engine_web_bench --benchmark_counters_tabular=true
//   VELTO_BENCH_SMOKE=1 build/release/bin/engine_web_bench --benchmark_min_time=0.01   (CI)
//
// The reported time is the mean over 5 pictures of the longest frame of one picture's decode;
// "frames" counts the frames, paced at 60 a second, stepped until the picture was there;
// "x_in_frame" is the worker's longest frame over the in-frame one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/tasks/Task.h"
#include "engine/web/Texture.h"
#include "tests/engine/web/MediaFixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kFrame = 1.0f / 60.0f;

double inFrameSeconds = 0.0;

bool SmokeMode() {
    const char* smoke = std::getenv("VELTO_BENCH_SMOKE");
    return smoke != nullptr && std::string(smoke) == "1";
}

const std::vector<std::uint8_t>& Picture() {
    static const std::vector<std::uint8_t> png = SmokeMode() ? Engine::Testing::MakePng(512, 512)
                                                             : Engine::Testing::MakePng(4096, 4096);
    return png;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void BM_LongestFrame_InFrame(benchmark::State& state) {
    Engine::Log::SetConsoleEnabled(false);
    double longest = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Engine::Texture texture;
        std::string error;
        if (!Engine::Texture::TryDecode(Picture(), texture, error)) state.SkipWithError(error.c_str());
        Engine::FrameLoop::Step(kFrame);
        const double frame = Seconds(Clock::now() - start);
        longest = std::max(longest, frame);
        state.SetIterationTime(frame);
    }
    inFrameSeconds = longest;
    state.counters["frames"] = 1;
}

void BM_LongestFrame_OnWorker(benchmark::State& state) {
    Engine::Log::SetConsoleEnabled(false);
    double worst = 0.0;
    double frames = 0.0;
    for (auto _ : state) {
        double longest = 0.0;
        int stepped = 0;
        Engine::Task<Engine::Texture::DecodeResult> decoding = Engine::Texture::DecodeAsync(Picture());
        while (decoding.Status() == Engine::TaskStatus::Pending) {
            const auto start = Clock::now();
            Engine::FrameLoop::Step(kFrame);
            longest = std::max(longest, Seconds(Clock::now() - start));
            ++stepped;
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(kFrame * 1e6f)));  // paced
        }
        if (decoding.GetResultBlocking(1).texture == nullptr) state.SkipWithError("not decoded");
        worst = std::max(worst, longest);
        frames = stepped;
        state.SetIterationTime(longest);
    }
    state.counters["frames"] = frames;
    if (inFrameSeconds > 0.0) state.counters["x_in_frame"] = worst / inFrameSeconds;
}

// A fixed count: the worker's frames are so short that a time target would take thousands of decodes.
BENCHMARK(BM_LongestFrame_InFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongestFrame_OnWorker)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
