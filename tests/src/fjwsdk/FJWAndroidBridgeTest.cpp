/*
 * Checks that the bridge call hands its text unchanged to the transport installed in HostBridge,
 * and what the caller sees when none is installed. The installed transport is shared by the whole
 * process, so a test installs its own and the fixture takes it out again.
 */
#include "src/fjwsdk/FJWAndroidBridge.h"

#include <gtest/gtest.h>

#include "engine/core/Errors.h"
#include "engine/host/DedicatedServerHostTransport.h"
#include "engine/host/HostBridge.h"
#include "engine/host/RecordingHostTransport.h"

namespace {

class FJWAndroidBridgeTest : public testing::Test {
protected:
    void TearDown() override { Engine::HostBridge::Install(nullptr); }
};

TEST_F(FJWAndroidBridgeTest, CallsTheStaticBridgeMethodWithTheTextOnly) {
    auto recording = std::make_shared<Engine::RecordingHostTransport>();
    Engine::HostBridge::Install(recording);
    FJWAndroidBridge::_vorgaCommonCallNative(R"({"func":"endAudio"})");
    const std::vector<Engine::RecordingHostTransport::Call> expected = {
        {"com.tormavelinde.bridge.VorgaBridge", "_vorgaCommonCallNative", R"({"func":"endAudio"})"}};
    EXPECT_EQ(recording->Calls(), expected);
}

TEST_F(FJWAndroidBridgeTest, NoHostSurfacesAsAnErrorAndTheServerTransportSwallowsCalls) {
    // Relies on no transport being installed at this point, which TearDown keeps true between
    // tests.
    EXPECT_THROW(FJWAndroidBridge::_vorgaCommonCallNative("{}"), Engine::InvalidOperation);
    Engine::HostBridge::Install(std::make_shared<Engine::DedicatedServerHostTransport>());
    EXPECT_NO_THROW(FJWAndroidBridge::_vorgaCommonCallNative("{}"));
}

}  // namespace
