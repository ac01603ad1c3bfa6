/*
 * Checks command-line parsing for both roles by handing argument lists to AppOptions::Parse and
 * reading back either the options or the error text. Calls go through ParseArgs, which builds the
 * argc and argv pair, and start from a fresh AppOptions and error string, so nothing carries over
 * from one command line to the next. Accepted lines are compared field by field, while refused
 * ones must return false and leave a message.
 */
#include "apps/client/AppOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VeltoApp {
namespace {

// Puts a program name in front, because argv[0] is not an option. The list is taken by value, so
// that insertion leaves the caller's arguments, such as a Case's, as they were.
bool ParseArgs(Role role, std::vector<const char*> args, AppOptions& options, std::string& error) {
    args.insert(args.begin(), "velto");
    return AppOptions::Parse(role, static_cast<int>(args.size()), args.data(), options, error);
}

TEST(AppOptionsTest, ClientOptionsAreRead) {
    AppOptions options;
    std::string error;
    ASSERT_TRUE(ParseArgs(Role::Client,
                          {"--content", "http://127.0.0.1:8080", "--server", "127.0.0.1:7771", "--host",
                           "unix:/run/host.sock", "--user", "alice", "--non-interactive", "--seconds", "12.5",
                           "--exit-when-ready", "--config-wait", "3", "--online", "--example-screen",
                           "--mp3-connect-timeout", "4", "--mp3-stall-seconds", "0"},
                          options, error))
        << error;
    EXPECT_EQ(options.content, "http://127.0.0.1:8080");
    EXPECT_EQ(options.gameAddress, "127.0.0.1");
    EXPECT_EQ(options.gamePort, 7771);
    EXPECT_EQ(options.host, "unix:/run/host.sock");
    EXPECT_EQ(options.user, "alice");
    EXPECT_TRUE(options.nonInteractive);
    EXPECT_DOUBLE_EQ(options.seconds, 12.5);
    EXPECT_TRUE(options.exitWhenReady);
    // Both 3 and 12.5 have exact binary forms, so comparing for equality is reliable here.
    EXPECT_EQ(options.configWaitSeconds, 3.0f);
    EXPECT_TRUE(options.online);
    EXPECT_TRUE(options.exampleScreen);
    EXPECT_EQ(options.serveContent, AppOptions::kDemoContentDir) << "served by default";
    EXPECT_EQ(options.mp3ConnectTimeoutSeconds, 4);
    // Zero is a legal value for this option; -1 for the connect timeout and 1.5 for the stall time
    // are refused below.
    EXPECT_EQ(options.mp3StallSeconds, 0);
}

TEST(AppOptionsTest, BadCommandLinesAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        Role role;
        std::vector<const char*> args;
    };
    const std::vector<Case> cases = {
        {"Unknown", Role::Client, {"--fast"}},
        {"MissingValue", Role::Client, {"--content"}},
        {"PortOutOfRange", Role::Client, {"--server", "127.0.0.1:70000"}},
        {"NoPort", Role::Client, {"--server", "127.0.0.1"}},
        {"NegativeSeconds", Role::Server, {"--seconds", "-1"}},
        {"UnknownHost", Role::Client, {"--host", "tcp:1"}},
        {"ClientOnlyOnServer", Role::Server, {"--user", "alice"}},
        {"OnlineOnServer", Role::Server, {"--online"}},
        {"ServerOnlyOnClient", Role::Client, {"--listen", "0.0.0.0:1"}},
        {"ExampleScreenOnServer", Role::Server, {"--example-screen"}},
        {"NegativeMp3Timeout", Role::Client, {"--mp3-connect-timeout", "-1"}},
        {"FractionalMp3Stall", Role::Client, {"--mp3-stall-seconds", "1.5"}},
        {"Mp3OnServer", Role::Server, {"--mp3-stall-seconds", "5"}},
    };
    for (const Case& c : cases) {
        AppOptions options;
        std::string error;
        EXPECT_FALSE(ParseArgs(c.role, c.args, options, error)) << c.name;
        // The message has to contain the first argument, so a new case must put the option at
        // fault first.
        EXPECT_NE(error.find(c.args.front()), std::string::npos) << c.name << ": " << error;
    }
}

TEST(AppOptionsTest, ServerListensWhereItIsTold) {
    AppOptions options;
    std::string error;
    ASSERT_TRUE(ParseArgs(Role::Server, {"--listen", "127.0.0.1:0", "--ready-file", "/tmp/r"}, options, error));
    EXPECT_EQ(options.role, Role::Server);
    // Port 0 is accepted for listening, whereas 70000, above the 16-bit limit of 65535, is refused
    // for --server.
    EXPECT_EQ(options.gamePort, 0);
    EXPECT_EQ(options.readyFile, "/tmp/r");
}

}  // namespace
}  // namespace VeltoApp
