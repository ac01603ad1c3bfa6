/*
 * Checks messages addressed by object name and method name to handlers that components register.
 * Post only queues, from whichever thread calls it, and delivery waits for the next frame start;
 * Send tells through its result whether a receiver was found.
 */
#include <gtest/gtest.h>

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
            // The frame number is stored with the text, so a test sees when delivery happened as
            // well as in which order: "a@1" is text a in frame 1.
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
    // With the thread joined, both posts are done, so the empty list below shows that they wait
    // for a frame.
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

}  // namespace
}  // namespace Engine
