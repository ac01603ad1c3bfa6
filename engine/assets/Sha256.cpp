/*
 * Computes SHA-256 through OpenSSL and returns it as lower-case hex, the form in which hashes are
 * compared as plain strings. Data may come in pieces through Update before FinishHex, or whole
 * through HexOf.
 */
#include "engine/assets/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace Engine {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

// OpenSSL's SHA-256 uses the CPU's SHA instructions, several times faster than a portable one;
// bundle hashing runs at download speed.
void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

void Sha256::Update(std::span<const std::uint8_t> bytes) {
    EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

void Sha256::Update(std::string_view text) {
    Update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string Sha256::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    // Starts a new hash, so the object can be used again; a finished context takes no more data
    // until it is initialised.
    EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 becomes "a7", and 32 bytes give 64 digits.
        hex.push_back(kHexDigits[digest[i] >> 4]);
        hex.push_back(kHexDigits[digest[i] & 0x0F]);
    }
    return hex;
}

std::string Sha256::HexOf(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.Update(bytes);
    return hash.FinishHex();
}

std::string Sha256::HexOf(std::string_view text) {
    Sha256 hash;
    hash.Update(text);
    return hash.FinishHex();
}

// Upper case is refused because FinishHex writes lower case, and a string comparison would never
// match.
bool Sha256::IsHex(std::string_view text) {
    if (text.size() != kHexLength) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace Engine
