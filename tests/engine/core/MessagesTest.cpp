/*
 * Checks messages addressed by object and method name: posted ones wait for the next frame, sent
 * ones report at once whether they were handled, and unhandled ones become warnings. Receiver
 * notes each text with its frame of arrival, such as "a@1". The flood tests count warnings, which
 * are limited per method name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engine/core/LogCapture.h"
#include "engine/core/Messages.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class Receiver : public Component {
public:
    Receiver() {
        AddMessageHandler("OnPing", [this](std::string_view text) {
            received.push_back(std::string(text) + "@" + std::to_string(Time::FrameCount()));
        });
    }
    std::vector<std::string> received;
};

class MessagesTest : public Testing::EngineFixture {};

TEST_F(MessagesTest, PostedFromAnyThreadArriveInOrderAtTheNextFrameStart) {
    auto& receiver = SceneObject::Create("[Receiver]").AddComponent<Receiver>();
    std::thread poster([] {
        Messages::Post("[Receiver]", "OnPing", "a");
        Messages::Post("[Receiver]", "OnPing", "b");
    });
    // Joined first, so both posts are surely queued when the test sees that nothing has arrived
    // yet.
    poster.join();
    EXPECT_TRUE(receiver.received.empty());
    StepFrames(1);
    EXPECT_EQ(receiver.received, (std::vector<std::string>{"a@1", "b@1"}));
}

TEST_F(MessagesTest, MissingReceiverOrMethodIsAWarning) {
    SceneObject::Create("[Receiver]").AddComponent<Receiver>();
    LogCapture capture;
    EXPECT_FALSE(Messages::Send("[Nobody]", "OnPing", "x"));
    EXPECT_FALSE(Messages::Send("[Receiver]", "OnPong", "x"));
    EXPECT_EQ(capture.Texts(LogLevel::Warning).size(), 2u);
    SceneObject::Find("[Receiver]")->SetActive(false);
    EXPECT_FALSE(Messages::Send("[Receiver]", "OnPing", "x")) << "inactive objects are not found";
}


TEST_F(MessagesTest, AFloodOfUnhandledMessagesIsLoggedWithinEachMethodsBudget) {
    SceneObject::Create("[Receiver]").AddComponent<Receiver>();
    LogCapture capture;
    for (int i = 0; i < 10'000; ++i) Messages::Post("[Receiver]", "NoSuchMethod", "x");
    Messages::Post("[Receiver]", "OtherMethod", "x");  // a budget of its own
    StepFrames(1);
    const std::string line = "message NoSuchMethod has no receiver on object [Receiver]";
    auto warnings = capture.Texts(LogLevel::Warning);
    // Of 10'000 equal warnings 20 are written and 9'980 only counted; the one for OtherMethod
    // makes 21 in all.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), line), 20);
    EXPECT_EQ(warnings.size(), 21u);
    StepFrames(90);  // more than a second later
    Messages::Post("[Receiver]", "NoSuchMethod", "x");
    StepFrames(1);
    // The count of suppressed lines is added to the next line that gets through.
    EXPECT_TRUE(capture.Contains(LogLevel::Warning, line + " (9980 similar lines suppressed)"));
}

TEST_F(MessagesTest, MethodNamesFromAFloodShareOneBudgetPastTheKeyLimit) {
    LogCapture capture;
    for (int i = 0; i < 5'000; ++i) Messages::Post("[Nobody]", "Method" + std::to_string(i), "x");
    StepFrames(1);
    // The first 256 names write one line each; the other 4'744 share a budget of 20, which gives
    // 276.
    EXPECT_EQ(capture.Texts(LogLevel::Warning).size(), 256u + 20u) << "one line per known name, 20 for the rest";
}

}  // namespace
}  // namespace Engine
