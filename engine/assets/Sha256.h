#pragma once
// Streaming SHA-256, written as 64 lower-case hex digits: the hash of bundles and
// catalogues.
//
//     Engine::Sha256 hash;
//     hash.Update(chunk1);
//     hash.Update(chunk2);
//     std::string hex = hash.FinishHex();        // or Engine::Sha256::HexOf(bytes)
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace Engine {

class Sha256 {
public:
    static constexpr std::size_t kHexLength = 64;

    Sha256();
    void Update(std::span<const std::uint8_t> bytes);
    void Update(std::string_view text);
    /// Ends the hash; the object starts over afterwards.
    std::string FinishHex();

    static std::string HexOf(std::span<const std::uint8_t> bytes);
    static std::string HexOf(std::string_view text);
    /// 64 lower-case hex digits.
    static bool IsHex(std::string_view text);

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

}  // namespace Engine
