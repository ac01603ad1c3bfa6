/*
 * Reads and writes the small text that accompanies a catalogue, a SHA-256 in hex on one line and a
 * signature in hex on the next, and checks a catalogue against it. TryParse checks only the form
 * of the two lines; Verify does the cryptographic work with libsodium and needs the public key
 * from its caller. Both report failure through a false result and an error text.
 */
#include "engine/assets/CatalogSignature.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

#include "engine/assets/Sha256.h"

namespace Engine {
namespace {

// Drops trailing spaces and carriage returns, so files with Windows line endings parse too.
std::string_view TrimLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    return line;
}

bool IsLowerHex(std::string_view text, std::size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

template <std::size_t N>
bool FromHex(std::string_view hex, std::array<unsigned char, N>& out) {
    std::size_t written = 0;
    // Without an end pointer sodium_hex2bin fails on any unparsed character; the count check also
    // refuses input too short to fill the array.
    return sodium_hex2bin(out.data(), N, hex.data(), hex.size(), nullptr, &written, nullptr) == 0 && written == N;
}

}  // namespace

bool CatalogSignature::TryParse(std::string_view text, CatalogSignature& out, std::string& error) {
    std::size_t newline = text.find('\n');
    std::string_view first = TrimLine(text.substr(0, newline));
    std::string_view second = newline == std::string_view::npos ? "" : TrimLine(text.substr(newline + 1));
    // Anything after the second line is ignored.
    if (std::size_t end = second.find('\n'); end != std::string_view::npos) second = TrimLine(second.substr(0, end));
    if (!Sha256::IsHex(first) || !IsLowerHex(second, kSignatureHexLength)) {
        error = "Malformed catalogue hash file";
        return false;
    }
    out.sha256 = std::string(first);
    out.signature = std::string(second);
    return true;
}

std::string CatalogSignature::ToText() const { return sha256 + "\n" + signature + "\n"; }

bool CatalogSignature::Verify(std::string_view catalogJson, std::string_view publicKeyHex, std::string& error) const {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure and repeated calls are fine.
    if (sodium_init() < 0) {
        error = "Signature check unavailable";
        return false;
    }
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    if (!IsLowerHex(publicKeyHex, kPublicKeyHexLength) || !FromHex(publicKeyHex, publicKey)) {
        error = "The content public key setting is not a valid Ed25519 key";
        return false;
    }
    // The hash comparison tells a mismatched catalogue apart from a bad signature. It proves no
    // origin by itself, as the hash is not signed.
    if (Sha256::HexOf(catalogJson) != sha256) {
        error = "Catalogue hash mismatch";
        return false;
    }
    std::array<unsigned char, crypto_sign_BYTES> signatureBytes{};
    // The signature covers the catalogue's exact bytes, not its hash, so even reformatting the
    // JSON invalidates it.
    if (!FromHex(signature, signatureBytes) ||
        crypto_sign_verify_detached(signatureBytes.data(), reinterpret_cast<const unsigned char*>(catalogJson.data()),
                                    catalogJson.size(), publicKey.data()) != 0) {
        error = "Catalogue signature is not valid";
        return false;
    }
    return true;
}

}  // namespace Engine
