#pragma once
// Engine fixture with the demo's audio template and a few silent music clips in a signed content
// folder, the asset system initialised against it, and the audio component types registered.
// Frames are stepped by hand; clip loads can be held and released by the test, and a load step
// waits for its clip's decode on the worker.
//
//     class MyTest : public GameCode::Core::Testing::GameAudioFixture {};
//     TEST_F(MyTest, Plays) { GameAudioManagerSingleton& audio = WarmReady(); ... }
#include <functional>
#include <string>

#include "engine/assets/Assets.h"
#include "src/core/audio/GameAudioManager.h"
#include "src/core/audio/GameAudioManagerSingleton.h"
#include "src/core/audio/GameMusicPool.h"
#include "src/core/audio/GameMusicUnit.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core::Testing {

class GameAudioFixture : public Engine::Testing::EngineFixture {
public:
    /// About 1.04 s each (40 silent MP3 frames).
    static constexpr const char* kMusicA = "music/a";
    static constexpr const char* kMusicB = "music/b";
    /// About 0.26 s (10 frames).
    static constexpr const char* kShort = "music/short";
    static constexpr const char* kClick = "audio/click";

protected:
    void SetUp() override;
    void TearDown() override;

    /// Warms the singleton and steps until its manager and all four pools have their units.
    GameAudioManagerSingleton& WarmReady();
    static bool StepUntil(const std::function<bool()>& done, int maxFrames = 600, float dt = kFrame);
    /// The loaded clip of a key (held by this fixture).
    std::shared_ptr<Engine::AudioClip> Clip(const std::string& key);
    /// Working units of a music pool in list order.
    static std::vector<GameMusicUnit*> Working(const GameMusicPool& pool);
};

}  // namespace GameCode::Core::Testing
