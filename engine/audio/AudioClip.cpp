/*
 * Decodes MP3 data into float samples, on the caller's thread or on a worker. A decode takes one
 * copy of the process-wide limits, feeds the whole input to mpg123, then reads samples back in
 * chunks and checks the limits after each. They gather in a local vector and become a clip only at
 * the end, so a failed decode leaves the caller's clip as it was.
 */
#include "engine/audio/AudioClip.h"

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/tasks/TaskWaits.h"

namespace Engine {
namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

constexpr std::size_t kReadChunkBytes = 64 * 1024;

// Written by the main thread, read by decodes on workers.
std::atomic<double> g_maxSeconds{AudioClip::DecodeLimits::kDefaultMaxSeconds};
std::atomic<std::uint64_t> g_maxSampleBytes{AudioClip::DecodeLimits::kDefaultMaxSampleBytes};

// True means the clip is over a limit. With the defaults, 44100 Hz stereo meets the byte limit
// first: 67108864 floats at 88200 a second is about 761 s. Mono needs only 52920000 floats for
// 1200 s, so there the time limit decides.
bool PassesLimits(std::size_t sampleCount, long rate, int channels, const AudioClip::DecodeLimits& limits) {
    if (static_cast<double>(sampleCount) * sizeof(float) > static_cast<double>(limits.maxSampleBytes)) return true;
    // Rate and channels stay 0 until the stream's format is known; the byte test above works
    // without them, the division below does not.
    if (rate <= 0 || channels <= 0) return false;
    const double seconds = static_cast<double>(sampleCount / static_cast<std::size_t>(channels)) / static_cast<double>(rate);
    return seconds > limits.maxSeconds;
}

// Grows by doubling, but never far past the byte limit: a refused clip never holds twice that.
void Append(std::vector<float>& samples, const float* from, std::size_t count, const AudioClip::DecodeLimits& limits) {
    if (samples.size() + count > samples.capacity()) {
        // The chunk constant counts floats here (65536), while one read brings at most 16384, so a
        // buffer of this size has room for the read that crosses the limit.
        const std::size_t limit = static_cast<std::size_t>(limits.maxSampleBytes / sizeof(float)) + kReadChunkBytes;
        const std::size_t doubled = std::min(std::max(samples.capacity() * 2, kReadChunkBytes), limit);
        samples.reserve(std::max(samples.size() + count, doubled));
    }
    samples.insert(samples.end(), from, from + count);
}

}  // namespace

void AudioClip::SetDecodeLimits(const DecodeLimits& limits) {
    // The negated comparison also catches NaN, which would otherwise make every later "seconds >
    // maxSeconds" test false and switch the time limit off.
    if (!(limits.maxSeconds > 0.0) || limits.maxSampleBytes == 0) {
        throw std::invalid_argument("Audio decode limits must be above 0");
    }
    g_maxSeconds.store(limits.maxSeconds);
    g_maxSampleBytes.store(limits.maxSampleBytes);
}

AudioClip::DecodeLimits AudioClip::CurrentDecodeLimits() {
    DecodeLimits limits;
    limits.maxSeconds = g_maxSeconds.load();
    limits.maxSampleBytes = g_maxSampleBytes.load();
    return limits;
}

AudioClip::AudioClip(int frequency, int channels, std::vector<float> samples)
    : frequency_(frequency), channels_(channels), samples_(std::move(samples)) {
    // Checks samples_, since the parameter has been moved from by now. Five samples for two
    // channels are refused; zero channels are accepted only without samples.
    if (frequency < 0 || channels < 0 || (channels == 0 && !samples_.empty()) ||
        (channels > 0 && samples_.size() % static_cast<std::size_t>(channels) != 0)) {
        throw std::invalid_argument("AudioClip samples do not match its channel count");
    }
}

float AudioClip::Length() const {
    if (frequency_ == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(FrameCount()) / frequency_);
}

void AudioClip::Destroy() {
    destroyed_ = true;
    frequency_ = 0;
    channels_ = 0;
    // clear() would keep the capacity; the swap gives the memory up.
    std::vector<float>().swap(samples_);
}

// The bytes are taken by value and so live in the coroutine frame, which keeps the decoder's span
// valid on the worker. The limits are read there too, when decoding begins.
Task<AudioClip::DecodeResult> AudioClip::DecodeMp3Async(std::vector<std::uint8_t> bytes) {
    DecodeResult result;
    co_await SwitchToThreadPool();
    auto clip = std::make_shared<AudioClip>();
    if (TryDecodeMp3(bytes, *clip, result.error)) result.clip = std::move(clip);
    std::vector<std::uint8_t>().swap(bytes);
    co_await SwitchToMainThread();
    co_return result;
}

bool AudioClip::TryDecodeMp3(std::span<const std::uint8_t> bytes, AudioClip& out, std::string& error) {
    return TryDecodeMp3(bytes, out, error, CurrentDecodeLimits());
}

bool AudioClip::TryDecodeMp3(std::span<const std::uint8_t> bytes, AudioClip& out, std::string& error,
                             const DecodeLimits& limits) {
    int status = MPG123_OK;
    Handle handle(mpg123_new(nullptr, &status));
    if (!handle) {
        error = std::string("MP3 decoder unavailable: ") + mpg123_plain_strerror(status);
        return false;
    }
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Float output at whatever rate and channel count the stream has.
    mpg123_format_none(handle.get());
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    // Float is the only encoding allowed at any rate, which is what the cast to float in the read
    // loop relies on.
    for (std::size_t i = 0; i < rateCount; ++i) {
        mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    if (mpg123_open_feed(handle.get()) != MPG123_OK ||
        mpg123_feed(handle.get(), bytes.data(), bytes.size()) != MPG123_OK) {
        error = std::string("MP3 decoder failed: ") + mpg123_strerror(handle.get());
        return false;
    }
    std::vector<float> samples;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    std::vector<unsigned char> chunk(kReadChunkBytes);
    for (;;) {
        std::size_t done = 0;
        status = mpg123_read(handle.get(), chunk.data(), chunk.size(), &done);
        if (status == MPG123_NEW_FORMAT) {
            mpg123_getformat(handle.get(), &rate, &channels, &encoding);
        }
        // A read can deliver data along with an end status, so the samples are stored before the
        // status ends the loop.
        Append(samples, reinterpret_cast<const float*>(chunk.data()), done / sizeof(float), limits);
        if (PassesLimits(samples.size(), rate, channels, limits)) {
            error = fmt::format(kTooLongError, limits.maxSeconds, limits.maxSampleBytes);
            return false;
        }
        // The whole input was fed up front, so a request for more data means the end, just as DONE
        // does.
        if (status == MPG123_NEED_MORE || status == MPG123_DONE) break;
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
            error = std::string("Invalid MP3 data: ") + mpg123_strerror(handle.get());
            return false;
        }
    }
    if (rate == 0 || channels == 0 || samples.empty()) {
        error = "Invalid MP3 data: no audio frames";
        return false;
    }
    // Drops an incomplete last frame, which the constructor would refuse: 5 stereo samples become
    // 4.
    samples.resize(samples.size() - samples.size() % static_cast<std::size_t>(channels));
    out = AudioClip(static_cast<int>(rate), channels, std::move(samples));
    return true;
}

}  // namespace Engine
