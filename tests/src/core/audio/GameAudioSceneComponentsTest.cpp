// The small scene audio components, one suite each.
#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "GameAudioFixture.h"
#include "src/core/audio/GameAudioAreaMusic.h"
#include "src/core/audio/GameAudioDisableMask.h"
#include "src/core/audio/GameAudioPool.h"
#include "src/core/audio/GameAudioPress.h"
#include "src/core/audio/GameAudioVoiceAutoPlay.h"
#include "src/core/audio/GameAudioVolumeHelper.h"

namespace GameCode::Core {
namespace {

class GameAudioPressTest : public Testing::GameAudioFixture {};
class GameAudioVolumeHelperTest : public Testing::GameAudioFixture {};
class GameAudioAreaMusicTest : public Testing::GameAudioFixture {};
class GameAudioDisableMaskTest : public Testing::GameAudioFixture {};

// Counts the working units of the interface pool after each press. No frames are stepped between
// the presses, so a click that has started is still counted at the end.
TEST_F(GameAudioPressTest, OnlyAPrimaryPressOnAnInteractableControlClicks) {
    GameAudioManagerSingleton& audio = WarmReady();
    const GameAudioPool& interface = *audio.Manager()->PoolInterface();
    Engine::SceneObject& object = Engine::SceneObject::Create("Button");
    auto& button = object.AddComponent<Engine::UI::Button>();
    auto& press = object.AddComponent<GameAudioPress>();
    press.linkedSelectable = &button;
    press.audioClicks = {Clip(kClick)};
    struct Case {
        const char* name;
        int pointer;
        bool interactable;
        std::size_t playing;
    };
    // The presses that must stay silent come first. The count adds up over the rows, so they have
    // to leave it at 0 before the valid press raises it to 1.
    const Case cases[] = {
        {"secondary button", 1, true, 0},
        {"not interactable", 0, false, 0},
        {"primary on an interactable control", 0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        button.SetInteractable(c.interactable);
        press.OnPointerDown(c.pointer);
        EXPECT_EQ(interface.workingUnits.size(), c.playing);
    }
    // The count stays at the 1 left by the table, so the press with an empty clip list has added
    // nothing.
    press.audioClicks.clear();
    press.OnPointerDown(0);
    EXPECT_EQ(interface.workingUnits.size(), 1u) << "no clip, no sound";
}

TEST_F(GameAudioVolumeHelperTest, AMusicHelperFollowsVolumeAndMultiplierAtOnce) {
    GameAudioManagerSingleton& audio = WarmReady();
    audio.SetVolumeMusic(0.8f);
    Engine::SceneObject& object = Engine::SceneObject::Create("Radio");
    // The source, type and scale have to be set before the helper is enabled, because enabling
    // applies the volume at once.
    object.SetActive(false);
    auto& source = object.AddComponent<Engine::AudioSource>();
    auto& helper = object.AddComponent<GameAudioVolumeHelper>();
    helper.audioSource = &source;
    helper.audioType = GameAudioVolumeHelper::AudioType::Music;
    helper.volumeScale = 0.5f;
    object.SetActive(true);
    EXPECT_FLOAT_EQ(source.Volume(), 0.4f) << "the enable applies the volume";
    // The volume is checked without a step, but the mixer group only after one frame.
    StepFrames(1);
    EXPECT_EQ(source.OutputAudioMixerGroup(), audio.MixerGroupMusic());
    // Each expected value is volume * multiplier * volumeScale: 0.6 * 1 * 0.5 = 0.3, then 0.6 *
    // 0.5 * 0.5 = 0.15.
    audio.SetVolumeMusic(0.6f);
    EXPECT_FLOAT_EQ(source.Volume(), 0.3f);
    audio.SetMusicVolumeMultiplier(0.5f);
    EXPECT_FLOAT_EQ(source.Volume(), 0.15f);
    // Destroyed at once and not at a later frame, so the next volume change already finds no
    // helper. If it still followed, the source would go to 1 * 0.5 * 0.5 = 0.25.
    Engine::DestroyImmediate(helper);
    audio.SetVolumeMusic(1.0f);
    EXPECT_FLOAT_EQ(source.Volume(), 0.15f) << "a destroyed helper no longer follows";
}

TEST_F(GameAudioAreaMusicTest, StartsLoopingMusicThatOutlivesItAndVoicePlaysOnEnable) {
    GameAudioManagerSingleton& audio = WarmReady();
    Engine::SceneObject& area = Engine::SceneObject::Create("Area");
    // The reference is set while the object is inactive, so it is in place when activation starts
    // the component.
    area.SetActive(false);
    area.AddComponent<GameAudioAreaMusic>().musicReference = Engine::AssetReference(kMusicA);
    area.SetActive(true);
    StepFrames(2);
    const auto music = Working(*audio.Manager()->PoolMusic());
    ASSERT_EQ(music.size(), 1u);
    EXPECT_EQ(music.front()->_musicAddress, std::optional<std::string>(kMusicA));
    EXPECT_TRUE(music.front()->_musicLooping);
    // The playing unit belongs to the music pool and not to the area, so the pointer taken above
    // can still be used once the area is gone. The two frames give the destruction time to happen.
    Engine::Destroy(area);
    StepFrames(2);
    EXPECT_TRUE(music.front()->IsLiving());

    Engine::SceneObject& speaker = Engine::SceneObject::Create("Speaker");
    speaker.SetActive(false);
    speaker.AddComponent<GameAudioVoiceAutoPlay>().voiceReference = Engine::AssetReference(kShort);
    speaker.SetActive(true);
    // Read without stepping a frame: enabling the component starts the voice immediately, unlike
    // the area music, which is given two frames above.
    const auto voice = Working(*audio.Manager()->PoolVoice());
    ASSERT_EQ(voice.size(), 1u);
    EXPECT_FALSE(voice.front()->_musicLooping);
    // Disabling does not take the first voice out of the working list, so enabling again brings
    // the count to two.
    speaker.SetActive(false);
    speaker.SetActive(true);
    EXPECT_EQ(Working(*audio.Manager()->PoolVoice()).size(), 2u) << "every enable plays again";
}

TEST_F(GameAudioDisableMaskTest, CountsTheFlaggedCategoriesWhileEnabled) {
    // The counters are static and shared by all masks, so the test compares with their starting
    // values and does not assume zero.
    const std::int32_t battle = GameAudioDisableMask::BattleSoundBlockCounter();
    const std::int32_t music = GameAudioDisableMask::MusicSoundBlockCounter();
    const std::int32_t ui = GameAudioDisableMask::UIInterfaceSoundBlockCounter();
    Engine::SceneObject& object = Engine::SceneObject::Create("Mask");
    object.SetActive(false);
    auto& mask = object.AddComponent<GameAudioDisableMask>();
    // Flags are set before activation, since that is when they are counted. The music flag stays
    // unset, so its counter must not move.
    mask.disableBattleSound = true;
    mask.disableUIInterface = true;
    object.SetActive(true);
    EXPECT_EQ(GameAudioDisableMask::BattleSoundBlockCounter(), battle + 1);
    EXPECT_EQ(GameAudioDisableMask::MusicSoundBlockCounter(), music);
    EXPECT_EQ(GameAudioDisableMask::UIInterfaceSoundBlockCounter(), ui + 1);
    // Disabling must take back exactly what enabling added, or the categories would stay blocked
    // after the mask is gone.
    object.SetActive(false);
    EXPECT_EQ(GameAudioDisableMask::BattleSoundBlockCounter(), battle);
    EXPECT_EQ(GameAudioDisableMask::UIInterfaceSoundBlockCounter(), ui);
}

}  // namespace
}  // namespace GameCode::Core
