// velto-tone: makes the demo's sounds at build time, so that no audio file is shipped.
//   velto-tone wav <out.wav> <seconds per note> <frequency Hz>...   soft sine notes, 44.1 kHz mono
//   velto-tone silent-mp3 <out.mp3> <seconds per note> <notes>       MP3 frames of silence as long
// The build encodes the WAV files to MP3 with lame; without lame it falls back to silence.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;

void PutLittleEndian(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

int WriteWave(const std::string& path, double secondsPerNote, const std::vector<double>& notes) {
    const auto perNote = static_cast<std::size_t>(secondsPerNote * kRate);
    std::vector<std::int16_t> samples;
    samples.reserve(perNote * notes.size());
    for (double frequency : notes) {
        for (std::size_t i = 0; i < perNote; ++i) {
            // A short attack and a long decay keep the notes from clicking.
            const double t = static_cast<double>(i) / kRate;
            const double envelope = std::min(1.0, t / 0.02) * std::exp(-2.5 * t / secondsPerNote);
            const double value = 0.3 * envelope * std::sin(2.0 * std::numbers::pi * frequency * t);
            samples.push_back(static_cast<std::int16_t>(std::lround(value * 32767.0)));
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t));
    out.write("RIFF", 4);
    PutLittleEndian(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    PutLittleEndian(out, 16, 4);
    PutLittleEndian(out, 1, 2);  // PCM
    PutLittleEndian(out, 1, 2);  // mono
    PutLittleEndian(out, kRate, 4);
    PutLittleEndian(out, kRate * 2, 4);
    PutLittleEndian(out, 2, 2);
    PutLittleEndian(out, 16, 2);
    out.write("data", 4);
    PutLittleEndian(out, dataBytes, 4);
    for (std::int16_t sample : samples) PutLittleEndian(out, static_cast<std::uint16_t>(sample), 2);
    return out.good() ? 0 : 1;
}

int WriteSilentMp3(const std::string& path, double seconds) {
    // MPEG-1 layer III, 128 kbit/s, 44100 Hz, stereo: 417 bytes and 1152 samples a frame; an
    // all-zero side information block carries no coded data.
    constexpr std::size_t kFrameBytes = 417;
    const auto frames = static_cast<int>(std::ceil(seconds * kRate / 1152.0));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> frame(kFrameBytes, 0);
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(0xFB);
    frame[2] = static_cast<char>(0x90);
    for (int i = 0; i < frames; ++i) out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
    return out.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 4 && args[0] == "wav") {
            std::vector<double> notes;
            for (std::size_t i = 3; i < args.size(); ++i) notes.push_back(std::stod(args[i]));
            return WriteWave(args[1], std::stod(args[2]), notes);
        }
        if (args.size() == 4 && args[0] == "silent-mp3") {
            return WriteSilentMp3(args[1], std::stod(args[2]) * std::stod(args[3]));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velto-tone: %s\n", error.what());
        return 2;
    }
    std::fprintf(stderr, "usage: velto-tone wav <out> <seconds per note> <Hz>... | silent-mp3 <out> <seconds per note> <notes>\n");
    return 2;
}
