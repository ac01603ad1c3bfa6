#pragma once
// Decoded audio: interleaved 32-bit float samples with their rate and channel count. Made from MP3
// bytes (mpg123) by audio-clip downloads, audio assets and DecodeMp3Async (on a worker thread).
// A few kilobytes of MP3 can hold hours of audio: decoding stops with an error as soon as the clip
// passes the decode limits (a process-wide setting, read by decodes started from then on).
// Clips are shared by pointer and compared by identity; Destroy frees the samples at once and the
// clip then no longer exists for anyone holding it (sources stop playing it).
//
//     Engine::AudioClip clip;
//     std::string error;
//     if (Engine::AudioClip::TryDecodeMp3(bytes, clip, error)) play(clip.Samples(), clip.Frequency());
//     auto decoded = co_await Engine::AudioClip::DecodeMp3Async(std::move(bytes));   // on a worker
//     if (decoded.clip) source.SetClip(decoded.clip);
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/tasks/Task.h"

namespace Engine {

class AudioClip {
public:
    struct DecodeLimits {
        static constexpr double kDefaultMaxSeconds = 20.0 * 60.0;
        static constexpr std::uint64_t kDefaultMaxSampleBytes = 256ull * 1024 * 1024;
        /// Longest clip, in seconds.
        double maxSeconds = kDefaultMaxSeconds;
        /// Most bytes of decoded samples (32-bit floats, all channels).
        std::uint64_t maxSampleBytes = kDefaultMaxSampleBytes;
    };
    static constexpr const char* kTooLongError = "Decoded audio passes the decode limit of {} s or {} bytes of samples";

    /// Any thread. A limit that is not above 0 (or not a number) is refused with std::invalid_argument.
    static void SetDecodeLimits(const DecodeLimits& limits);
    static DecodeLimits CurrentDecodeLimits();

    AudioClip() = default;
    /// Samples are interleaved; their count must be a multiple of channels (std::invalid_argument).
    AudioClip(int frequency, int channels, std::vector<float> samples);

    /// Decodes a whole MP3 file into `out`; false with a reason when it holds no audio or its audio
    /// passes the limits.
    static bool TryDecodeMp3(std::span<const std::uint8_t> bytes, AudioClip& out, std::string& error);
    static bool TryDecodeMp3(std::span<const std::uint8_t> bytes, AudioClip& out, std::string& error,
                             const DecodeLimits& limits);

    struct DecodeResult {
        std::shared_ptr<AudioClip> clip;  ///< null when the data holds no audio
        std::string error;
    };
    /// Decodes on a worker thread and comes back to the main thread; bytes are kept until then.
    static Task<DecodeResult> DecodeMp3Async(std::vector<std::uint8_t> bytes);

    /// Frees the samples; the clip stops existing (Exists false, length 0). Idempotent.
    void Destroy();
    bool Exists() const { return !destroyed_; }

    int Frequency() const { return frequency_; }
    int Channels() const { return channels_; }
    /// Sample frames (one sample per channel each).
    std::size_t FrameCount() const { return channels_ == 0 ? 0 : samples_.size() / channels_; }
    /// Seconds.
    float Length() const;
    const std::vector<float>& Samples() const { return samples_; }

private:
    bool destroyed_ = false;
    int frequency_ = 0;
    int channels_ = 0;
    std::vector<float> samples_;
};

}  // namespace Engine
