/*
 * Runs the content builder end to end in a temporary folder and reads its output back through the
 * engine's own catalogue, signature and bundle classes, so builder and engine must agree on the
 * formats. Sources go in either through Add or through a JSON manifest, and TryWrite turns them
 * into bundles, a catalogue and a signature file. Refusals are matched by a fragment of the
 * message, which ties these tests to the wording of the errors. The last test drives the command
 * line tool as a separate process.
 */
#include "tools/content/ContentBuilder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "engine/assets/BundleFile.h"
#include "engine/assets/CatalogSignature.h"
#include "engine/assets/ContentCatalog.h"
#include "engine/assets/Sha256.h"

namespace Tools {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Reads in binary and without skipping whitespace, since the text is compared by size and SHA-256.
// A file that cannot be opened gives an empty string, not a failure.
std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class ContentBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern must be a writable array and not a
        // pointer to a literal. Each test gets its own folder.
        char pattern[] = "/tmp/velto-content-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Creates the parent folders first because ofstream does not. The stream is a temporary, so
    // the file is flushed and closed when the statement ends.
    void Write(const fs::path& relative, const std::string& text) {
        fs::create_directories((dir_ / relative).parent_path());
        std::ofstream(dir_ / relative, std::ios::binary) << text;
    }
    fs::path dir_;
};

TEST_F(ContentBuilderTest, WritesBundlesAndASignedCatalogueThatVerify) {
    ContentBuilder builder;
    // This asset depends on one in a bundle added after it, so dependencies have to be resolved
    // over the whole catalogue and not in the order of the Add calls. It also has no name, which
    // makes the builder derive one from the key.
    builder.Add("core.bundle", {.key = "t/menu", .type = Engine::AssetType::Template, .labels = {"client"},
                                .dependencies = {"code/a.dll"}, .data = Bytes(R"({"objects":[]})")});
    builder.Add("code.bundle", {.key = "code/a.dll", .name = "GameCode.Data.dll", .labels = {"hot"}, .data = Bytes("MZ")});
    const SigningKey key = SigningKey::Generate();
    ContentBuilder::Output output;
    std::string error;
    const fs::path out = dir_ / "out";
    ASSERT_TRUE(builder.TryWrite(out, ContentBuilder::CatalogBaseName("103501671", false), key, output, error)) << error;

    EXPECT_EQ(output.catalogFile, out / "catalog_103501671.json");
    EXPECT_EQ(output.hashFile, out / "catalog_103501671.hash");
    EXPECT_EQ(output.publicKeyHex, key.PublicKeyHex());
    const std::string json = ReadText(output.catalogFile);
    Engine::CatalogSignature signature;
    ASSERT_TRUE(Engine::CatalogSignature::TryParse(ReadText(output.hashFile), signature, error)) << error;
    // The signature is checked over the exact bytes read from disk; parsing and serialising the
    // catalogue again could change them.
    EXPECT_TRUE(signature.Verify(json, key.PublicKeyHex(), error)) << error;

    Engine::ContentCatalog catalog;
    ASSERT_TRUE(Engine::ContentCatalog::TryParse(json, catalog, error)) << error;
    EXPECT_EQ(catalog.FindAsset("code/a.dll")->name, "GameCode.Data.dll");
    // No name was given, so it is the part of the key after the last slash: "t/menu" gives "menu".
    EXPECT_EQ(catalog.FindAsset("t/menu")->name, "menu");
    // Size and hash in the catalogue describe the whole bundle file, not the assets inside it.
    for (const Engine::CatalogBundle& bundle : catalog.Bundles()) {
        const std::string bytes = ReadText(out / bundle.name);
        EXPECT_EQ(bytes.size(), bundle.size);
        EXPECT_EQ(Engine::Sha256::HexOf(bytes), bundle.sha256);
    }
    Engine::BundleFile code;
    ASSERT_TRUE(Engine::BundleFile::TryRead(out / "code.bundle", code, error)) << error;
    EXPECT_EQ(*code.Find("code/a.dll"), Bytes("MZ"));
    // Nothing but the finished files is left behind.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
        ++files;
    }
    // Two bundles, the catalogue and its .hash file.
    EXPECT_EQ(files, 4u);
    EXPECT_EQ(ContentBuilder::CatalogBaseName("7", true), "catalog_dev_7");
}

TEST_F(ContentBuilderTest, BadSourcesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::string bundle;
        ContentSource source;
        const char* reason;
    };
    // Each row is refused by Add itself, before TryWrite could touch the disk. The bundle name and
    // the key are checked first, then the data against its type: "{" is incomplete JSON, and "x"
    // is neither an image nor MP3 data.
    const Case cases[] = {
        {"bundle escaping", "../x", {.key = "k"}, "Unsafe bundle name"},
        {"empty key", "a.bundle", {.key = ""}, "has no key"},
        {"template not json", "a.bundle", {.key = "k", .type = Engine::AssetType::Template, .data = Bytes("{")}, "not valid JSON"},
        {"texture not an image", "a.bundle", {.key = "k", .type = Engine::AssetType::Texture, .data = Bytes("x")}, "image"},
        {"audio not mp3", "a.bundle", {.key = "k", .type = Engine::AssetType::AudioClip, .data = Bytes("x")}, "MP3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh builder for each row keeps the rows independent of one another.
        ContentBuilder builder;
        try {
            builder.Add(c.bundle, c.source);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    ContentBuilder builder;
    // Add accepts a dependency it does not know, since the asset might still be added later. The
    // gap shows when TryWrite makes the catalogue, and the absent .hash file shows that no
    // signature was written for it.
    builder.Add("a.bundle", {.key = "k", .dependencies = {"missing"}});
    ContentBuilder::Output output;
    std::string error;
    EXPECT_FALSE(builder.TryWrite(dir_ / "out", "catalog_1", SigningKey::Generate(), output, error));
    EXPECT_NE(error.find("unknown asset \"missing\""), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "catalog_1.hash"));
}

TEST_F(ContentBuilderTest, ManifestResolvesFilesInItsFolderAndSearchFolders) {
    Write("src/templates/menu.json", R"({"objects":[]})");
    // This file is not in the manifest's folder but in the extra search folder passed to
    // TryLoadManifest.
    Write("modules/GameCode.Data.dll.bytes", "MZ");
    Write("src/content.json", R"({"bundles":[{"name":"core.bundle","assets":[
        {"key":"t/menu","file":"templates/menu.json","type":"template","labels":["client"]},
        {"key":"hot/GameCode.Data.dll","file":"GameCode.Data.dll.bytes","type":"bytes","labels":["hot"]}]}]})");
    ContentBuilder builder;
    std::string error;
    ASSERT_TRUE(ContentBuilder::TryLoadManifest(dir_ / "src/content.json", {dir_ / "modules"}, builder, error)) << error;
    ContentBuilder::Output output;
    ASSERT_TRUE(builder.TryWrite(dir_ / "out", "catalog_5", SigningKey::Generate(), output, error)) << error;
    Engine::ContentCatalog catalog;
    ASSERT_TRUE(Engine::ContentCatalog::TryParse(ReadText(output.catalogFile), catalog, error)) << error;
    // The module's name is its file name without the last extension.
    EXPECT_EQ(catalog.FindAsset("hot/GameCode.Data.dll")->name, "GameCode.Data.dll");
    EXPECT_EQ(catalog.FindAsset("t/menu")->labels, (std::vector<std::string>{"client"}));

    struct Case {
        const char* name;
        std::string manifest;
        const char* reason;
    };
    // The parent path row names a file that does not exist, yet expects the complaint about "..":
    // the path is judged before the lookup. The unknown type row points at a real file, so the
    // type is its single fault.
    const Case cases[] = {
        {"not json", "{", "parse error"},
        {"missing file", R"({"bundles":[{"name":"a","assets":[{"key":"k","file":"nope.json","type":"bytes"}]}]})", "not found"},
        {"parent path", R"({"bundles":[{"name":"a","assets":[{"key":"k","file":"../modules/x","type":"bytes"}]}]})", "\"..\""},
        {"absolute path", R"({"bundles":[{"name":"a","assets":[{"key":"k","file":"/etc/hostname","type":"bytes"}]}]})", "relative"},
        {"unknown type", R"({"bundles":[{"name":"a","assets":[{"key":"k","file":"templates/menu.json","type":"shader"}]}]})", "unknown type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row overwrites the same file. It lies in src so that templates/menu.json still
        // resolves against the manifest's folder, with no search folders given.
        Write("src/bad.json", c.manifest);
        ContentBuilder bad;
        std::string reason;
        EXPECT_FALSE(ContentBuilder::TryLoadManifest(dir_ / "src/bad.json", {}, bad, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST_F(ContentBuilderTest, CommandLineMakesAKeyAndBuildsFromAManifest) {
    Write("src/a.txt", "hello");
    Write("src/content.json", R"({"bundles":[{"name":"a.bundle","assets":[{"key":"a","file":"a.txt","type":"text"}]}]})");
    const std::string tool = VELTO_CONTENT_TOOL;
    const std::string keyFile = (dir_ / "content.key").string();
    const std::string out = (dir_ / "out").string();
    // keygen puts the public key both in the --public file and on standard output, and the two
    // must match. std::system returns 0 when the shell command succeeded.
    ASSERT_EQ(std::system((tool + " keygen --secret " + keyFile + " --public " + keyFile + ".pub > " +
                           (dir_ / "pub").string())
                              .c_str()),
              0);
    EXPECT_EQ(ReadText(keyFile + ".pub"), ReadText(dir_ / "pub"));
    // --keep leaves an existing key alone.
    ASSERT_EQ(std::system((tool + " keygen --keep --secret " + keyFile + " > " + (dir_ / "pub2").string()).c_str()), 0);
    EXPECT_EQ(ReadText(dir_ / "pub2"), ReadText(dir_ / "pub"));
    // Masks out the owner bits: a secret key file must give group and others no permission at all.
    EXPECT_EQ(fs::status(keyFile).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    // --dev changes the base name from catalog_103501671 to catalog_dev_103501671, which the paths
    // below rely on.
    ASSERT_EQ(std::system((tool + " build --manifest " + (dir_ / "src/content.json").string() + " --out " + out +
                           " --version 103501671 --dev --secret " + keyFile + " > /dev/null")
                              .c_str()),
              0);
    std::string publicKey = ReadText(dir_ / "pub");
    // Verify takes the bare hex, so the one trailing character of the tool's output, its line end,
    // is dropped.
    publicKey.pop_back();
    Engine::CatalogSignature signature;
    std::string error;
    ASSERT_TRUE(Engine::CatalogSignature::TryParse(ReadText(out + "/catalog_dev_103501671.hash"), signature, error));
    EXPECT_TRUE(signature.Verify(ReadText(out + "/catalog_dev_103501671.json"), publicKey, error)) << error;
    // A bad manifest fails with a message and a non-zero status.
    EXPECT_NE(std::system((tool + " build --manifest /nonexistent.json --out " + out + " --version 1 --secret " +
                           keyFile + " 2> /dev/null")
                              .c_str()),
              0);
}

}  // namespace
}  // namespace Tools
