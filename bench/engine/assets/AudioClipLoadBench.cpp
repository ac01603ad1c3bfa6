// Main-thread time of loading a 180 s audio-clip asset against decoding the same MP3 on the main
// thread. "main_vs_decode" is the main thread's share of the work: its time inside the load's call
// and the frames until completion, divided by the time of a decode.
//
//     build/release/bin/engine_assets_bench --benchmark_filter=AudioClip
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "bench/engine/assets/BundleContent.h"
#include "engine/assets/Assets.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "tests/support/SilentMp3.h"
#include "tools/content/ContentBuilder.h"
#include "tools/content/SigningKey.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "music/long";
// 1152 samples a frame at 44100 Hz.
int Mp3Frames() { return Bench::SmokeRun() ? 400 : 180 * 44100 / 1152; }

// Owns a temporary folder holding the built content and the asset cache, and keeps the MP3 bytes
// so that the decode benchmark works on the same data the bundle was built from. The destructor
// removes the whole folder.
struct ClipContent {
    ClipContent() {
        // mkdtemp overwrites the trailing X characters in place, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/velto-clip-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        // In integer arithmetic a full run makes 180 * 44100 / 1152 = 6890 frames, just under 180
        // s; a smoke run makes 400, about 10.4 s.
        mp3 = Engine::Testing::MakeSilentMp3Frames(Mp3Frames());
        Tools::ContentBuilder builder;
        builder.Add("music.bundle", {.key = kKey, .type = Engine::AssetType::AudioClip, .data = mp3});
        Tools::ContentBuilder::Output output;
        std::string error;
        builder.TryWrite(dir / "content", Tools::ContentBuilder::CatalogBaseName("1", false), key, output, error);
    }
    ~ClipContent() { fs::remove_all(dir); }
    // Resets the asset system before configuring it for this content, then blocks for at most 10 s
    // on initialization. The caller releases the returned operation.
    Engine::AssetOperation StartAssets() const {
        Engine::Assets::Reset();
        Engine::Assets::Configure({.contentRoot = (dir / "content").string(),
                                   .catalogName = "catalog_1.json",
                                   .publicKeyHex = key.PublicKeyHex(),
                                   .cacheFolder = dir / "cache"});
        Engine::AssetOperation init = Engine::Assets::InitializeAsync();
        init.WaitForCompletion(std::chrono::seconds(10));
        return init;
    }

    fs::path dir;
    // Initialized before the constructor body runs, so the builder and the later configuration use
    // the same key pair.
    Tools::SigningKey key = Tools::SigningKey::Generate();
    std::vector<std::uint8_t> mp3;
};

ClipContent& Content() {
    static ClipContent content;
    return content;
}

// Mean seconds per decode, handed from the decode benchmark to the load benchmark. It stays 0 when
// a filter leaves the decode out, and the ratio is then not reported.
double decodeSeconds = 0.0;

void BM_AudioClip_DecodeOnMainThread(benchmark::State& state) {
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Engine::AudioClip clip;
        std::string error;
        if (!Engine::AudioClip::TryDecodeMp3(Content().mp3, clip, error)) state.SkipWithError(error.c_str());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    decodeSeconds = seconds / static_cast<double>(state.iterations());
}

void BM_AudioClip_LoadAssetMainThreadTime(benchmark::State& state) {
    Engine::Log::SetConsoleEnabled(false);
    Engine::AssetOperation init = Content().StartAssets();
    double mainSeconds = 0.0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto load = Engine::Assets::LoadAssetAsync<Engine::AudioClip>(kKey);
        mainSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        // Sleeps at least 200 us between frames, so the cap of 100000 allows 20 s or more. The
        // clock restarts after each sleep, which keeps waiting out of mainSeconds.
        for (int i = 0; i < 100000 && !load.IsDone(); ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            start = Clock::now();
            Engine::FrameLoop::Step(1.0f / 60.0f);
            mainSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        if (!load.Succeeded()) state.SkipWithError(load.Error().c_str());
        Engine::Assets::Release(load);
    }
    Engine::Assets::Release(init);
    // For example, 0.010 s over 5 loads gives main_ms = 2; against a decode of 0.1 s,
    // main_vs_decode is 0.02.
    const double perLoad = mainSeconds / static_cast<double>(state.iterations());
    state.counters["main_ms"] = perLoad * 1e3;
    if (decodeSeconds > 0.0) state.counters["main_vs_decode"] = perLoad / decodeSeconds;
}

// Registered first because the load benchmark divides by the decode time measured here.
BENCHMARK(BM_AudioClip_DecodeOnMainThread)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AudioClip_LoadAssetMainThreadTime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
