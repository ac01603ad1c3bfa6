/*
 * Checks the on-disk bundle cache directly, without a server or the Assets front end. A bundle
 * goes through BeginWrite, Write and Commit, and the tests count the files in the bundle folder to
 * see whether a finished entry, a part file or nothing is left. One test forks a second process,
 * since deciding which part files are stale depends on who is still alive. The fixture gives each
 * test a fresh temporary directory and removes it afterwards, so no test sees another's files.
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
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/velto-cache-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::size_t FilesIn(const fs::path& folder) const {
        std::size_t count = 0;
        // The iterator throws when the folder does not exist, so a count of 0 also proves that the
        // cache created it.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
        return count;
    }
    fs::path dir_;
};

TEST_F(AssetCacheTest, OnlyAVerifiedDownloadBecomesAnEntry) {
    const std::string content = "bundle bytes";
    const std::vector<std::uint8_t> bytes(content.begin(), content.end());
    const CatalogBundle bundle{"a.bundle", bytes.size(), Sha256::HexOf(content)};
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> chunks;
        bool writesAccepted;
        bool committed;
        const char* error;
    };
    // The 12 bytes split into 5 and 7. Sending the first part alone gives the "5 of 12 bytes" in
    // the second case.
    const auto half = std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 5);
    const auto rest = std::vector<std::uint8_t>(bytes.begin() + 5, bytes.end());
    auto wrong = bytes;
    // The length stays at 12, so the size check passes and the hash has to catch the change.
    wrong[0] = 'B';
    const Case cases[] = {
        {"whole, in two chunks", {half, rest}, true, true, ""},
        {"cut short", {half}, true, false, "Bundle a.bundle is incomplete (5 of 12 bytes)"},
        {"same size, other bytes", {wrong}, true, false, "Bundle a.bundle failed its integrity check (SHA-256 mismatch)"},
        {"longer than announced", {bytes, half}, false, false, "Bundle a.bundle could not be written to the cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssetCache cache(dir_ / c.name);
        std::string error;
        auto writer = cache.BeginWrite(bundle, error);
        ASSERT_NE(writer, nullptr) << error;
        bool accepted = true;
        // Write stands to the left of &&, so later chunks are still offered after one has been
        // refused.
        for (const auto& chunk : c.chunks) accepted = writer->Write(chunk) && accepted;
        EXPECT_EQ(accepted, c.writesAccepted);
        // Commit is called even after a refused write: it has to fail then too, and it supplies
        // the error text compared below.
        EXPECT_EQ(writer->Commit(error), c.committed);
        EXPECT_EQ(cache.Has(bundle), c.committed);
        if (!c.committed) {
            EXPECT_EQ(error, c.error);
        }
        // This counts part files as well, so a commit must leave exactly one file, and a failed
        // one must have removed its part while the writer object still exists.
        EXPECT_EQ(FilesIn(dir_ / c.name / AssetCache::kBundleFolder), c.committed ? 1u : 0u);
    }
    // A writer dropped without a commit leaves nothing either.
    AssetCache cache(dir_ / "dropped");
    std::string error;
    // The returned writer is a temporary destroyed at the end of this statement, so its clean-up
    // has run before the count below.
    cache.BeginWrite(bundle, error)->Write(half);
    EXPECT_EQ(FilesIn(dir_ / "dropped" / AssetCache::kBundleFolder), 0u);
}

TEST_F(AssetCacheTest, OnlyPartsThatNoLiveWriterHoldsAreRemoved) {
    AssetCache cache(dir_);
    const std::string content = "bundle bytes";
    const CatalogBundle bundle{"a.bundle", content.size(), Sha256::HexOf(content)};
    std::string error;
    auto ours = cache.BeginWrite(bundle, error);
    ASSERT_NE(ours, nullptr) << error;

    // Another process writing into the same cache, until told to end without cleaning up.
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    // The child inherits the cache object and then opens a writer of its own for the same bundle,
    // which gives the folder a second part.
    const pid_t child = ::fork();
    if (child == 0) {
        std::string childError;
        auto writer = cache.BeginWrite(bundle, childError);
        // The child reports over the pipe because a failed assertion there would not reach the
        // parent's test result.
        char byte = writer ? 'w' : 'x';
        (void)!::write(fromChild[1], &byte, 1);
        (void)!::read(toChild[0], &byte, 1);
        ::_exit(0);  // as if killed: no exit handler runs
    }
    char byte = 0;
    // Blocks until the child has opened its writer; without this wait the count of three below
    // would depend on timing.
    ASSERT_EQ(::read(fromChild[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'w');

    const fs::path folder = dir_ / AssetCache::kBundleFolder;
    const std::string sha(64, 'a');
    // An earlier run whose process had our pid (a container's first process has the same one each time).
    const fs::path samePid = folder / (sha + "." + std::to_string(::getpid()) + "-999999.part");
    // The bare hash has no extension, so it looks like a finished entry, which the clean-up must
    // leave alone.
    const fs::path entry = folder / sha;
    for (const fs::path& path : {samePid, entry}) std::ofstream(path) << "x";
    const auto parts = [&] {
        std::size_t count = 0;
        for (const auto& file : fs::directory_iterator(folder)) count += file.path().extension() == AssetCache::kPartSuffix;
        return count;
    };
    // Our writer's part, the child's part and the planted one; the entry does not count.
    ASSERT_EQ(parts(), 3u);

    cache.RemoveStaleParts();
    EXPECT_FALSE(fs::exists(samePid));
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_EQ(parts(), 2u) << "our writer's part and the other live process's part stay";

    (void)!::write(toChild[1], "e", 1);
    ::waitpid(child, nullptr, 0);
    // waitpid has returned, so the child is certainly gone and its part has no holder left.
    cache.RemoveStaleParts();
    EXPECT_EQ(parts(), 1u) << "the ended process's part goes, ours stays";
    // Writing through our writer after two clean-ups shows that its part was still usable, not
    // just still listed.
    ASSERT_TRUE(ours->Write(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
    EXPECT_TRUE(ours->Commit(error)) << error;
    EXPECT_EQ(parts(), 0u);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
}

TEST_F(AssetCacheTest, CataloguesAreCachedUnderSafeNamesOnly) {
    AssetCache cache(dir_);
    std::string error;
    EXPECT_TRUE(cache.WriteCatalog("catalog_1.json", "{}", error)) << error;
    EXPECT_EQ(cache.ReadCatalog("catalog_1.json"), "{}");
    EXPECT_FALSE(cache.WriteCatalog("../escape.json", "{}", error));
    // Reading refuses the same name by returning nullopt, the answer for no catalogue, instead of
    // throwing.
    EXPECT_EQ(cache.ReadCatalog("../escape.json"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.json"));
}

}  // namespace
}  // namespace Engine
