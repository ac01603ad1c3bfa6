#pragma once
// The ".hash" file beside a catalogue: the SHA-256 of the catalogue's exact bytes and an Ed25519
// signature (libsodium) over those bytes. The client checks both against the public key from its
// settings before it trusts the catalogue.
//
//     Engine::CatalogSignature signature;
//     std::string error;
//     if (!Engine::CatalogSignature::TryParse(hashFileText, signature, error) ||
//         !signature.Verify(catalogJson, publicKeyHex, error)) fail(error);
//
// Text form, two lines:
//   line 1  64 hex digits   SHA-256 of the catalogue file
//   line 2  128 hex digits  Ed25519 detached signature of the catalogue file
#include <string>
#include <string_view>

namespace Engine {

class CatalogSignature {
public:
    static constexpr std::size_t kSignatureHexLength = 128;
    static constexpr std::size_t kPublicKeyHexLength = 64;

    std::string sha256;
    std::string signature;

    static bool TryParse(std::string_view text, CatalogSignature& out, std::string& error);
    std::string ToText() const;
    /// True when the catalogue's bytes match the hash and the signature holds for the key.
    bool Verify(std::string_view catalogJson, std::string_view publicKeyHex, std::string& error) const;
};

}  // namespace Engine
