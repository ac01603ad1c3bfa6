/*
 * Plays the sources through OpenAL, on a real device or on a loopback device whose mix is fetched
 * with Render. Sync gives each source a voice and copies volume, pitch, looping and placement to
 * it every frame; the play position is set only when the source's generation changes. Clips are
 * converted once into buffers that voices share. Buffers are dropped after the voices are synced,
 * once their clip is destroyed or released.
 */
#include "engine/audio/OpenALAudioBackend.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioDiagnostics.h"
#include "engine/audio/AudioSource.h"

namespace Engine {
namespace {

// Our world is left-handed with +z forward; OpenAL's is right-handed with -z forward.
ALfloat ToAlZ(float z) { return -z; }

}  // namespace

std::unique_ptr<OpenALAudioBackend> OpenALAudioBackend::Open(const std::optional<std::string>& deviceName) {
    AudioDiagnostics::Route();
    ALCdevice* device = alcOpenDevice(deviceName ? deviceName->c_str() : nullptr);
    // OpenAL has read its settings by now, whether or not the device opened. The loopback path
    // calls both diagnostics steps again, which then change nothing.
    AudioDiagnostics::OpenALStarted();
    if (device == nullptr) return OpenLoopback();
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context == nullptr) {
        alcCloseDevice(device);
        return OpenLoopback();
    }
    const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
    return std::unique_ptr<OpenALAudioBackend>(
        new OpenALAudioBackend(device, context, false, true, name != nullptr ? name : "OpenAL device"));
}

std::unique_ptr<OpenALAudioBackend> OpenALAudioBackend::OpenLoopback(int frequency) {
    AudioDiagnostics::Route();
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") == ALC_FALSE) return nullptr;
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    AudioDiagnostics::OpenALStarted();
    if (device == nullptr) return nullptr;
    if (alcIsRenderFormatSupportedSOFT(device, frequency, ALC_STEREO_SOFT, ALC_FLOAT_SOFT) == ALC_FALSE) {
        alcCloseDevice(device);
        return nullptr;
    }
    // A list of name and value pairs closed by 0. It must ask for the stereo float format that
    // Render's output vector is sized for.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, frequency, ALC_HRTF_SOFT, ALC_FALSE, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (context == nullptr) {
        alcCloseDevice(device);
        return nullptr;
    }
    return std::unique_ptr<OpenALAudioBackend>(new OpenALAudioBackend(device, context, true, false, "loopback"));
}

OpenALAudioBackend::OpenALAudioBackend(ALCdevice* device, ALCcontext* context, bool loopback, bool audible,
                                       std::string name)
    : device_(device), context_(context), loopback_(loopback), audible_(audible), deviceName_(std::move(name)) {
    // The distance model is a setting of the current context, so this one has to be current first.
    MakeCurrent();
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
}

OpenALAudioBackend::~OpenALAudioBackend() {
    MakeCurrent();
    for (auto& [source, voice] : voices_) {
        alSourceStop(voice.source);
        alDeleteSources(1, &voice.source);
    }
    // Buffers go after the voices, because OpenAL refuses to delete a buffer that a source still
    // uses.
    for (auto& [clip, buffer] : buffers_) alDeleteBuffers(1, &buffer.id);
    if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
}

void OpenALAudioBackend::MakeCurrent() const {
    // The current context is shared by the process. When one OpenAL back end replaces another, the
    // old one's destructor runs after the new one's constructor and leaves no context current, so
    // each entry point sets its own again.
    if (alcGetCurrentContext() != context_) alcMakeContextCurrent(context_);
}

void OpenALAudioBackend::Sync(std::span<AudioSource* const> sources, const AudioListenerState& listener) {
    MakeCurrent();
    alListenerf(AL_GAIN, listener.paused ? 0.0f : listener.volume);
    const glm::vec3 forward = listener.rotation * glm::vec3(0, 0, 1);
    const glm::vec3 up = listener.rotation * glm::vec3(0, 1, 0);
    alListener3f(AL_POSITION, listener.position.x, listener.position.y, ToAlZ(listener.position.z));
    // Without rotation, forward (0, 0, 1) becomes (0, 0, -1), OpenAL's own forward direction.
    const ALfloat orientation[] = {forward.x, forward.y, ToAlZ(forward.z), up.x, up.y, ToAlZ(up.z)};
    alListenerfv(AL_ORIENTATION, orientation);
    for (AudioSource* source : sources) {
        Voice& voice = voices_[source];
        if (voice.source == 0) alGenSources(1, &voice.source);
        SyncVoice(voice, *source, listener.paused);
    }
    DropDeadBuffers();
}

void OpenALAudioBackend::SyncVoice(Voice& voice, const AudioSource& source, bool paused) {
    const std::shared_ptr<AudioClip> clip = source.Clip();
    // The address alone is not enough: a new clip can be allocated where a freed one was. The
    // expired reference tells them apart.
    if (clip.get() != voice.clip || (clip && voice.clipRef.expired())) AttachClip(voice, clip);
    const ALuint id = voice.source;
    alSourcef(id, AL_GAIN, source.Volume());
    // OpenAL takes only a pitch above 0; a frozen source is paused further down instead.
    if (source.Pitch() > 0.0f) alSourcef(id, AL_PITCH, source.Pitch());
    alSourcei(id, AL_LOOPING, source.Loop() ? AL_TRUE : AL_FALSE);
    // The blend works as a switch: 0.5 is placed in the world, 0.49 is not. An unplaced voice sits
    // at the listener's own position, so distance does not weaken it.
    const bool placed = source.SpatialBlend() >= 0.5f;
    alSourcei(id, AL_SOURCE_RELATIVE, placed ? AL_FALSE : AL_TRUE);
    const glm::vec3 at = placed ? source.GetTransform().Position() : glm::vec3(0.0f);
    alSource3f(id, AL_POSITION, at.x, at.y, ToAlZ(at.z));

    const bool playing = source.IsPlaying();
    const bool audible = playing && !paused && source.Pitch() > 0.0f;
    if (source.Generation() != voice.generation) {
        voice.generation = source.Generation();
        alSourceStop(id);
        if (!playing) return;
        alSourcef(id, AL_SEC_OFFSET, source.Time());
        alSourcePlay(id);
        // Started and then paused, the voice holds its offset and can resume from there when the
        // pause lifts.
        if (!audible) alSourcePause(id);
        return;
    }
    ALint state = AL_INITIAL;
    alGetSourcei(id, AL_SOURCE_STATE, &state);
    if (audible && state == AL_PAUSED) alSourcePlay(id);
    // Still playing means frozen by the listener pause or the pitch, so the voice keeps its place;
    // otherwise the source's clock reached the end before the device did, and the voice stops.
    if (!audible && state == AL_PLAYING) {
        if (playing) alSourcePause(id);
        else alSourceStop(id);
    }
}

void OpenALAudioBackend::AttachClip(Voice& voice, const std::shared_ptr<AudioClip>& clip) {
    alSourceStop(voice.source);
    // Detaching needs a stopped voice, since OpenAL rejects a buffer change on a playing or paused
    // one.
    alSourcei(voice.source, AL_BUFFER, 0);
    voice.clip = clip.get();
    voice.clipRef = clip;
    // A value the source's counter, which starts at 0, does not reach in practice, so SyncVoice
    // sees a change and starts the new clip at the source's time.
    voice.generation = ~std::uint64_t{0};
    if (clip) alSourcei(voice.source, AL_BUFFER, static_cast<ALint>(BufferFor(clip)));
}

unsigned OpenALAudioBackend::BufferFor(const std::shared_ptr<AudioClip>& clip) {
    Buffer& buffer = buffers_[clip.get()];
    // An entry whose clip is gone may be found again under a new clip's address; its buffer id is
    // then kept and refilled.
    if (buffer.id != 0 && buffer.clip.lock() == clip) return buffer.id;
    if (buffer.id == 0) alGenBuffers(1, &buffer.id);
    buffer.clip = clip;
    std::vector<ALshort> pcm(clip->Samples().size());
    std::transform(clip->Samples().begin(), clip->Samples().end(), pcm.begin(), [](float s) {
        // Clamping comes first so that loud samples do not wrap around: 1.5 becomes 32767, and
        // -0.5 becomes -16384.
        return static_cast<ALshort>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
    });
    const ALenum format = clip->Channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    alBufferData(buffer.id, format, pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(ALshort)),
                 clip->Frequency());
    return buffer.id;
}

void OpenALAudioBackend::DropDeadBuffers() {
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        const std::shared_ptr<AudioClip> clip = it->second.clip.lock();
        // A destroyed clip may still be held by someone, so a successful lock is not enough to
        // keep its buffer.
        if (clip && clip->Exists()) {
            ++it;
            continue;
        }
        for (auto& [source, voice] : voices_) {
            // Voices let go of the buffer first; otherwise the delete below would fail.
            if (voice.clip == it->first) AttachClip(voice, nullptr);
        }
        alDeleteBuffers(1, &it->second.id);
        it = buffers_.erase(it);
    }
}

void OpenALAudioBackend::Forget(const AudioSource& source) {
    auto it = voices_.find(&source);
    if (it == voices_.end()) return;
    MakeCurrent();
    alSourceStop(it->second.source);
    alDeleteSources(1, &it->second.source);
    voices_.erase(it);
}

std::vector<float> OpenALAudioBackend::Render(int frames) {
    // Two floats per frame, so 256 frames give 512. A real device yields silence of that length,
    // and a count of 0 or less yields an empty vector.
    std::vector<float> out(static_cast<std::size_t>(std::max(frames, 0)) * 2, 0.0f);
    if (!loopback_ || frames <= 0) return out;
    MakeCurrent();
    alcRenderSamplesSOFT(device_, out.data(), frames);
    return out;
}

}  // namespace Engine
