#pragma once
// A fixed-size pool of one-shot sound-effect players. A play request takes a sleeping unit or,
// when every unit is busy, steals the lightest busy unit whose weight is not above the request's
// (the most recently started among equal weights); units return by themselves when their sound
// ends. The units are made once, in one batched instantiation of unitTemplate when the pool wakes.
//
//     pool.TryPlay(clip, position, 1.0f, 5);     // battle sound at a world position, weight 5
//     pool.TryPlay(clip);                         // interface sound at the pool
//     pool.SetSwitchOn(false);                    // playing sounds fall silent at once
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/assets/ObjectTemplate.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixerGroup.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/tasks/CancellationTokenSource.h"
#include "engine/tasks/Task.h"
#include "src/core/audio/GameAudioEvent.h"

namespace GameCode::Core {

class GameAudioUnit;

class GameAudioPool : public Engine::Component {
public:
    static constexpr const char* kMissingUnitTemplateError = "音效池单元预制体丢失！";

    // Fields, in their documented order.
    std::int32_t poolSize = 8;
    /// The unit object to copy; it carries a GameAudioUnit.
    std::shared_ptr<const Engine::ObjectTemplate> unitTemplate;
    /// Idle units; the top is the back.
    std::vector<Engine::Ref<GameAudioUnit>> sleepingUnits;
    /// Busy units by ascending weight; among equal weights the most recently added first.
    std::vector<Engine::Ref<GameAudioUnit>> workingUnits;
    float volumeBasic = 1.0f;
    float volumeGlobal = 1.0f;
    bool switchOn = true;
    std::shared_ptr<Engine::AudioMixerGroup> mixerGroup;
    /// Receives the final volume after every change.
    GameAudioEvent<float> OnVolumeChanged;
    bool _poolInitialized = false;

    const std::shared_ptr<Engine::AudioMixerGroup>& MixerGroup() const { return mixerGroup; }
    bool SwitchOn() const { return switchOn; }
    void SetSwitchOn(bool value);
    bool SwitchOff() const { return !switchOn; }
    void SetSwitchOff(bool value);
    float VolumeFinal() const { return switchOn ? volumeGlobal * volumeBasic : 0.0f; }
    float VolumeBasic() const { return volumeBasic; }
    void SetVolumeBasic(float value);
    float VolumeGlobal() const { return volumeGlobal; }
    void SetVolumeGlobal(float value);

    /// Interface form: plays at the pool's own position.
    bool TryPlay(std::shared_ptr<Engine::AudioClip> clip, float volumeScale = 1.0f, std::uint16_t weight = 0);
    /// Battle form: plays at a world position.
    bool TryPlay(std::shared_ptr<Engine::AudioClip> clip, const glm::vec3& position, float volumeScale = 1.0f,
                 std::uint16_t weight = 0);
    bool TryRecycleUnit(GameAudioUnit* unit);

    void Awake() override;
    void OnDestroy() override;

private:
    Engine::Task<> InitializeAsync(Engine::CancellationToken token);
    GameAudioUnit* TryActiveUnit(std::uint16_t weight);
    bool AddWorkingUnit(GameAudioUnit* unit, std::uint16_t weight);
    GameAudioUnit* TakeAndPrepare(const std::shared_ptr<Engine::AudioClip>& clip, std::uint16_t weight);
    void StartPlaying(GameAudioUnit& unit, const std::shared_ptr<Engine::AudioClip>& clip, float volumeScale);
    void ApplyVolume();

    Engine::CancellationTokenSource life_;
};

}  // namespace GameCode::Core
