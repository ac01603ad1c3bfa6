/*
 * Checks who is called by an event, and when a handler stops being called. Handlers are tied
 * either to a Subscription token, which removes them when it is destroyed, or to an owner pointer
 * passed to Remove. The tests write each call to a list, so its contents show both order and
 * omissions.
 */
#include "engine/core/Event.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace Engine {
namespace {

TEST(EventTest, TokenUnsubscribesWhenDroppedAndMayOutliveEvent) {
    std::vector<int> calls;
    Subscription outlives;
    {
        Event<int> event;
        {
            Subscription s = event.Subscribe([&](int v) { calls.push_back(v); });
            event.Invoke(1);
        }
        event.Invoke(2);
        outlives = event.Subscribe([&](int v) { calls.push_back(v * 10); });
        event.Invoke(3);
    }
    outlives.Reset();  // the event is gone: nothing to do, nothing to crash
    // Invoke(2) finds no handler, because the first token has left its scope; Invoke(3) reaches
    // the second one and adds 3 * 10.
    EXPECT_EQ(calls, (std::vector<int>{1, 30}));
}

TEST(EventTest, InvocationIsOverASnapshotButRemovalIsImmediate) {
    Event<> event;
    std::vector<char> calls;
    // Only the address matters: it is the identity under which handlers are added and removed.
    int owner = 0;
    Subscription late;
    event.Add(
        [&] {
            calls.push_back('a');
            event.Remove(&owner);  // removes 'b' before it is reached
            // Subscribed while the first Invoke runs, so 'c' is not in that snapshot and is first
            // called by the second Invoke. The Active check keeps the second Invoke from
            // subscribing it again.
            if (!late.Active()) late = event.Subscribe([&] { calls.push_back('c'); });
        },
        nullptr);
    event.Add([&] { calls.push_back('b'); }, &owner);
    event.Invoke();
    event.Invoke();
    EXPECT_EQ(calls, (std::vector<char>{'a', 'a', 'c'}));
}

TEST(EventTest, RemoveByIdentityTakesTheMostRecentAndAThrowStopsTheRest) {
    Event<> event;
    int owner = 0;
    std::vector<int> calls;
    event.Add([&] { calls.push_back(1); }, &owner);
    event.Add([&] { calls.push_back(2); }, &owner);
    // Both handlers share one owner, and the later one goes, which leaves the handler that adds 1.
    EXPECT_TRUE(event.Remove(&owner));
    event.Add([] { throw std::runtime_error("boom"); }, nullptr);
    event.Add([&] { calls.push_back(3); }, nullptr);
    EXPECT_THROW(event.Invoke(), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<int>{1}));
    // No handler was added under this address, so Remove reports false.
    EXPECT_FALSE(event.Remove(&calls));
}

}  // namespace
}  // namespace Engine
