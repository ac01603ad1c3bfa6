/*
 * Builds random bundles in a temporary folder and keeps them served for as long as the object
 * lives, so that two ways of downloading can be compared on the same bytes. The constructor does
 * all the preparation. After that StartAssets points the global asset system at the server, while
 * TimeCurl fetches the bundles with an external process. Each uses its own subfolder beside the
 * content, and the destructor removes them all.
 */
#pragma once
// Shared by the download benchmarks: a folder of incompressible bundles under one label, signed
// and served by the loopback content server, and curl fetching the same files to disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/Assets.h"
#include "tools/content/ContentBuilder.h"
#include "tools/content/ContentServer.h"

namespace Bench {

// Only the presence of the variable matters; a value of 0 also turns smoke mode on.
inline bool SmokeRun() { return std::getenv("VELTO_BENCH_SMOKE") != nullptr; }

struct BundleContent {
    std::filesystem::path dir;
    std::string prefix;  ///< bundles are "<prefix><i>.bundle", assets "<prefix>/<i>", label prefix
    int count = 0;
    std::unique_ptr<Tools::ContentServer> server;
    std::string publicKey;
    // Counts the bundle files alone, without the catalog, as the base for the reported throughput.
    std::uint64_t totalBytes = 0;

    BundleContent(std::string bundlePrefix, int bundles, std::size_t bundleBytes, std::uint64_t seed)
        : prefix(std::move(bundlePrefix)), count(bundles) {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/velto-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        Tools::ContentBuilder builder;
        std::mt19937_64 random(seed);
        for (int i = 0; i < count; ++i) {
            std::vector<std::uint8_t> data(bundleBytes);
            // Fills whole 8-byte steps only: of 20 bytes, 16 become random and the last 4 stay
            // zero.
            for (std::size_t j = 0; j + 8 <= data.size(); j += 8) {
                const std::uint64_t value = random();
                std::memcpy(&data[j], &value, 8);
            }
            // For prefix "bulk" and i = 3 this adds "bulk3.bundle" with key "bulk/3" and label
            // "bulk". TimeCurl puts the same file name together again, so the two must change
            // together.
            builder.Add(prefix + std::to_string(i) + ".bundle",
                        {.key = prefix + "/" + std::to_string(i), .labels = {prefix}, .data = std::move(data)});
        }
        const Tools::SigningKey key = Tools::SigningKey::Generate();
        Tools::ContentBuilder::Output output;
        std::string error;
        // StartAssets asks for this catalog name with ".json" added.
        if (!builder.TryWrite(dir / "content", "catalog_1", key, output, error)) throw std::runtime_error(error);
        for (const auto& file : output.bundleFiles) totalBytes += std::filesystem::file_size(file);
        publicKey = key.PublicKeyHex();
        server = std::make_unique<Tools::ContentServer>(dir / "content");
        server->Start();
    }
    ~BundleContent() {
        // The server stops before the folder it serves is deleted.
        server->Stop();
        std::filesystem::remove_all(dir);
    }
    // The destructor deletes the folder, so a second owner would lose its files when the first one
    // goes.
    BundleContent(const BundleContent&) = delete;
    BundleContent& operator=(const BundleContent&) = delete;

    const std::string& Label() const { return prefix; }

    /// A fresh asset system on this content with an empty cache, initialised; the caller releases
    /// the returned operation.
    Engine::AssetOperation StartAssets() const {
        // Without this a later pass could find its bundles in the cache and would not measure a
        // download.
        std::filesystem::remove_all(dir / "cache");
        Engine::Assets::Reset();
        Engine::Assets::Configure({.contentRoot = server->BaseUrl(),
                                   .catalogName = "catalog_1.json",
                                   .publicKeyHex = publicKey,
                                   .cacheFolder = dir / "cache"});
        Engine::AssetOperation init = Engine::Assets::InitializeAsync();
        // Waits here so that callers can start their clock on the download alone.
        init.WaitForCompletion();
        return init;
    }

    /// Times curl (with the given options) writing every bundle to disk; seconds per run.
    double TimeCurl(benchmark::State& state, const std::string& options) const {
        // With -f curl reports an HTTP error through its exit code instead of saving the error
        // page as if it were the bundle.
        std::string command = "curl -s -f " + options;
        for (int i = 0; i < count; ++i) {
            command += " -o " + (dir / "curl" / std::to_string(i)).string() + " " + server->BaseUrl() + "/" + prefix +
                       std::to_string(i) + ".bundle";
        }
        double seconds = 0.0;
        for (auto _ : state) {
            // Created before the clock starts, because curl does not make missing folders for -o
            // by itself.
            std::filesystem::create_directories(dir / "curl");
            const auto start = std::chrono::steady_clock::now();
            // The time includes starting the shell and curl, once for all the files together.
            if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.PauseTiming();
            // Deleted after each pass, outside the library's timer and the stopwatch, so curl
            // writes new files every time.
            std::filesystem::remove_all(dir / "curl");
            state.ResumeTiming();
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(totalBytes * state.iterations()));
        return seconds / static_cast<double>(state.iterations());
    }
};

}  // namespace Bench
