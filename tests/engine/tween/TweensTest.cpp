/*
 * Steps tweens by chosen frame times and checks the values they write, the callbacks they fire and
 * the ways they end. Tweens made by ToValue animate the fixture's value, while others write local
 * variables. Targets tie tweens to a scene object: killing by that object or destroying it ends
 * them, and a sequence can be killed the same way.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/tween/Tweens.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class TweensTest : public Testing::EngineFixture {
protected:
    float value = 0.0f;
    // Works on the fixture's value as it stands, so a test that reuses it in a loop has to put it
    // back to 0 first.
    std::shared_ptr<Tween> ToValue(float end, float duration) {
        return Tweens::To([this] { return value; }, [this](float v) { value = v; }, end, duration);
    }
};

TEST_F(TweensTest, EasesFromTheStartValueToTheEndAndCompletesOnce) {
    struct Row {
        const char* name;
        Ease ease;
        // Halfway from 0 to 2: linear gives 1, out-quad 2 * (1 - 0.5 * 0.5) = 1.5 and in-quad 2 *
        // 0.5 * 0.5 = 0.5.
        float atHalf;
    };
    for (const Row& row : {Row{"linear", Ease::Linear, 1.0f}, Row{"default out-quad", kDefaultEase, 1.5f},
                           Row{"in-quad", Ease::InQuad, 0.5f}}) {
        SCOPED_TRACE(row.name);
        value = 0.0f;
        int completions = 0;
        int updates = 0;
        ToValue(2.0f, 1.0f)->SetEase(row.ease).OnUpdate([&] { ++updates; }).OnComplete([&] { ++completions; });
        StepFrames(1, 0.5f);
        EXPECT_FLOAT_EQ(value, row.atHalf);
        // The first of these frames ends the tween; the other two show that no further update or
        // completion follows, hence 2 updates in four frames.
        StepFrames(3, 0.5f);
        EXPECT_FLOAT_EQ(value, 2.0f);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(updates, 2);
    }
}

TEST_F(TweensTest, KillByTargetStopsWithoutCompletingAndADestroyedTargetStopsItsTweens) {
    SceneObject& owner = SceneObject::Create("owner");
    SceneObject& other = SceneObject::Create("other");
    bool completed = false;
    auto mine = ToValue(10.0f, 1.0f);
    mine->SetTarget(owner).SetEase(Ease::Linear).OnComplete([&] { completed = true; });
    float untouched = 0.0f;
    Tweens::To([&] { return untouched; }, [&](float v) { untouched = v; }, 1.0f, 1.0f)->SetTarget(other);
    StepFrames(1, 0.5f);
    EXPECT_EQ(Tweens::CountFor(owner), 1u);
    EXPECT_EQ(Tweens::Kill(owner), 1u);
    StepFrames(2, 0.5f);
    EXPECT_FLOAT_EQ(value, 5.0f);
    EXPECT_FALSE(completed);
    EXPECT_TRUE(mine->IsKilled());

    Destroy(other);
    StepFrames(1, 0.1f);
    const float before = untouched;
    // These 1.5 seconds would carry the tween on to its end if it were still running.
    StepFrames(3, 0.5f);
    EXPECT_EQ(untouched, before);
}

TEST_F(TweensTest, TicksWhileTheTargetsObjectIsInactive) {
    SceneObject& owner = SceneObject::Create("owner");
    ToValue(1.0f, 0.5f)->SetTarget(owner);
    owner.SetActive(false);
    StepFrames(3, 0.5f);
    EXPECT_FLOAT_EQ(value, 1.0f);
}

TEST_F(TweensTest, SequencePlaysWaitsAndTweensInOrderAndCompletesAfterTheLast) {
    SceneObject& owner = SceneObject::Create("owner");
    std::vector<std::string> log;
    auto first = ToValue(1.0f, 1.0f);
    first->From(0.0f).SetEase(Ease::Linear).OnComplete([&] { log.push_back("first"); });
    float held = 0.0f;
    auto hold = Tweens::To([&] { return held; }, [&](float v) { held = v; }, 1.0f, 0.25f);
    auto seq = Tweens::MakeSequence();
    seq->SetTarget(owner);
    seq->AppendInterval(1.0f).Append(first).Append(hold).OnComplete([&] { log.push_back("sequence"); });
    // 1 + 1 + 0.25, so first runs from 1.0 to 2.0 and hold from 2.0 to 2.25.
    EXPECT_FLOAT_EQ(seq->Duration(), 2.25f);
    StepFrames(1, 1.0f);  // 1.0: the wait is over
    EXPECT_FLOAT_EQ(value, 0.0f);
    StepFrames(1, 0.5f);  // 1.5
    EXPECT_FLOAT_EQ(value, 0.5f);
    StepFrames(1, 0.5f);  // 2.0
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    StepFrames(1, 0.25f);  // 2.25
    EXPECT_EQ(log, (std::vector<std::string>{"first", "sequence"}));
    EXPECT_FLOAT_EQ(held, 1.0f);
    // first has already been appended to seq, and a second sequence refuses it.
    EXPECT_THROW(Tweens::MakeSequence()->Append(first), std::invalid_argument);
}

TEST_F(TweensTest, KilledSequenceNeverCompletes) {
    SceneObject& owner = SceneObject::Create("owner");
    bool completed = false;
    auto seq = Tweens::MakeSequence();
    seq->SetTarget(owner);
    // The appended tween is given no target of its own, so killing by owner has to stop it through
    // the sequence.
    seq->Append(ToValue(1.0f, 1.0f)).OnComplete([&] { completed = true; });
    StepFrames(1, 0.5f);
    Tweens::Kill(owner);
    StepFrames(3, 0.5f);
    EXPECT_FALSE(completed);
    EXPECT_LT(value, 1.0f);
}

}  // namespace
}  // namespace Engine
