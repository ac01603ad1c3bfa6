/*
 * Tracks a clip's play position by the frame clock, without asking the sound device. Control calls
 * change the state and bump the generation, which tells a back end to restart its voice. Advance
 * moves the position without a bump, so normal progress, looping and a natural end cause no
 * restart.
 */
#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSystem.h"

namespace Engine {

AudioSource::AudioSource() { AudioSystem::Register(*this); }

AudioSource::~AudioSource() { AudioSystem::Unregister(*this); }

std::shared_ptr<AudioClip> AudioSource::Clip() const {
    return clip_ && clip_->Exists() ? clip_ : nullptr;
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    clip_ = std::move(clip);
    playing_ = false;
    seekPending_ = false;
    time_ = 0.0;
    Bump();
}

void AudioSource::SetVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

void AudioSource::SetSpatialBlend(float blend) { spatialBlend_ = std::clamp(blend, 0.0f, 1.0f); }

void AudioSource::SetTime(float seconds) {
    const std::shared_ptr<AudioClip> clip = Clip();
    const double length = clip ? clip->Length() : 0.0;
    time_ = std::clamp(static_cast<double>(seconds), 0.0, length);
    // While stopped, the position is kept for the next Play, which would otherwise rewind to 0.
    // While playing, it already applies.
    seekPending_ = !playing_;
    Bump();
}

void AudioSource::Play() {
    if (!Clip()) return;
    if (!seekPending_) time_ = 0.0;
    seekPending_ = false;
    playing_ = true;
    Bump();
}

void AudioSource::Stop() {
    playing_ = false;
    seekPending_ = false;
    time_ = 0.0;
    Bump();
}

bool AudioSource::IsPlaying() const { return playing_ && Clip() != nullptr; }

void AudioSource::Advance(double unscaledSeconds) {
    if (!playing_ || AudioListener::Pause() || pitch_ <= 0.0f) return;
    const std::shared_ptr<AudioClip> clip = Clip();
    if (!clip) {
        playing_ = false;
        return;
    }
    const double length = clip->Length();
    time_ += unscaledSeconds * pitch_;
    if (time_ < length) return;
    if (loop_ && length > 0.0) {
        // Keeps the overshoot: in a 3 s clip, 2.75 s plus 0.5 s wraps to 0.25 s.
        time_ = std::fmod(time_, length);
    } else {
        time_ = length;
        playing_ = false;
    }
}

void AudioSource::OnEnable() {
    if (playOnAwake_) Play();
}

void AudioSource::OnDisable() {
    if (playing_) Stop();
}

}  // namespace Engine
