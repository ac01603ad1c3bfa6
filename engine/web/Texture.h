#pragma once
// A decoded image: 8-bit RGBA pixels, rows from top to bottom. Made from PNG or JPEG bytes (the
// format is told by the file's signature), by texture downloads, by texture assets and by
// DecodeAsync (on a worker thread). The size the header states is checked against a pixel cap
// before anything the size of the picture is allocated.
//
//     Engine::Texture texture;
//     std::string error;
//     if (!Engine::Texture::TryDecode(bytes, texture, error)) Engine::Log::Warning(error);
//     use(texture.Width(), texture.Height(), texture.Pixels());
//     auto decoded = co_await Engine::Texture::DecodeAsync(std::move(bytes), 4096 * 4096);
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/tasks/Task.h"

namespace Engine {

class Texture {
public:
    static constexpr int kBytesPerPixel = 4;
    /// Larger images are refused rather than decoded into gigabytes.
    static constexpr std::uint32_t kMaxSide = 16384;
    /// The pixel cap when none is given: as many as the largest side allows.
    static constexpr std::uint64_t kMaxPixels = std::uint64_t{kMaxSide} * kMaxSide;

    Texture() = default;
    /// Pixels must hold width × height × 4 bytes; otherwise std::invalid_argument.
    Texture(int width, int height, std::vector<std::uint8_t> pixels);

    /// Decodes PNG or JPEG bytes into `out`; false with a reason for anything else, and for a
    /// header that states more than maxPixels pixels (refused before decoding).
    static bool TryDecode(std::span<const std::uint8_t> bytes, Texture& out, std::string& error,
                          std::uint64_t maxPixels = kMaxPixels);

    struct DecodeResult {
        std::shared_ptr<Texture> texture;  ///< null when the bytes were refused
        std::string error;
    };
    /// TryDecode on a worker thread (which also frees the bytes), then back on the main thread.
    static Task<DecodeResult> DecodeAsync(std::vector<std::uint8_t> bytes, std::uint64_t maxPixels = kMaxPixels);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace Engine
