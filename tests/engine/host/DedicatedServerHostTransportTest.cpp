/*
 * Checks the transport used where no host application exists: a post request gets one local
 * failure answer, and other input is ignored without an exception. A table of envelopes is fed to
 * a fresh transport, whose receiver appends to a local vector. The vector is read straight after
 * the call and without a lock, so the answer has to come during CallStatic.
 */
#include "engine/host/DedicatedServerHostTransport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace Engine {
namespace {

using Json = nlohmann::ordered_json;

// One receiver call, kept as raw text so that the exact payload can be compared.
struct Answer {
    std::string method;
    std::string payload;
};

TEST(DedicatedServerHostTransportTest, PostRequestsFailAtOnceAndEverythingElseHasNoEffect) {
    struct Case {
        const char* name;
        std::string argument;
        std::optional<std::string> answeredId;  // none: no answer at all
    };
    const std::vector<Case> cases = {
        {"post request", R"({"func":"PostRequest","params":"{\"requestId\":\"r-1\",\"url\":\"/gameui/app/vorgaconfig\"}","callback":""})", "r-1"},
        {"post request without an id", R"({"func":"PostRequest","params":"{}","callback":""})", ""},
        {"post request with unreadable params", R"({"func":"PostRequest","params":"{","callback":""})", ""},
        {"login page", R"({"func":"openNativePage","params":"app://na/login","callback":"OnLoginCallback"})", std::nullopt},
        {"launch parameters", R"({"func":"RetriveAndClearLaunchParams","params":"{}","callback":"OnLaunchParamRetrived"})", std::nullopt},
        {"not an envelope", "not json", std::nullopt},
        {"JSON array", R"(["PostRequest"])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Answer> answers;
        DedicatedServerHostTransport transport([&](const std::string& method, const std::string& payload) {
            answers.push_back({method, payload});
        });
        EXPECT_NO_THROW(transport.CallStatic("com.tormavelinde.bridge.VorgaBridge", "_vorgaCommonCallNative", c.argument));
        // No id and an empty id mean different things here. "login page" has nullopt and must
        // leave the vector empty, while "post request without an id" has "" and still expects an
        // answer, with requestId "".
        if (!c.answeredId) {
            EXPECT_TRUE(answers.empty());
            continue;
        }
        ASSERT_EQ(answers.size(), 1u) << "answered during the call";
        EXPECT_EQ(answers[0].method, "OnPostRequest");
        // Json is the ordered variant, so dump() keeps this key order and the comparison below
        // also fixes the order of the fields.
        const Json expected = {{"errNo", -1},
                               {"errstr", "no host application on the dedicated server"},
                               {"requestId", *c.answeredId},
                               {"data", nullptr}};
        EXPECT_EQ(answers[0].payload, expected.dump());
    }
}

// A default-constructed transport has no receiver to call, so the failure answer has nowhere to go
// and must be dropped quietly.
TEST(DedicatedServerHostTransportTest, WithoutAReceiverPostRequestsGoUnanswered) {
    DedicatedServerHostTransport transport;
    EXPECT_NO_THROW(transport.CallStatic("C", "m", R"({"func":"PostRequest","params":"{}","callback":""})"));
}

}  // namespace
}  // namespace Engine
