/*
 * Checks when the interval timer triggers and what time it keeps: gathered time beyond the
 * interval carries over to later updates.
 */
#include "src/core/foundation/VeltoTimer.h"

#include <gtest/gtest.h>

namespace GameCode::Core {
namespace {

TEST(VeltoTimerTest, TriggerOnStartFiresAtTheFirstUpdate) {
    for (float delta : {0.0f, 0.01f, 5.0f}) {
        VeltoTimer timer(1.0f, true);
        EXPECT_TRUE(timer.IsValid());
        EXPECT_TRUE(timer.Update(delta)) << delta;
    }
}

TEST(VeltoTimerTest, GatheredTimeKeepsTheExcess) {
    VeltoTimer timer(1.0f, false);
    EXPECT_FALSE(timer.Update(0.7f));
    EXPECT_TRUE(timer.Update(0.5f));
    EXPECT_FLOAT_EQ(timer.timer, 0.2f);
    EXPECT_EQ(timer.timer, (0.7f + 0.5f) - 1.0f);
}

TEST(VeltoTimerTest, AtMostOneTriggerPerUpdate) {
    VeltoTimer timer(1.0f, false);
    // 2.5 leaves 1.5 after the first trigger, which is enough for a second one without new time;
    // 0.5 is then too little for a third.
    EXPECT_TRUE(timer.Update(2.5f));
    EXPECT_TRUE(timer.Update(0.0f));
    EXPECT_FALSE(timer.Update(0.0f));
    EXPECT_FLOAT_EQ(timer.timer, 0.5f);
}

TEST(VeltoTimerTest, DefaultTimerNeverTriggers) {
    VeltoTimer timer;
    EXPECT_FALSE(timer.IsValid());
    EXPECT_FALSE(timer.Update(100.0f));
    // Marking has no effect on a timer without a valid interval, and such a timer gathers no time
    // either.
    timer.MarkWillTriggerNextUpdate();
    EXPECT_FALSE(timer.Update(100.0f));
    EXPECT_EQ(timer.timer, 0.0f);
}

TEST(VeltoTimerTest, MarkWillTriggerNextUpdate) {
    VeltoTimer timer(3.0f, false);
    timer.MarkWillTriggerNextUpdate();
    EXPECT_EQ(timer.Interval(), 3.0f);
    EXPECT_TRUE(timer.Update(0.0f));
    EXPECT_FALSE(timer.Update(0.0f));
}

}  // namespace
}  // namespace GameCode::Core
