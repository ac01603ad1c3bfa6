#pragma once
// Real output through OpenAL Soft: one OpenAL source per audio source, one buffer per clip (made
// on first use, dropped when the clip is destroyed or freed). The sources' own state leads; each
// frame the voices are brought in line (play, seek, pause, stop, gain, pitch, loop, position).
// Without a sound device it runs on a loopback device that nobody renders: silent, same state.
// Opening routes the libraries' diagnostics into the log first (AudioDiagnostics).
//
//     auto openal = Engine::OpenALAudioBackend::Open(std::nullopt);      // default device
//     auto offline = Engine::OpenALAudioBackend::OpenLoopback(48000);     // tests render by hand
//     std::vector<float> stereo = offline->Render(4800);
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioClip.h"

struct ALCdevice_struct;
struct ALCcontext_struct;

namespace Engine {

class OpenALAudioBackend final : public AudioBackend {
public:
    static constexpr int kLoopbackFrequency = 48000;

    /// The named device, or the default one; a silent loopback device when none opens; null when
    /// OpenAL can make no device at all.
    static std::unique_ptr<OpenALAudioBackend> Open(const std::optional<std::string>& deviceName);
    /// A loopback device rendered by Render (stereo, 32-bit float); null when unsupported.
    static std::unique_ptr<OpenALAudioBackend> OpenLoopback(int frequency = kLoopbackFrequency);

    ~OpenALAudioBackend() override;
    OpenALAudioBackend(const OpenALAudioBackend&) = delete;
    OpenALAudioBackend& operator=(const OpenALAudioBackend&) = delete;

    std::string_view Name() const override { return "openal"; }
    bool IsAudible() const override { return audible_; }
    const std::string& DeviceName() const { return deviceName_; }
    void Sync(std::span<AudioSource* const> sources, const AudioListenerState& listener) override;
    void Forget(const AudioSource& source) override;

    /// Loopback devices only: mixes the next frames, interleaved left and right.
    std::vector<float> Render(int frames);
    std::size_t BufferCount() const { return buffers_.size(); }

private:
    struct Voice {
        unsigned source = 0;
        const AudioClip* clip = nullptr;
        std::weak_ptr<AudioClip> clipRef;
        std::uint64_t generation = ~std::uint64_t{0};
    };
    struct Buffer {
        unsigned id = 0;
        std::weak_ptr<AudioClip> clip;
    };

    OpenALAudioBackend(ALCdevice_struct* device, ALCcontext_struct* context, bool loopback, bool audible, std::string name);
    void SyncVoice(Voice& voice, const AudioSource& source, bool paused);
    void AttachClip(Voice& voice, const std::shared_ptr<AudioClip>& clip);
    unsigned BufferFor(const std::shared_ptr<AudioClip>& clip);
    void DropDeadBuffers();
    void MakeCurrent() const;

    ALCdevice_struct* device_ = nullptr;
    ALCcontext_struct* context_ = nullptr;
    bool loopback_ = false;
    bool audible_ = false;
    std::string deviceName_;
    std::unordered_map<const AudioSource*, Voice> voices_;
    std::unordered_map<const AudioClip*, Buffer> buffers_;
};

}  // namespace Engine
