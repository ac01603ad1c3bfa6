/*
 * Hands out three fixed scratch arrays and converts between text and UTF-8 bytes. DecodeUtf8 is
 * the centre of the conversions: both NativeArray functions run through it, so what they return is
 * valid UTF-8 whatever came in. It steps through the bytes with ValidSequenceLength and, where
 * that reports 0, writes one replacement character and skips what BrokenSequenceLength counts.
 * EncodeIntoLargeBuffer copies its text without that repair into the shared array, where the next
 * call overwrites it.
 */
#include "src/core/foundation/GameSharedBuffer.h"

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace GameCode::Core {
namespace {

// UTF-8 form of U+FFFD. At three bytes it can be longer than what it replaces, so decoded text may
// outgrow its input.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool IsContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid sequence starting at bytes[i], or 0 when it is invalid. Overlong forms,
// surrogates and values above U+10FFFF are invalid.
std::size_t ValidSequenceLength(std::span<const std::uint8_t> bytes, std::size_t i) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only start overlong forms; they reach the last
    // branch along with stray continuation bytes and leads above 0xF4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would encode a value under U+0800, which fits in two
        // bytes; after 0xED one above 0x9F would give a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + 1 >= bytes.size() || bytes[i + 1] < low || bytes[i + 1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (i + k >= bytes.size() || !IsContinuation(bytes[i + k])) return 0;
    }
    return length;
}

// Bytes of a broken sequence that make up one replacement: the lead plus the continuation
// bytes that were valid so far (the "maximal subpart" rule).
std::size_t BrokenSequenceLength(std::span<const std::uint8_t> bytes, std::size_t i) {
    const std::uint8_t lead = bytes[i];
    const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    // Leads above 0xF4 get 4 from the line above but start nothing valid, so they count as one
    // byte.
    if (expected == 1 || lead > 0xF4) return 1;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    std::size_t taken = 1;
    // F0 9F 98 followed by 'A' gives 3: one replacement stands for the three bytes and 'A'
    // survives. ED A0 80 gives 1, as A0 is out of range after ED, and the two remaining bytes are
    // then replaced one by one.
    if (i + 1 < bytes.size() && bytes[i + 1] >= low && bytes[i + 1] <= high) {
        taken = 2;
        while (taken < expected && i + taken < bytes.size() && IsContinuation(bytes[i + taken])) ++taken;
    }
    return taken;
}

}  // namespace

std::span<std::uint8_t, GameSharedBuffer::kLargeBufferBytes> GameSharedBuffer::MainThreadLargeBuffer() {
    // Allocated on the first call and not freed, so spans handed out stay usable until the process
    // ends.
    static auto* buffer = new std::array<std::uint8_t, kLargeBufferBytes>{};
    return std::span<std::uint8_t, kLargeBufferBytes>(*buffer);
}

std::span<Engine::RaycastHit, GameSharedBuffer::kQueryResultCapacity> GameSharedBuffer::Hits() {
    static auto* hits = new std::array<Engine::RaycastHit, kQueryResultCapacity>{};
    return std::span<Engine::RaycastHit, kQueryResultCapacity>(*hits);
}

std::span<Engine::Ref<Engine::Collider>, GameSharedBuffer::kQueryResultCapacity> GameSharedBuffer::Colliders() {
    static auto* colliders = new std::array<Engine::Ref<Engine::Collider>, kQueryResultCapacity>{};
    return std::span<Engine::Ref<Engine::Collider>, kQueryResultCapacity>(*colliders);
}

Engine::NativeArray<std::uint8_t> GameSharedBuffer::ConvertStringToNativeArray(std::string_view text,
                                                                               Engine::Allocator allocator) {
    // A text that is not valid UTF-8 is encoded as its repaired form, as a UTF-16 text with a
    // lone surrogate would be.
    const std::string valid =
        DecodeUtf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    Engine::NativeArray<std::uint8_t> bytes(valid.size(), allocator);
    if (!valid.empty()) std::memcpy(bytes.AsSpan().data(), valid.data(), valid.size());
    return bytes;
}

std::string GameSharedBuffer::ConvertNativeArrayToString(const Engine::NativeArray<std::uint8_t>& bytes) {
    return DecodeUtf8(bytes.AsSpan());
}

std::string GameSharedBuffer::DecodeUtf8(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (const std::size_t length = ValidSequenceLength(bytes, i)) {
            text.append(reinterpret_cast<const char*>(bytes.data() + i), length);
            i += length;
        } else {
            text.append(kReplacement);
            // At least 1, so the loop moves on at every invalid byte.
            i += BrokenSequenceLength(bytes, i);
        }
    }
    return text;
}

std::span<const std::uint8_t> GameSharedBuffer::EncodeIntoLargeBuffer(std::string_view text) {
    if (text.size() > kLargeBufferBytes) {
        throw std::length_error(fmt::format("text of {} UTF-8 bytes does not fit the {}-byte shared buffer",
                                            text.size(), kLargeBufferBytes));
    }
    auto buffer = MainThreadLargeBuffer();
    if (!text.empty()) std::memcpy(buffer.data(), text.data(), text.size());
    return {buffer.data(), text.size()};
}

}  // namespace GameCode::Core
