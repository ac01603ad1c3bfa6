/*
 * Exercises the on-disk cache for bundles and catalogues in a fresh temporary folder per test. A
 * bundle goes through a writer that takes chunks and becomes an entry only when Commit finds the
 * announced size and SHA-256; otherwise no file may remain. Further tests check which leftover
 * part files are cleaned up and which catalogue names are accepted.
 */
#include "engine/assets/AssetCache.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace Engine {
namespace {

namespace fs = std::filesystem;

class AssetCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/velto-cache-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Counts whatever is in the folder, part files included, so a result of 0 also proves that no
    // temporary file stayed behind.
    std::size_t FilesIn(const fs::path& folder) const {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
        return count;
    }
    fs::path dir_;
};

TEST_F(AssetCacheTest, OnlyAVerifiedDownloadBecomesAnEntry) {
    const std::string content = "bundle bytes";
    const std::vector<std::uint8_t> bytes(content.begin(), content.end());
    // The announced size is 12 bytes. The cases below split the content into 5 and 7 bytes, stop
    // after 5, change one byte at equal length, or send 12 + 5 = 17.
    const CatalogBundle bundle{"a.bundle", bytes.size(), Sha256::HexOf(content)};
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> chunks;
        bool writesAccepted;
        bool committed;
        const char* error;
    };
    const auto half = std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 5);
    const auto rest = std::vector<std::uint8_t>(bytes.begin() + 5, bytes.end());
    auto wrong = bytes;
    wrong[0] = 'B';
    const Case cases[] = {
        {"whole, in two chunks", {half, rest}, true, true, ""},
        {"cut short", {half}, true, false, "Bundle a.bundle is incomplete (5 of 12 bytes)"},
        {"same size, other bytes", {wrong}, true, false, "Bundle a.bundle failed its integrity check (SHA-256 mismatch)"},
        {"longer than announced", {bytes, half}, false, false, "Bundle a.bundle could not be written to the cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case keeps an entry committed by one case from being found by the next.
        AssetCache cache(dir_ / c.name);
        std::string error;
        auto writer = cache.BeginWrite(bundle, error);
        ASSERT_NE(writer, nullptr) << error;
        bool accepted = true;
        // Write stands before the && so that later chunks are still offered after a refusal; the
        // other order would skip them.
        for (const auto& chunk : c.chunks) accepted = writer->Write(chunk) && accepted;
        EXPECT_EQ(accepted, c.writesAccepted);
        EXPECT_EQ(writer->Commit(error), c.committed);
        EXPECT_EQ(cache.Has(bundle), c.committed);
        if (!c.committed) {
            EXPECT_EQ(error, c.error);
        }
        // The writer is still alive here, so a failed Commit has to remove its part file itself
        // and not leave that to the destructor.
        EXPECT_EQ(FilesIn(dir_ / c.name / AssetCache::kBundleFolder), c.committed ? 1u : 0u);
    }
    // A writer dropped without a commit leaves nothing either.
    AssetCache cache(dir_ / "dropped");
    std::string error;
    // The writer is a temporary, destroyed at the end of this statement, before the folder is
    // counted.
    cache.BeginWrite(bundle, error)->Write(half);
    EXPECT_EQ(FilesIn(dir_ / "dropped" / AssetCache::kBundleFolder), 0u);
}

TEST_F(AssetCacheTest, StalePartsOfEndedProcessesAreRemovedAndLivePartsKept) {
    AssetCache cache(dir_);
    fs::create_directories(dir_ / AssetCache::kBundleFolder);
    const pid_t child = ::fork();
    // _exit ends the child at once, without running the exit handlers or flushing the buffers it
    // inherited from the test process.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);  // a pid that no longer runs
    // Sixty-four characters is the length of a SHA-256 in hex, giving the names the form of real
    // entries.
    const std::string sha(64, 'a');
    // Part names carry the id of the process writing them. The two parts differ only in that id,
    // so whether the process still runs decides which one is removed.
    const fs::path dead = dir_ / AssetCache::kBundleFolder / (sha + "." + std::to_string(child) + "-1.part");
    const fs::path live = dir_ / AssetCache::kBundleFolder / (sha + "." + std::to_string(::getpid()) + "-1.part");
    const fs::path entry = dir_ / AssetCache::kBundleFolder / sha;
    for (const fs::path& path : {dead, live, entry}) std::ofstream(path) << "x";
    cache.RemoveStaleParts();
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(entry));
}

TEST_F(AssetCacheTest, CataloguesAreCachedUnderSafeNamesOnly) {
    AssetCache cache(dir_);
    std::string error;
    EXPECT_TRUE(cache.WriteCatalog("catalog_1.json", "{}", error)) << error;
    EXPECT_EQ(cache.ReadCatalog("catalog_1.json"), "{}");
    EXPECT_FALSE(cache.WriteCatalog("../escape.json", "{}", error));
    // A name that climbs out of the folder is refused on reading too, and reads as absent.
    EXPECT_EQ(cache.ReadCatalog("../escape.json"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.json"));
}

}  // namespace
}  // namespace Engine
