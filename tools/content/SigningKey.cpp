/*
 * Creates, stores and loads an Ed25519 key pair and signs messages with it, giving keys and
 * signatures as hex. Generate and TryLoad initialise libsodium and mark the key as set; Save and
 * SignHex throw std::logic_error on a key that is not set. Only the secret half is stored, as the
 * public half can be recovered from it.
 */
#include "tools/content/SigningKey.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace Tools {
namespace {

// sodium_init may be called repeatedly: it returns 1 when already initialised, and only a negative
// result is a failure.
void EnsureSodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

template <std::size_t N>
std::string ToHex(const std::array<unsigned char, N>& bytes) {
    // sodium_bin2hex also writes a terminating zero, so 32 bytes need 65 characters; the zero is
    // dropped afterwards.
    std::string hex(N * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), N);
    hex.pop_back();
    return hex;
}

}  // namespace

// Each copy wipes its own secret. sodium_memzero is used because a plain fill before destruction
// may be optimised away.
SigningKey::~SigningKey() { sodium_memzero(secret_.data(), secret_.size()); }

SigningKey SigningKey::Generate() {
    EnsureSodium();
    SigningKey key;
    crypto_sign_keypair(key.public_.data(), key.secret_.data());
    key.set_ = true;
    return key;
}

bool SigningKey::TryLoad(const std::filesystem::path& path, SigningKey& out, std::string& error) {
    EnsureSodium();
    std::ifstream file(path);
    std::string hex;
    // Extraction stops at whitespace, so the newline written by Save is not part of the hex.
    if (!file || !(file >> hex)) {
        error = "Cannot read key file " + path.string();
        return false;
    }
    SigningKey key;
    std::size_t written = 0;
    // Exactly 128 hex digits are accepted. With no ignore list and no end pointer, sodium_hex2bin
    // fails on any other character.
    if (hex.size() != kSecretBytes * 2 ||
        sodium_hex2bin(key.secret_.data(), kSecretBytes, hex.data(), hex.size(), nullptr, &written, nullptr) != 0 ||
        written != kSecretBytes) {
        sodium_memzero(hex.data(), hex.size());
        error = "Key file " + path.string() + " does not hold an Ed25519 secret key";
        return false;
    }
    sodium_memzero(hex.data(), hex.size());
    // libsodium's 64-byte secret key contains the public key, so this needs no second file.
    crypto_sign_ed25519_sk_to_pk(key.public_.data(), key.secret_.data());
    key.set_ = true;
    // Assigned only after every check, so a failed load leaves the caller's key unchanged.
    out = key;
    return true;
}

bool SigningKey::Save(const std::filesystem::path& path, std::string& error) const {
    if (!set_) throw std::logic_error("SigningKey::Save without a key");
    // Created owner-only from the start, so the secret is never readable by others.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = "Cannot write key file " + path.string();
        return false;
    }
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    std::string hex = ToHex(secret_) + "\n";
    bool ok = ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size());
    sodium_memzero(hex.data(), hex.size());
    // close comes first in the expression so that it runs even after a failed or short write.
    ok = ::close(fd) == 0 && ok;
    if (!ok) error = "Cannot write key file " + path.string();
    return ok;
}

std::string SigningKey::PublicKeyHex() const { return ToHex(public_); }

std::string SigningKey::SignHex(std::string_view message) const {
    if (!set_) throw std::logic_error("SigningKey::SignHex without a key");
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_.data());
    return ToHex(signature);
}

}  // namespace Tools
