#pragma once
// A decoded image: 8-bit RGBA pixels, rows from top to bottom. Made from PNG or JPEG bytes (the
// format is told by the file's signature), by texture downloads and by texture assets.
//
//     Engine::Texture texture;
//     std::string error;
//     if (!Engine::Texture::TryDecode(bytes, texture, error)) Engine::Log::Warning(error);
//     use(texture.Width(), texture.Height(), texture.Pixels());
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Engine {

class Texture {
public:
    static constexpr int kBytesPerPixel = 4;
    /// Larger images are refused rather than decoded into gigabytes.
    static constexpr std::uint32_t kMaxSide = 16384;

    Texture() = default;
    /// Pixels must hold width × height × 4 bytes; otherwise std::invalid_argument.
    Texture(int width, int height, std::vector<std::uint8_t> pixels);

    /// Decodes PNG or JPEG bytes into `out`; false with a reason for anything else.
    static bool TryDecode(std::span<const std::uint8_t> bytes, Texture& out, std::string& error);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace Engine
