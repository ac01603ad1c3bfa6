/*
 * Checks the capture object that collects log lines while it lives, along with the escaping and
 * secret masking a line has gone through by the time it is collected. Each test creates its
 * LogCapture before logging, because a capture receives nothing logged before its creation, and
 * then compares the collected lines exactly. Secrets are shared static state, so the masking test
 * clears them before it ends.
 */
#include "engine/core/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/LogSecrets.h"

namespace Engine {
namespace {

TEST(LogTest, CaptureRecordsExactLinesWithLevels) {
    LogCapture capture;
    Log::Info("one");
    Log::Warning("two");
    Log::Error("three");
    Log::Exception(std::runtime_error("four"));
    const std::vector<LogLine> expected{{LogLevel::Info, "one"},
                                        {LogLevel::Warning, "two"},
                                        {LogLevel::Error, "three"},
                                        {LogLevel::Exception, "four"}};
    EXPECT_EQ(capture.Lines(), expected);
}

TEST(LogTest, CaptureEndsWithItsLifetime) {
    auto capture = std::make_unique<LogCapture>();
    Log::Info("seen");
    LogCapture outer;
    // The older capture goes first while the newer one stays, so removal must work out of stacking
    // order. outer never saw "seen", which was logged before it existed.
    capture.reset();
    Log::Info("after");
    EXPECT_EQ(outer.Texts(), (std::vector<std::string>{"after"}));
}

TEST(LogTest, ControlCharactersAreEscapedSoThatNoTextRepaintsTheTerminalOrForgesALine) {
    LogCapture capture;
    // Tab and the Chinese characters pass unchanged, while line breaks and the other control
    // characters turn into visible escapes.
    Log::Error("server said: \x1b[2J\x1b[Hfine\n[Info] forged\r\tend\x07\x7f\u009b1m");
    Log::Info("plain 中文\ttab");
    const std::vector<std::string> expected{
        "server said: \\x1b[2J\\x1b[Hfine\\n[Info] forged\\r\tend\\x07\\x7f\\u009b1m", "plain 中文\ttab"};
    EXPECT_EQ(capture.Texts(), expected);
}

TEST(LogTest, SessionSecretsAreMaskedInEveryLineWhateverCarriesThem) {
    LogCapture capture;
    LogSecrets::Set(LogSecrets::kSessionToken, "tok-12345678");
    LogSecrets::Set(LogSecrets::kCrashKey, "short");  // below the minimum: left alone
    Log::Error(R"(On PostRequest failed errNo:1 errStr:token tok-12345678 expired; again tok-12345678)");
    Log::Info("key short stays");
    LogSecrets::Set(LogSecrets::kSessionToken, "tok-abcdefgh");  // a new token replaces the old one
    Log::Warning("tok-abcdefgh and tok-12345678");
    LogSecrets::Set(LogSecrets::kSessionToken, "");
    Log::Info("tok-abcdefgh");
    LogSecrets::ClearForTests();
    // Masking uses the secrets set at the time of logging: the third line shows tok-12345678
    // because that token had already been replaced.
    const std::vector<std::string> expected{"On PostRequest failed errNo:1 errStr:token *** expired; again ***",
                                            "key short stays", "*** and tok-12345678", "tok-abcdefgh"};
    EXPECT_EQ(capture.Texts(), expected);
}

}  // namespace
}  // namespace Engine
