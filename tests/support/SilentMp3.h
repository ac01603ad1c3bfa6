#pragma once
// MP3 data made in memory for the audio tests: MPEG-1 layer III frames that decode to silence.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Engine::Testing {

/// Frames of silence at 44100 Hz, stereo, 1152 sample frames each (about 26 ms).
inline std::vector<std::uint8_t> MakeSilentMp3Frames(int frames) {
    // 128 kbit/s at 44100 Hz: 144 * 128000 / 44100 = 417 bytes per frame without padding. An
    // all-zero side information block means no coded data, i.e. silence.
    constexpr std::size_t kFrameBytes = 417;
    std::vector<std::uint8_t> out;
    out.reserve(kFrameBytes * static_cast<std::size_t>(frames > 0 ? frames : 0));
    for (int i = 0; i < frames; ++i) {
        const std::size_t at = out.size();
        out.resize(at + kFrameBytes, 0);
        out[at] = 0xFF;
        out[at + 1] = 0xFB;  // MPEG-1, layer III, no CRC
        out[at + 2] = 0x90;  // 128 kbit/s, 44100 Hz, no padding
        out[at + 3] = 0x00;  // stereo
    }
    return out;
}

}  // namespace Engine::Testing
