// The module warm-up of the access point, against the demo's audio template.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/SceneObject.h"
#include "src/core/access/GameCorePublicAccess.h"
#include "src/core/web/VeltoAnalysisManager.h"
#include "src/core/pools/VeltoAsyncSceneObjectPoolLifeManager.h"
#include "src/core/effects/VeltoFadeOutSystem.h"
#include "src/core/effects/VeltoHitGlowSystem.h"
#include "src/core/audio/GameAudioManagerSingleton.h"
#include "src/core/audio/VeltoAsyncMP3Player.h"
#include "tests/src/core/audio/GameAudioFixture.h"

namespace GameCode::Core {
namespace {

using Names = std::vector<std::string>;

// Just the returned flag counts; the pointer is dropped. It runs after each stepped frame, so the
// tests rely on the probe not creating the service it looks for.
template <typename T>
bool Exists() {
    T* found = nullptr;
    return T::TryGetSingleton(found);
}

// The services of the sequence that exist now, in the sequence's order.
Names Existing() {
    // The order of the names comes from these lines and not from creation times, so a new service
    // needs its line at its place in the sequence.
    Names names;
    if (Exists<VeltoAsyncSceneObjectPoolLifeManager>()) names.push_back("pools");
    if (Exists<VeltoHitGlowSystem>()) names.push_back("hit glow");
    if (Exists<VeltoFadeOutSystem>()) names.push_back("fade-out");
    if (Exists<VeltoAnalysisManager>()) names.push_back("analytics");
    if (Exists<VeltoAsyncMP3Player>()) names.push_back("mp3");
    if (Exists<GameAudioManagerSingleton>()) names.push_back("audio");
    return names;
}

// Calls ResetForTests on both sides of a test, each time after the base fixture has done its own
// part.
class GameCorePublicAccessWarmupTest : public Testing::GameAudioFixture {
protected:
    void SetUp() override {
        GameAudioFixture::SetUp();
        GameCorePublicAccess::ResetForTests();
    }
    void TearDown() override {
        GameAudioFixture::TearDown();
        GameCorePublicAccess::ResetForTests();
    }
};

TEST_F(GameCorePublicAccessWarmupTest, OnTheClientWarmsAllSixOneAfterAnother) {
    GameCorePublicAccess::MarkAsClient();
    Engine::Task<> warmUp = GameCorePublicAccess::WarmupSingletonsOfThisModule();
    Names order;
    // The cap of 600 frames keeps a warm-up that hangs from blocking the run; the status is then
    // still Pending and the assertion after the loop fails.
    for (int frame = 0; frame < 600 && warmUp.Status() == Engine::TaskStatus::Pending; ++frame) {
        StepFrames(1);
        const Names now = Existing();
        // Sampling after each single frame makes a jump visible: with two services known, a list
        // of three passes and a list of four fails.
        ASSERT_LE(now.size(), order.size() + 1) << "two services appeared in one frame";
        order = now;
    }
    ASSERT_EQ(warmUp.Status(), Engine::TaskStatus::Succeeded);
    EXPECT_EQ(order, (Names{"pools", "hit glow", "fade-out", "analytics", "mp3", "audio"}));
    GameAudioManagerSingleton* audio = nullptr;
    ASSERT_TRUE(GameAudioManagerSingleton::TryGetSingleton(audio));
    EXPECT_NE(audio->Manager(), nullptr) << "the audio template was loaded";
    VeltoAnalysisManager* analytics = nullptr;
    ASSERT_TRUE(VeltoAnalysisManager::TryGetSingleton(analytics));
    EXPECT_NE(analytics->Code(), nullptr) << "the default back end is installed";
}

// The child process exits with 0 when the pool life manager is the sole service found and with 1
// otherwise, so the exit code carries the whole result back to the parent.
TEST_F(GameCorePublicAccessWarmupTest, AfterMarkAsServerOnlyThePoolLifeManagerExists) {
    // A refusal lasts for the process, so the server role runs in a child of its own.
    EXPECT_EXIT(
        {
            GameCorePublicAccess::MarkAsServer();
            Engine::Task<> warmUp = GameCorePublicAccess::WarmupSingletonsOfThisModule();
            warmUp.GetResultBlocking(60);
            std::exit(Existing() == Names{"pools"} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Breaks the second step of the sequence. The pools were finished before it and stay, while the
// steps behind it must not begin.
TEST_F(GameCorePublicAccessWarmupTest, AFailingWarmUpEndsTheSequence) {
    GameCorePublicAccess::MarkAsClient();
    Engine::Task<> warmUp = GameCorePublicAccess::WarmupSingletonsOfThisModule();
    // The hit-glow system's object, destroyed while its creation waits, fails its warm-up.
    Engine::SceneObject* glowObject = nullptr;
    // Stops at the first frame in which the object can be found, because it has to be destroyed
    // before its warm-up completes.
    for (int frame = 0; frame < 60 && glowObject == nullptr; ++frame) {
        StepFrames(1);
        glowObject = Engine::SceneObject::Find("[VeltoHitGlowSystem]");
    }
    ASSERT_NE(glowObject, nullptr);
    Engine::DestroyImmediate(*glowObject);
    EXPECT_THROW(warmUp.GetResultBlocking(60), Engine::InvalidOperation);
    // Extra frames give a sequence that ran on after the failure time to create the fade-out
    // system, which the next check would then see.
    StepFrames(3);
    EXPECT_EQ(Existing(), (Names{"pools"}));
}

}  // namespace
}  // namespace GameCode::Core
