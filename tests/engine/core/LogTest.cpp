#include "engine/core/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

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
    capture.reset();
    Log::Info("after");
    EXPECT_EQ(outer.Texts(), (std::vector<std::string>{"after"}));
}

}  // namespace
}  // namespace Engine
