#pragma once
// A player of one audio clip on a scene object. Its play position moves with the frame clock
// (unscaled seconds × pitch), the same on every back end, so its state reads the same in tests
// and with real output:
//   - IsPlaying is true at once after Play, false after Stop or a natural end (not looping);
//   - after a natural end Time stays at the clip's length until the next Play, Stop or clip change;
//   - the listener pause freezes the position and silences output but IsPlaying stays true;
//   - pitch 0 (or below) freezes a source that still reports playing.
// Play starts at the position given by SetTime since the last Play, or else at 0.
//
//     auto& source = object.AddComponent<Engine::AudioSource>();
//     source.SetPlayOnAwake(false);
//     source.SetClip(clip);
//     source.SetTime(1.5f);
//     source.Play();
#include <cstdint>
#include <memory>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixerGroup.h"
#include "engine/core/Component.h"

namespace Engine {

class AudioSource : public Component {
public:
    AudioSource();
    ~AudioSource() override;

    /// Null when none is set or the clip was destroyed.
    std::shared_ptr<AudioClip> Clip() const;
    /// Stops the source and puts the position at 0.
    void SetClip(std::shared_ptr<AudioClip> clip);

    bool Loop() const { return loop_; }
    void SetLoop(bool loop) { loop_ = loop; }
    /// 0..1; values outside are clamped.
    float Volume() const { return volume_; }
    void SetVolume(float volume);
    float Pitch() const { return pitch_; }
    void SetPitch(float pitch) { pitch_ = pitch; }
    /// 0: 2D (no position); 1: fully placed at the object's world position.
    float SpatialBlend() const { return spatialBlend_; }
    void SetSpatialBlend(float blend);
    /// Plays the clip when the component is enabled (true by default).
    bool PlayOnAwake() const { return playOnAwake_; }
    void SetPlayOnAwake(bool play) { playOnAwake_ = play; }
    const std::shared_ptr<AudioMixerGroup>& OutputAudioMixerGroup() const { return outputGroup_; }
    void SetOutputAudioMixerGroup(std::shared_ptr<AudioMixerGroup> group) { outputGroup_ = std::move(group); }

    /// Seconds into the clip.
    float Time() const { return static_cast<float>(time_); }
    /// Clamped to 0..length; used by the next Play, or at once while playing.
    void SetTime(float seconds);

    /// Without a (live) clip nothing happens.
    void Play();
    void Stop();
    bool IsPlaying() const;

    /// Changes on every Play, Stop, clip change and seek: back ends re-sync their voice then.
    std::uint64_t Generation() const { return generation_; }
    /// Moves the position by seconds of the frame clock (the audio system calls it once a frame).
    void Advance(double unscaledSeconds);

    void OnEnable() override;
    void OnDisable() override;

private:
    void Bump() { ++generation_; }

    std::shared_ptr<AudioClip> clip_;
    std::shared_ptr<AudioMixerGroup> outputGroup_;
    double time_ = 0.0;
    std::uint64_t generation_ = 0;
    float volume_ = 1.0f;
    float pitch_ = 1.0f;
    float spatialBlend_ = 0.0f;
    bool loop_ = false;
    bool playOnAwake_ = true;
    bool playing_ = false;
    bool seekPending_ = false;
};

}  // namespace Engine
