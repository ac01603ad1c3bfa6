#pragma once
// Small images and MP3 data made in memory for the web and asset tests.
#include <cstdint>
#include <vector>

namespace Engine::Testing {

/// A PNG of the given size whose pixel (x, y) is (x, y, x + y, 255).
std::vector<std::uint8_t> MakePng(int width, int height);
/// A baseline JPEG of the given size, one flat grey.
std::vector<std::uint8_t> MakeJpeg(int width, int height);
/// A 1 x 1 PNG whose header states the given size (with a valid header checksum).
std::vector<std::uint8_t> MakePngClaimingSize(std::uint32_t width, std::uint32_t height);
/// An 8 x 8 JPEG whose frame header states the given size.
std::vector<std::uint8_t> MakeJpegClaimingSize(std::uint16_t width, std::uint16_t height);
/// MPEG-1 layer III frames of silence at 44100 Hz, stereo, 1152 sample frames each.
std::vector<std::uint8_t> MakeSilentMp3(int frames);

}  // namespace Engine::Testing
