/*
 * Checks two effect systems that write material values through a target's VeltoMaterialProperty: a
 * fade that counts down a delay and then lowers _Alpha, and a clock that stamps _HitGlowTime on
 * hits. Requests enter through GameCorePublicAccess or straight into the system. Time passes
 * either by whole frames or by direct calls to SingletonLateTick with a chosen delta. Both systems
 * are singletons, so they are warmed before use and the shared state is reset between tests.
 */
#include "src/core/effects/VeltoFadeOutSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Shader.h"
#include "src/core/access/GameCorePublicAccess.h"
#include "src/core/effects/VeltoHitGlowSystem.h"
#include "src/packages/singleton/VeltoSingletonSettings.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

using Engine::SceneObject;

// Both effect systems, warmed on the client role, against objects with one renderer each.
class VeltoFadeOutSystemTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        GameCorePublicAccess::ResetForTests();
        Engine::Shader::ResetGlobalsForTests();
    }
    void TearDown() override {
        EngineFixture::TearDown();
        GameCorePublicAccess::ResetForTests();
    }

    static VeltoFadeOutSystem& WarmFade() {
        VeltoFadeOutSystem* fade = VeltoFadeOutSystem::Warmup().GetResultBlocking(10);
        if (fade == nullptr) throw std::logic_error("the fade-out system was refused");
        return *fade;
    }
    // Returns the object; its own material is the renderer's first slot once a value was set.
    static SceneObject& Target(const std::string& name) {
        SceneObject& object = SceneObject::Create(name);
        auto& renderer = object.AddComponent<Engine::MeshRenderer>();
        renderer.SetSharedMaterial(Engine::Material::Create(name));
        object.AddComponent<VeltoMaterialProperty>().meshRenderers = {&renderer};
        return object;
    }
    // Reads the shared slot, which holds the original material until the first SetValue puts the
    // object's own copy there.
    static const Engine::Material& MaterialOf(const SceneObject& object) {
        return *object.GetComponent<Engine::MeshRenderer>()->SharedMaterial();
    }
    static float AlphaOf(const SceneObject& object) { return MaterialOf(object).GetFloat("_Alpha"); }
};

TEST_F(VeltoFadeOutSystemTest, HalfASecondDelayAndOneSecondFadeAtSixtyFramesPerSecond) {
    VeltoFadeOutSystem& fade = WarmFade();
    SceneObject& target = Target("enemy");
    GameCorePublicAccess::PlayFadeOutEffect(&target, 0.5f, 1.0f);
    ASSERT_EQ(fade.Instructions().size(), 1u);

    std::vector<float> written;
    int untouched = 0;
    std::size_t writes = 0;
    for (int frame = 0; frame < 120; ++frame) {
        StepFrames(1);
        const auto* own = target.GetComponent<Engine::MeshRenderer>();
        // Until a copy exists the count is taken as 0; after that, a changed count marks a frame
        // in which the fade wrote.
        const std::size_t now = own->HasInstanceMaterial() ? MaterialOf(target).WriteCount() : 0;
        if (now == writes) {
            if (written.empty()) ++untouched;
            continue;
        }
        writes = now;
        written.push_back(AlphaOf(target));
    }
    // 0.5 s at 60 frames per second is 30 frames; one frame of slack allows for rounding in the
    // summed deltas.
    EXPECT_NEAR(untouched, 30, 1);
    EXPECT_NEAR(static_cast<double>(written.size()), 60.0, 1.0);
    ASSERT_FALSE(written.empty());
    // The first write already includes one frame of fading: 1 - (1/60) / 1.0 = 59/60.
    EXPECT_NEAR(written.front(), 59.0f / 60.0f, 1e-3f);
    EXPECT_EQ(written.back(), 0.0f);
    for (std::size_t i = 1; i < written.size(); ++i) EXPECT_LT(written[i], written[i - 1]);
    ASSERT_EQ(fade.Instructions().size(), 1u) << "a finished entry stays while its target lives";
    EXPECT_EQ(AlphaOf(target), 0.0f);
}

TEST_F(VeltoFadeOutSystemTest, TickRulesByCase) {
    VeltoFadeOutSystem& fade = WarmFade();
    SceneObject& early = Target("early");
    SceneObject& twice = Target("twice");
    SceneObject& instant = Target("instant");
    SceneObject& bare = SceneObject::Create("bare");
    fade.PushFadeOutRequest(&early, -0.1f, 1.0f);    // a negative delay fades in the first tick
    fade.PushFadeOutRequest(&twice, 0.0f, 1.0f);
    fade.PushFadeOutRequest(&twice, 0.0f, 2.0f);     // the later entry's value is the one left
    fade.PushFadeOutRequest(&instant, 0.0f, 0.0f);   // no duration: finished at once, never written
    fade.PushFadeOutRequest(&bare, 0.0f, 1.0f);      // no component: dropped
    fade.PushFadeOutRequest(nullptr, 0.0f, 1.0f);
    // One for early, two for twice and one for instant: a repeated target adds an entry and
    // replaces none.
    EXPECT_EQ(fade.Instructions().size(), 4u);

    fade.SingletonLateTick(0.5f);
    // 1 - 0.5 / 1.0. The 0.1 s by which the delay was already past is not added to the fade, which
    // would give 0.4.
    EXPECT_EQ(AlphaOf(early), 0.5f);
    // Entries run in the order they were pushed: the first writes 1 - 0.5 / 1.0 = 0.5, then the
    // second writes 1 - 0.5 / 2.0 = 0.75 over it.
    EXPECT_EQ(AlphaOf(twice), 0.75f);
    EXPECT_EQ(MaterialOf(twice).WriteCount(), 2u);
    EXPECT_FALSE(instant.GetComponent<Engine::MeshRenderer>()->HasInstanceMaterial());
    EXPECT_EQ(fade.Instructions()[0].fadeOut, 0.5f);
}

TEST_F(VeltoFadeOutSystemTest, DestroyedTargetsGoOnceTheirDelayIsOver) {
    VeltoFadeOutSystem& fade = WarmFade();
    SceneObject& faded = Target("faded");
    SceneObject& waiting = Target("waiting");
    SceneObject& alive = Target("alive");
    fade.PushFadeOutRequest(&faded, 0.0f, 0.1f);
    fade.PushFadeOutRequest(&waiting, 1.0f, 0.1f);
    fade.PushFadeOutRequest(&alive, 0.0f, 1.0f);
    fade.SingletonLateTick(0.2f);
    Engine::DestroyImmediate(faded);
    Engine::DestroyImmediate(waiting);

    fade.SingletonLateTick(0.2f);
    ASSERT_EQ(fade.Instructions().size(), 2u);
    // 1.0 less two ticks of 0.2. While delay is left, the destroyed target does not cost the entry
    // its place.
    EXPECT_EQ(fade.Instructions()[0].delay, 0.6f) << "the waiting entry stays until its delay is over";
    EXPECT_EQ(fade.Instructions()[1].target.Get(), alive.GetComponent<VeltoMaterialProperty>());
    EXPECT_FLOAT_EQ(AlphaOf(alive), 0.6f);
    // Three ticks use up the delay and the rest leave room for rounding. The living target's 1.0 s
    // fade ends in this stretch too, yet its entry stays.
    for (int i = 0; i < 6; ++i) fade.SingletonLateTick(0.2f);  // 0.6 s of delay left, then the check
    ASSERT_EQ(fade.Instructions().size(), 1u);
    EXPECT_EQ(fade.Instructions()[0].target.Get(), alive.GetComponent<VeltoMaterialProperty>());

    fade.ReplaceInstructions({});
    EXPECT_TRUE(fade.Instructions().empty());
}

TEST_F(VeltoFadeOutSystemTest, TheGlowClockStartsReducedWrapsAt90000AndStampsHits) {
    Engine::Task<VeltoHitGlowSystem*> warming = VeltoHitGlowSystem::Warmup();
    VeltoHitGlowSystem* glow = nullptr;
    // Polling frame by frame, rather than waiting for the task, catches the system as soon as it
    // can be found, so that a hit can come before its first tick.
    for (int i = 0; i < 10 && !VeltoHitGlowSystem::TryGetSingleton(glow); ++i) StepFrames(1);
    ASSERT_NE(glow, nullptr);
    SceneObject& target = Target("target");
    GameCorePublicAccess::PlayHitGlowEffect(&target);  // before the first tick
    // Until the first tick the clock stands at -1, and a hit copies the clock as it is.
    EXPECT_EQ(MaterialOf(target).GetFloat("_HitGlowTime"), -1.0f);
    EXPECT_EQ(Engine::Shader::GetGlobalFloat("_HitGlowGlobalTime"), -1.0f);
    ASSERT_EQ(warming.GetResultBlocking(10), glow);

    struct Case {
        const char* name;
        float start;
        float delta;
        float expected;
    };
    // A float holds values just below and above 90000 in steps of 1/128, so the halves here are
    // exact and can be compared with EXPECT_EQ. 89999.5 + 1 = 90000.5 becomes 0.5, and reaching
    // 90000 itself gives 0.
    const Case cases[] = {
        {"wraps back by 90000", 89999.5f, 1.0f, 0.5f},
        {"just below the wrap", 89998.5f, 1.0f, 89999.5f},
        {"at the wrap exactly", 89999.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Moves the clock to the start by ticking the difference; for the third case that is
        // 89999.0 - 89999.5 = -0.5, a step backwards.
        glow->SingletonLateTick(c.start - glow->CurrentTime());
        ASSERT_EQ(glow->CurrentTime(), c.start) << c.name;
        glow->SingletonLateTick(c.delta);
        EXPECT_EQ(glow->CurrentTime(), c.expected) << c.name;
        EXPECT_EQ(Engine::Shader::GetGlobalFloat("_HitGlowGlobalTime"), c.expected) << c.name;
    }
    glow->HitObject(&target);
    EXPECT_EQ(MaterialOf(target).GetFloat("_HitGlowTime"), glow->CurrentTime());
    glow->HitObject(&SceneObject::Create("bare"));  // no component: nothing happens

    Engine::DestroyImmediate(glow->Owner());
    EXPECT_EQ(Engine::Shader::GetGlobalFloat("_HitGlowGlobalTime"), -1.0f) << "released back to -1";
    GameCorePublicAccess::PlayHitGlowEffect(&target);  // no singleton: nothing happens
    // Still the stamp from the hit after the last case, which had left the clock at 0.
    EXPECT_EQ(MaterialOf(target).GetFloat("_HitGlowTime"), 0.0f);
}

// Failed expectations in the child would not reach the parent, so the child folds its findings
// into the exit code: 0 only when both warmups gave null and, three frames later, the target still
// has no material of its own.
TEST_F(VeltoFadeOutSystemTest, BothAreRefusedOnTheServerAndTheForwardsDoNothing) {
    // A refusal lasts for the process, so the server role runs in a child of its own.
    EXPECT_EXIT(
        {
            GameCorePublicAccess::MarkAsServer();
            SceneObject& target = Target("target");
            const bool refused = VeltoHitGlowSystem::Warmup().GetResultBlocking(10) == nullptr &&
                                 VeltoFadeOutSystem::Warmup().GetResultBlocking(10) == nullptr;
            GameCorePublicAccess::PlayHitGlowEffect(&target);
            GameCorePublicAccess::PlayFadeOutEffect(&target, 0.0f, 1.0f);
            StepFrames(3);
            const bool untouched = !target.GetComponent<Engine::MeshRenderer>()->HasInstanceMaterial();
            std::exit(refused && untouched ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace GameCode::Core
