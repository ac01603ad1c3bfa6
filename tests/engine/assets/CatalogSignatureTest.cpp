/*
 * Exercises the signature kept beside a content catalogue: a SHA-256 hex digest plus a signature
 * over the same JSON bytes. One test signs a small catalogue, sends the pair through text and
 * back, then breaks one input at a time and checks which error Verify reports. The other feeds
 * TryParse text of the wrong shape. Both compare whole messages, so rewording an error breaks
 * them.
 */
#include "engine/assets/CatalogSignature.h"

#include <gtest/gtest.h>

#include "engine/assets/Sha256.h"
#include "tools/content/SigningKey.h"

namespace Engine {
namespace {

TEST(CatalogSignatureTest, OnlyTheSignedBytesUnderTheRightKeyVerify) {
    const Tools::SigningKey key = Tools::SigningKey::Generate();
    const Tools::SigningKey otherKey = Tools::SigningKey::Generate();
    const std::string json = R"({"formatVersion":1,"bundles":[],"assets":[]})";
    const CatalogSignature signed_{Sha256::HexOf(json), key.SignHex(json)};

    CatalogSignature parsed;
    std::string error;
    ASSERT_TRUE(CatalogSignature::TryParse(signed_.ToText(), parsed, error)) << error;
    EXPECT_TRUE(parsed.Verify(json, key.PublicKeyHex(), error)) << error;

    std::string tampered = json;
    // Index 2 is the 'f' of formatVersion, so one byte changes and the length stays the same.
    tampered[2] = 'F';
    CatalogSignature rehashed = signed_;
    rehashed.sha256 = Sha256::HexOf(tampered);  // hash fixed up, signature not
    CatalogSignature forged = signed_;
    // Swapping between two hex digits changes the signature whatever it began with, yet keeps it
    // well formed, so it fails in the signature check and not on its shape.
    forged.signature[0] = forged.signature[0] == '0' ? '1' : '0';
    struct Case {
        const char* name;
        CatalogSignature signature;
        std::string json;
        std::string key;
        const char* error;
    };
    // In the first case neither the digest nor the signature fits the JSON, and the hash error is
    // expected, so the digest has to be compared first. The 64 'z' characters have the length of a
    // hex key but not its digits.
    const Case cases[] = {
        {"catalogue changed", signed_, tampered, key.PublicKeyHex(), "Catalogue hash mismatch"},
        {"hash fixed up after a change", rehashed, tampered, key.PublicKeyHex(), "Catalogue signature is not valid"},
        {"signature changed", forged, json, key.PublicKeyHex(), "Catalogue signature is not valid"},
        {"another key", signed_, json, otherKey.PublicKeyHex(), "Catalogue signature is not valid"},
        {"key setting empty", signed_, json, "", "The content public key setting is not a valid Ed25519 key"},
        {"key setting not hex", signed_, json, std::string(64, 'z'),
         "The content public key setting is not a valid Ed25519 key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_FALSE(c.signature.Verify(c.json, c.key, reason));
        EXPECT_EQ(reason, c.error);
    }
}

TEST(CatalogSignatureTest, MalformedHashFilesAreRefused) {
    const std::string sha(64, 'a');
    const std::string signature(128, 'b');
    // In order: nothing, a digest alone, a digest with an empty second line, a signature one digit
    // short, a digest with non-hex letters, and a web error page.
    for (const std::string& text : std::vector<std::string>{std::string(), sha, sha + "\n", sha + "\n" + signature.substr(1),
                                    std::string(64, 'G') + "\n" + signature, "<html>404</html>"}) {
        CatalogSignature parsed;
        std::string error;
        EXPECT_FALSE(CatalogSignature::TryParse(text, parsed, error)) << text;
        EXPECT_EQ(error, "Malformed catalogue hash file");
    }
    CatalogSignature parsed;
    std::string error;
    // Windows line endings and a trailing line break are accepted.
    EXPECT_TRUE(CatalogSignature::TryParse(sha + "\r\n" + signature + "\r\n", parsed, error));
}

}  // namespace
}  // namespace Engine
