/*
 * Checks that a signing key survives a save and load, judged by its public key and by an equal
 * signature, and that unusable files and unset keys are refused.
 */
#include "tools/content/SigningKey.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace Tools {
namespace {

namespace fs = std::filesystem;

TEST(SigningKeyTest, SavedKeyLoadsBackOwnerOnlyAndBadFilesAreRefused) {
    char pattern[] = "/tmp/velto-key-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const SigningKey key = SigningKey::Generate();
    std::string error;
    ASSERT_TRUE(key.Save(dir / "k", error)) << error;
    // Compares the full mode, 0600, so a missing owner bit fails as well as an extra one.
    EXPECT_EQ(fs::status(dir / "k").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    SigningKey loaded;
    ASSERT_TRUE(SigningKey::TryLoad(dir / "k", loaded, error)) << error;
    EXPECT_EQ(loaded.PublicKeyHex(), key.PublicKeyHex());
    EXPECT_EQ(loaded.SignHex("m"), key.SignHex("m"));  // Ed25519 signatures are deterministic
    EXPECT_NE(SigningKey::Generate().PublicKeyHex(), key.PublicKeyHex());

    std::ofstream(dir / "bad") << "not a key";
    // Unreadable content and an absent file must act alike: false, an unset key, and an error
    // naming the path.
    for (const fs::path& path : {dir / "bad", dir / "missing"}) {
        SigningKey out;
        EXPECT_FALSE(SigningKey::TryLoad(path, out, error));
        EXPECT_FALSE(out.IsSet());
        EXPECT_NE(error.find(path.string()), std::string::npos);
    }
    EXPECT_THROW(SigningKey().SignHex("m"), std::logic_error);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace Tools
