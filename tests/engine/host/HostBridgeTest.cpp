/*
 * Checks that bridge calls go to whichever transport is installed, and that host messages reach a
 * named scene object on the frame loop. The transport and the world are shared static state, so
 * the fixture resets them around each test. The other direction goes through PostTo: its receiver
 * may be called from another thread, and the message waits for the next frame.
 */
#include "engine/host/HostBridge.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/core/Errors.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/Messages.h"
#include "engine/core/SceneObject.h"
#include "engine/host/DedicatedServerHostTransport.h"
#include "engine/host/RecordingHostTransport.h"

namespace Engine {
namespace {

class HostBridgeTest : public testing::Test {
protected:
    void SetUp() override {
        Log::SetConsoleEnabled(false);
        FrameLoop::ResetWorld();
    }
    void TearDown() override {
        // Leaves no transport behind, since the first test expects a call without one to throw.
        HostBridge::Install(nullptr);
        FrameLoop::ResetWorld();
    }
};

TEST_F(HostBridgeTest, CallsGoToTheInstalledTransportAndFailWithoutOne) {
    EXPECT_THROW(HostBridge::CallStatic("C", "m", "x"), InvalidOperation);
    auto recording = std::make_shared<RecordingHostTransport>();
    HostBridge::Install(recording);
    HostBridge::CallStatic("C", "m", "x");
    HostBridge::Install(std::make_shared<DedicatedServerHostTransport>());
    HostBridge::CallStatic("C", "m", "y");  // no host on the server: no effect, no error
    // "y" is absent because installing the second transport replaced the first.
    EXPECT_EQ(recording->Arguments(), (std::vector<std::string>{"x"}));
}

// Notes the frame phase beside each text, so a test can tell when the handler ran as well as what
// it got.
class Receiver : public Component {
public:
    Receiver() {
        AddMessageHandler("OnAnswer", [this](std::string_view text) {
            received.emplace_back(text);
            frames.push_back(FrameLoop::CurrentPhase());
        });
    }
    std::vector<std::string> received;
    std::vector<FramePhase> frames;
};

TEST_F(HostBridgeTest, PostToDeliversOnTheMainThreadAtTheNextFrameStart) {
    Receiver& receiver = SceneObject::Create("[Receiver]").AddComponent<Receiver>();
    const HostReceiver post = HostBridge::PostTo("[Receiver]");
    std::thread other([&] { post("OnAnswer", "from a worker"); });
    // Joining before the second post fixes the order of the two messages, so the expected list is
    // exact.
    other.join();
    post("OnAnswer", "second");
    // Still empty although one post came from this very thread: posting queues, it does not
    // deliver at once.
    EXPECT_TRUE(receiver.received.empty());
    FrameLoop::Step(1.0f / 60);
    EXPECT_EQ(receiver.received, (std::vector<std::string>{"from a worker", "second"}));
    EXPECT_EQ(receiver.frames, (std::vector<FramePhase>{FramePhase::FrameStart, FramePhase::FrameStart}));
}

}  // namespace
}  // namespace Engine
