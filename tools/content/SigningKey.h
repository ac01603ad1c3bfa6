#pragma once
// The Ed25519 key pair (libsodium) that signs content catalogues. The secret half stays in a
// file readable by its owner only; the public half goes into the client's and the server's
// settings.
//
//     Tools::SigningKey key = Tools::SigningKey::Generate();
//     key.Save("content.key", error);
//     std::string signature = key.SignHex(catalogJson);
//     std::string publicKey = key.PublicKeyHex();   // the setting
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace Tools {

class SigningKey {
public:
    static constexpr std::size_t kSecretBytes = 64;
    static constexpr std::size_t kPublicBytes = 32;

    static SigningKey Generate();
    /// Reads a key file written by Save (the secret key as hex).
    static bool TryLoad(const std::filesystem::path& path, SigningKey& out, std::string& error);
    /// Writes the secret key as hex to a new file with owner-only permissions.
    bool Save(const std::filesystem::path& path, std::string& error) const;

    SigningKey() = default;
    SigningKey(const SigningKey&) = default;
    SigningKey& operator=(const SigningKey&) = default;
    ~SigningKey();

    std::string PublicKeyHex() const;
    std::string SignHex(std::string_view message) const;
    bool IsSet() const { return set_; }

private:
    std::array<unsigned char, kSecretBytes> secret_{};
    std::array<unsigned char, kPublicBytes> public_{};
    bool set_ = false;
};

}  // namespace Tools
