// A bundle download cut short goes on from the bytes already written when it is tried again, as
// far as the server answers the range it is asked for; the bundle's hash decides either way.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "AssetsTestFixture.h"
#include "engine/assets/Assets.h"

namespace Engine {
namespace {

namespace fs = std::filesystem;

// A small queue bound: the transfer pauses for the writer, and the bytes queued when it breaks
// are still kept.
constexpr std::size_t kQueueBound = 64 * 1024;

class AssetsResumeTest : public Testing::AssetsTestFixture {
protected:
    void SetUp() override {
        AssetsTestFixture::SetUp();
        Publish(Testing::SampleContent());
    }
    // Downloads the big bundle once; its outcome's error, empty on success.
    std::string Download() {
        auto download = Assets::DownloadDependenciesAsync("data/big");
        EXPECT_TRUE(StepUntilDone(download));
        std::string error = download.Succeeded() ? "" : download.Error();
        Assets::Release(download);
        return error;
    }
    std::vector<std::uint8_t> Read(const fs::path& path) const {
        std::ifstream file(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
    }
};

TEST_F(AssetsResumeTest, ACutDownloadGoesOnFromTheBytesWrittenAsFarAsTheServerAnswersTheRange) {
    const std::uint64_t size = fs::file_size(content_ / "big.bundle");
    const std::uint64_t cut = size / 2;
    // The resumed request's answer, as plain fields: GCC 12 at -O3 falsely warns of an
    // uninitialised string in a table of designated-initialiser faults.
    struct Case {
        const char* name;
        bool ignoreRange;
        std::optional<std::uint64_t> rangeFrom;
        std::string error;  // of the resumed attempt
    };
    const std::string otherRange =
        "Failed to download bundle big.bundle: the server answered with another range than asked for";
    const Case cases[] = {
        {"the server goes on from the bytes kept", false, std::nullopt, ""},
        {"the server ignores the range", true, std::nullopt, ""},
        {"the server answers another range", false, 0, otherRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cache_);
        ConfigureRemoteWithQueueBound(kQueueBound);
        const std::uint64_t before = Assets::ReceivedBytes();
        server_->AddFault({.pathContains = "big.bundle", .truncateAfterBytes = cut, .count = 1});
        ASSERT_TRUE(Download().starts_with("Failed to download bundle big.bundle: "));
        EXPECT_EQ(Assets::ReceivedBytes() - before, cut);
        EXPECT_EQ(CachedParts(), 1u) << "the bytes written stay for the next attempt";

        Tools::ContentServer::Fault answer;
        answer.pathContains = "big.bundle";
        answer.ignoreRange = c.ignoreRange;
        answer.rangeFrom = c.rangeFrom;
        server_->AddFault(answer);
        const std::uint64_t atRetry = Assets::ReceivedBytes();
        EXPECT_EQ(Download(), c.error);
        const std::uint64_t retried = Assets::ReceivedBytes() - atRetry;
        if (c.ignoreRange) {
            EXPECT_EQ(retried, size) << "the whole body again";
        } else if (c.error.empty()) {
            EXPECT_EQ(retried + cut, size) << "the bundle's size in all";
            RecordProperty("bytesFetchedForACutTransfer", std::to_string(retried + cut));
            RecordProperty("bundleBytes", std::to_string(size));
        } else {
            EXPECT_EQ(CachedParts(), 0u) << "bytes a lying server answered with are not gone on from";
            EXPECT_EQ(Download(), "") << "the next attempt starts from the first byte";
        }
        const CatalogBundle& big = *Assets::Catalog()->FindBundle("big.bundle");
        EXPECT_TRUE(Read(cache_ / AssetCache::kBundleFolder / big.sha256) == Read(content_ / "big.bundle"));
        EXPECT_EQ(CachedParts(), 0u);
    }
}

}  // namespace
}  // namespace Engine
