/*
 * Checks that a bundle survives being serialised and parsed again, and that damaged bytes are
 * refused with a specific reason. The damaged inputs are all derived from one valid serialised
 * bundle, apart from the empty one.
 */
#include "engine/assets/BundleFile.h"

#include <gtest/gtest.h>

namespace Engine {
namespace {

TEST(BundleFileTest, RoundTripsEntriesAndRefusesDamagedFiles) {
    BundleFile bundle;
    bundle.Add("a/one", {1, 2, 3});
    bundle.Add("empty", {});
    bundle.Add("b/two", std::vector<std::uint8_t>(1000, 7));
    // A duplicate key throws and leaves the first entry as it was, which the parsed copy confirms
    // below.
    EXPECT_THROW(bundle.Add("a/one", {}), std::invalid_argument);
    const std::vector<std::uint8_t> bytes = bundle.Serialize();

    BundleFile parsed;
    std::string error;
    ASSERT_TRUE(BundleFile::TryParse(bytes, parsed, error)) << error;
    ASSERT_EQ(parsed.Entries().size(), 3u);
    EXPECT_EQ(*parsed.Find("a/one"), (std::vector<std::uint8_t>{1, 2, 3}));
    // An entry without bytes is still found; only a missing key gives a null pointer.
    EXPECT_TRUE(parsed.Find("empty")->empty());
    EXPECT_EQ(parsed.Find("b/two")->size(), 1000u);
    EXPECT_EQ(parsed.Find("missing"), nullptr);

    std::vector<std::uint8_t> badMagic = bytes;
    badMagic[0] = 'X';
    std::vector<std::uint8_t> trailing = bytes;
    trailing.push_back(0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    // The shortened input keeps its opening bytes, so parsing gets past the first check before it
    // runs out.
    const Case cases[] = {
        {"empty file", {}, "Not a bundle file"},
        {"bad magic", badMagic, "Not a bundle file"},
        {"cut inside an entry", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 10), "Bundle file is cut short"},
        {"trailing bytes", trailing, "Bundle file has trailing bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleFile out;
        std::string reason;
        EXPECT_FALSE(BundleFile::TryParse(c.bytes, out, reason));
        EXPECT_EQ(reason, c.error);
    }
}

}  // namespace
}  // namespace Engine
