#pragma once
// What the crashing child and its test agree on: the ids it starts the reporter with, the lines it
// logs before it crashes, and the ways it can crash.
//
//     engine_crash_crashing_child <data folder> fault|abort|throw
#include <cstddef>
#include <string_view>

namespace Engine::Testing::CrashingChild {

constexpr std::string_view kUserId = "user-7";
constexpr std::string_view kDeviceId = "device-9";
constexpr std::string_view kAppId = "app-42";
constexpr std::string_view kAppKey = "k3y-S3CR3T-9f8e7d";

/// Error lines "error line 0" ... logged first; more than a report keeps.
constexpr std::size_t kErrorLineCount = 22;
constexpr std::string_view kErrorLinePrefix = "error line ";
constexpr std::string_view kInfoLine = "an info line never kept";
constexpr std::string_view kKeyLinePrefix = "launch block with key ";
constexpr std::string_view kExceptionLine = "last exception line";
constexpr std::string_view kThrownPrefix = "boom, key ";

}  // namespace Engine::Testing::CrashingChild
