/*
 * Builds catalogues of bundles and assets, both through the Add methods and as raw JSON text, and
 * checks parsing, lookup and dependency walks. Small string helpers produce the JSON so that a
 * case can spoil one detail and leave the rest valid. Lookup goes from a label or key to assets,
 * then through their dependencies to the bundles that hold them. The last tests guard the limits:
 * nesting depth, very long dependency chains and cycles.
 */
#include "engine/assets/ContentCatalog.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/JsonDepth.h"

namespace Engine {
namespace {

// Just the shape matters here: 64 lower-case hex digits get past the digest check, and no test
// compares the value with real content.
const std::string kSha(64, 'a');

// Both arguments are pasted in as they are: the caller supplies the commas between entries, and an
// empty string gives an empty array.
std::string CatalogJson(const std::string& bundles, const std::string& assets) {
    return R"({"formatVersion":1,"bundles":[)" + bundles + R"(],"assets":[)" + assets + "]}";
}

std::string Bundle(const std::string& name, const std::string& sha = kSha) {
    return R"({"name":")" + name + R"(","size":10,"sha256":")" + sha + R"("})";
}

// The extra text lands after the last field, so it must bring its own leading comma, as in the
// dependencies case below.
std::string Asset(const std::string& key, const std::string& bundle, const std::string& extra = "") {
    return R"({"key":")" + key + R"(","type":"text","bundle":")" + bundle + R"(","size":3,"sha256":")" + kSha +
           "\"" + extra + "}";
}

TEST(ContentCatalogTest, RoundTripsAndResolvesLabelsWithDependencies) {
    ContentCatalog catalog;
    catalog.AddBundle({"a.bundle", 10, kSha});
    catalog.AddBundle({"b.bundle", 20, std::string(64, 'b')});
    catalog.AddBundle({"c.bundle", 30, std::string(64, 'c')});
    // The icon carries no label, so a query by label can reach it and c.bundle just through the
    // menu's dependency.
    catalog.AddAsset({"ui/icon", "icon", AssetType::Texture, {}, "c.bundle", {}, 1, kSha});
    catalog.AddAsset({"ui/menu", "menu", AssetType::Template, {"client"}, "a.bundle", {"ui/icon"}, 2, kSha});
    catalog.AddAsset({"code/x", "x.dll", AssetType::Bytes, {"client", "server"}, "b.bundle", {}, 3, kSha});

    ContentCatalog parsed;
    std::string error;
    ASSERT_TRUE(ContentCatalog::TryParse(catalog.Serialize(), parsed, error)) << error;
    // Comparing the serialised text covers the fields that Serialize writes without listing them
    // one by one.
    EXPECT_EQ(parsed.Serialize(), catalog.Serialize());
    ASSERT_NE(parsed.FindAsset("ui/menu"), nullptr);
    EXPECT_EQ(parsed.FindAsset("ui/menu")->type, AssetType::Template);
    EXPECT_EQ(parsed.FindAsset("code/x")->name, "x.dll");

    auto names = [](const std::vector<const CatalogBundle*>& bundles) {
        std::vector<std::string> out;
        for (const auto* b : bundles) out.push_back(b->name);
        return out;
    };
    // The label pulls in the icon's bundle through the menu's dependency.
    EXPECT_EQ(names(parsed.BundlesFor("client")), (std::vector<std::string>{"a.bundle", "b.bundle", "c.bundle"}));
    // The server label matches code/x alone, which has no dependencies. The next line passes an
    // asset key where a label stood, as BundlesFor takes either, and an unknown name gives an
    // empty list, not an error.
    EXPECT_EQ(names(parsed.BundlesFor("server")), (std::vector<std::string>{"b.bundle"}));
    EXPECT_EQ(names(parsed.BundlesFor("ui/icon")), (std::vector<std::string>{"c.bundle"}));
    EXPECT_TRUE(parsed.BundlesFor("nothing").empty());
    // Resolve matches ui/menu and code/x, and the dependency walk adds ui/icon, which makes three.
    // The icon has to come before the menu that needs it.
    auto ordered = parsed.WithDependencies(parsed.Resolve("client"));
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0]->key, "ui/icon");  // dependency first
    EXPECT_EQ(ordered[1]->key, "ui/menu");
}

TEST(ContentCatalogTest, MalformedCataloguesAreRefusedWithAReason) {
    struct Case {
        const char* name;
        std::string json;
        const char* reason;
    };
    // Reasons are fragments of the message, so the wording around them can change. The unknown
    // type entry also lacks a size and a digest, so its type must be refused before those are
    // looked at. The missing size case is written out by hand because Bundle puts a size in its
    // output.
    const Case cases[] = {
        {"not json", "{nope", "parse error"},
        {"wrong format version", R"({"formatVersion":2,"bundles":[],"assets":[]})", "format version"},
        {"bundle escaping the folder", CatalogJson(Bundle("../evil"), ""), "Unsafe bundle name"},
        {"bundle with a folder", CatalogJson(Bundle("dir/x.bundle"), ""), "Unsafe bundle name"},
        {"hidden bundle", CatalogJson(Bundle(".bundle"), ""), "Unsafe bundle name"},
        {"bad hash", CatalogJson(Bundle("a", "XYZ"), ""), "SHA-256"},
        {"duplicate bundle", CatalogJson(Bundle("a") + "," + Bundle("a"), ""), "twice"},
        {"unknown bundle", CatalogJson(Bundle("a"), Asset("k", "b")), "unknown bundle"},
        {"duplicate key", CatalogJson(Bundle("a"), Asset("k", "a") + "," + Asset("k", "a")), "twice"},
        {"unknown dependency", CatalogJson(Bundle("a"), Asset("k", "a", R"(,"dependencies":["z"])")), "unknown asset"},
        {"unknown type", CatalogJson(Bundle("a"), R"({"key":"k","type":"shader","bundle":"a"})"), "unknown type"},
        {"asset without its digest",
         CatalogJson(Bundle("a"), R"({"key":"k","type":"text","bundle":"a","size":1,"sha256":"xyz"})"), "SHA-256"},
        {"missing size", R"({"formatVersion":1,"bundles":[{"name":"a","sha256":")" + kSha + R"("}],"assets":[]})",
         "size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentCatalog catalog;
        std::string error;
        EXPECT_FALSE(ContentCatalog::TryParse(c.json, catalog, error));
        EXPECT_TRUE(error.starts_with("Malformed catalogue: ")) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(ContentCatalogTest, TheVersionTravelsInsideTheCatalogueAndNamesAskForOne) {
    ContentCatalog catalog;
    catalog.SetVersion("103501671");
    catalog.AddBundle({"a.bundle", 10, kSha});
    ContentCatalog parsed;
    std::string error;
    ASSERT_TRUE(ContentCatalog::TryParse(catalog.Serialize(), parsed, error)) << error;
    EXPECT_EQ(parsed.Version(), "103501671");
    // The version is the number between the last underscore and the extension, so the extra "dev"
    // part is skipped. A name without such a part gives an empty string.
    EXPECT_EQ(ContentCatalog::VersionOfName("catalog_103501671.json"), "103501671");
    EXPECT_EQ(ContentCatalog::VersionOfName("catalog_dev_103501671.hash"), "103501671");
    EXPECT_EQ(ContentCatalog::VersionOfName("catalog.json"), "");
}

TEST(ContentCatalogTest, DeepNestingIsRefusedPastTheBound) {
    // Nesting inside an asset's entry: the catalogue itself takes three levels.
    const auto withExtra = [](int depth) {
        // The arrays sit in a field called x inside the asset. With depth 2 the entry ends in
        // "x":[[]].
        return CatalogJson(Bundle("a.bundle"),
                           Asset("k", "a.bundle", ",\"x\":" + std::string(depth, '[') + std::string(depth, ']')));
    };
    ContentCatalog catalog;
    std::string error;
    // The root object, the assets array and the asset object use three levels, so kMaxDepth - 3
    // arrays land exactly on the limit and one more goes past it.
    EXPECT_TRUE(ContentCatalog::TryParse(withExtra(JsonDepth::kMaxDepth - 3), catalog, error)) << error;
    EXPECT_FALSE(ContentCatalog::TryParse(withExtra(JsonDepth::kMaxDepth - 2), catalog, error));
    EXPECT_EQ(error, "Malformed catalogue: nested deeper than " + std::to_string(JsonDepth::kMaxDepth) + " levels");
}

TEST(ContentCatalogTest, ALongDependencyChainIsWalkedWithoutRecursion) {
    // Long enough that one stack frame per link would be likely to overflow the stack.
    constexpr int kChain = 200000;
    ContentCatalog catalog;
    catalog.AddBundle({"a.bundle", 10, kSha});
    catalog.AddBundle({"b.bundle", 10, std::string(64, 'b')});
    // Asset k0 has no dependency and lives in b.bundle; each later asset depends on the one before
    // it and lives in a.bundle. Finding two bundles from the last key therefore shows that the
    // walk got down to k0.
    for (int i = 0; i < kChain; ++i) {
        std::vector<std::string> dependencies;
        if (i > 0) dependencies.push_back(std::string("k").append(std::to_string(i - 1)));
        catalog.AddAsset({std::string("k").append(std::to_string(i)), "n", AssetType::Text, {}, i == 0 ? "b.bundle" : "a.bundle",
                          dependencies, 1, kSha});
    }
    const std::vector<const CatalogAsset*> ordered = catalog.WithDependencies({catalog.FindAsset("k199999")});
    ASSERT_EQ(ordered.size(), static_cast<std::size_t>(kChain));
    EXPECT_EQ(ordered.front()->key, "k0");
    EXPECT_EQ(ordered.back()->key, "k199999");
    EXPECT_EQ(catalog.BundlesFor("k199999").size(), 2u);

    // Here x needs y, and y needs x and z. Starting at x, the walk goes to y, finds x already
    // under way and passes over it, puts out z, then y, then x. A walk that did not remember its
    // visits would not end.
    ContentCatalog cyclic;
    cyclic.AddBundle({"a.bundle", 10, kSha});
    cyclic.AddAsset({"x", "x", AssetType::Text, {}, "a.bundle", {"y"}, 1, kSha});
    cyclic.AddAsset({"y", "y", AssetType::Text, {}, "a.bundle", {"x", "z"}, 1, kSha});
    cyclic.AddAsset({"z", "z", AssetType::Text, {}, "a.bundle", {}, 1, kSha});
    std::vector<std::string> keys;
    for (const CatalogAsset* asset : cyclic.WithDependencies({cyclic.FindAsset("x")})) keys.push_back(asset->key);
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "y", "x"}));
}

}  // namespace
}  // namespace Engine
