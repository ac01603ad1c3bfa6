#pragma once
// Decoded audio: interleaved 32-bit float samples with their rate and channel count. Made from MP3
// bytes (mpg123) by audio-clip downloads and by audio assets.
//
//     Engine::AudioClip clip;
//     std::string error;
//     if (Engine::AudioClip::TryDecodeMp3(bytes, clip, error)) play(clip.Samples(), clip.Frequency());
//     float seconds = clip.Length();
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Engine {

class AudioClip {
public:
    AudioClip() = default;
    /// Samples are interleaved; their count must be a multiple of channels (std::invalid_argument).
    AudioClip(int frequency, int channels, std::vector<float> samples);

    /// Decodes a whole MP3 file into `out`; false with a reason when it holds no audio.
    static bool TryDecodeMp3(std::span<const std::uint8_t> bytes, AudioClip& out, std::string& error);

    int Frequency() const { return frequency_; }
    int Channels() const { return channels_; }
    /// Sample frames (one sample per channel each).
    std::size_t FrameCount() const { return channels_ == 0 ? 0 : samples_.size() / channels_; }
    /// Seconds.
    float Length() const;
    const std::vector<float>& Samples() const { return samples_; }

private:
    int frequency_ = 0;
    int channels_ = 0;
    std::vector<float> samples_;
};

}  // namespace Engine
