/*
 * Does the non-template work behind the core helpers: bounded byte copies, scene object moves and
 * lookups, and Chinese duration text. The three copy functions differ only in which side is a
 * native array; they all pass through CopyBytes, which checks the length before a byte is written.
 * Seconds given as a float are checked, rounded to milliseconds and then formatted by the same
 * function that takes ticks. No state is kept between calls.
 */
#include "src/core/foundation/VeltoCoreExtension.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"

namespace GameCode::Core {
namespace {

void CopyBytes(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source, int length) {
    if (length < 0 || static_cast<std::size_t>(length) > source.size() || static_cast<std::size_t>(length) > destination.size()) {
        throw ArgumentOutOfRangeError("length");
    }
    // Zero length is skipped because an empty span may hold a null pointer, which memmove must not
    // receive. memmove also permits the two ranges to overlap.
    if (length > 0) std::memmove(destination.data(), source.data(), static_cast<std::size_t>(length));
}

// The range of a time span in milliseconds.
constexpr double kLargestMilliseconds = 922337203685477.0;

}  // namespace

void VeltoCoreExtension::MoveToScene(Engine::SceneObject& sceneObject, Engine::Scene& scene) {
    Engine::SceneManager::MoveObjectToScene(sceneObject, scene);
}

void VeltoCoreExtension::CopyByteBufferIntoNativeArray(std::span<const std::uint8_t> sourceBuffer,
                                                       Engine::NativeArray<std::uint8_t>& target, int length) {
    CopyBytes(target.AsSpan(), sourceBuffer, length);
}

void VeltoCoreExtension::CopyNativeArrayIntoDestinationBuffer(std::span<std::uint8_t> destinationBuffer,
                                                              const Engine::NativeArray<std::uint8_t>& source, int length) {
    CopyBytes(destinationBuffer, source.AsSpan(), length);
}

void VeltoCoreExtension::CopyNativeSliceIntoDestinationBuffer(std::span<std::uint8_t> destinationBuffer,
                                                              std::span<const std::uint8_t> source, int length) {
    CopyBytes(destinationBuffer, source, length);
}

bool VeltoCoreExtension::TryFindSceneObjectByInstanceIdSlow(std::int32_t instanceId, Engine::Ref<Engine::SceneObject>& sceneObject) {
    Engine::SceneObject* found = Engine::SceneObject::FindByInstanceId(instanceId);
    // An object that is found but no longer alive counts as absent, and the caller's handle is
    // cleared so that it can't keep an earlier object.
    if (found == nullptr || !found->IsAlive()) {
        sceneObject.Reset();
        return false;
    }
    sceneObject = Engine::Ref<Engine::SceneObject>(found);
    return true;
}

std::string VeltoCoreExtension::ToChineseString(TimeSpanTicks duration, bool showMinutes, bool showSeconds, bool showMilliseconds) {
    using namespace std::chrono;
    // Each unit is the truncated total modulo the next larger unit. A hidden unit is dropped, not
    // carried: 3725 seconds without minutes gives "1时5秒".
    const std::int64_t hours = duration_cast<std::chrono::hours>(duration).count() % 24;
    const std::int64_t minutes = duration_cast<std::chrono::minutes>(duration).count() % 60;
    const std::int64_t seconds = duration_cast<std::chrono::seconds>(duration).count() % 60;
    const std::int64_t milliseconds = duration_cast<std::chrono::milliseconds>(duration).count() % 1000;
    std::string text;
    auto out = std::back_inserter(text);
    if (hours > 0) fmt::format_to(out, "{}时", hours);
    if (showMinutes && minutes > 0) fmt::format_to(out, "{}分", minutes);
    if (showSeconds && seconds > 0) fmt::format_to(out, "{}秒", seconds);
    if (showMilliseconds && milliseconds > 0) fmt::format_to(out, "{}毫秒", milliseconds);
    // Reached for exactly 24 hours (24 % 24 is 0), for negative durations, whose parts are never
    // above 0, and when only hidden units are nonzero.
    if (text.empty()) text = "0秒";
    return text;
}

std::string VeltoCoreExtension::ToChineseTimeString(float totalSeconds, bool showMinutes, bool showSeconds) {
    const double value = static_cast<double>(totalSeconds);
    // Must precede the range test, since comparisons with NaN are false and would let it through
    // to the integer cast.
    if (std::isnan(value)) throw std::invalid_argument("TimeSpan does not accept floating point Not-a-Number values.");
    // The cast below truncates toward zero, so adding half a millisecond away from zero makes it
    // round: 1.9996 s becomes 2000.1, then 2000, shown as "2秒".
    const double milliseconds = value * 1000.0 + (value >= 0.0 ? 0.5 : -0.5);
    // Also stops infinities. Within this limit the cast is defined and the later conversion to
    // ticks, times 10000, still fits 64 bits.
    if (milliseconds > kLargestMilliseconds || milliseconds < -kLargestMilliseconds) {
        throw std::overflow_error("TimeSpan overflowed because the duration is too long.");
    }
    const auto rounded = std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
    return ToChineseString(rounded, showMinutes, showSeconds, false);
}

}  // namespace GameCode::Core
