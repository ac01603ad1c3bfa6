/*
 * Composes texts in a stack of reusable character buffers, with currentIndex naming the open one.
 * Begin moves the index up and End moves it down; neither touches the text, which is why
 * ToStringView can close a level and still return its content. Appending and editing go through
 * sb(), which finds the current buffer or throws when no level is open. Formatted numbers are
 * first written to the one shared charArray and copied out at once, since the next number
 * overwrites it. Plain integers and the default float text bypass that array and use local
 * buffers.
 */
#include "src/core/foundation/GlobalStringBuilder.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "src/core/foundation/NumberCharArray.h"
#include "src/core/foundation/Utf8.h"
#include "src/core/foundation/VeltoArgumentErrors.h"

namespace GameCode::Core {
namespace {

constexpr int kNumberBufferLength = 64;
// Values below this are not given a suffix, even when a caller passes a lower trigger.
constexpr float kSmallestSuffixPower = NumberCharArray::globalEndFixes[1].power;  // 1000
constexpr std::uint32_t kBigNumberTrigger = 1000000;
constexpr int kBigNumberExtraPrecision = 1;

// One level's text: a growable buffer whose appends are inline (std::string's are calls into the
// standard library, which a text composed every frame pays for at every piece).
class TextBuffer {
public:
    TextBuffer() : data_(std::make_unique<char[]>(kInitialCapacity)), capacity_(kInitialCapacity) {}

    std::string_view View() const { return {data_.get(), size_}; }
    std::size_t Size() const { return size_; }
    char operator[](std::size_t at) const { return data_[at]; }
    void Clear() { size_ = 0; }
    // Only shortens: a size beyond the current one changes nothing.
    void Truncate(std::size_t size) { size_ = std::min(size, size_); }
    void Append(std::string_view text) {
        if (text.empty()) return;  // an empty view may have no storage at all
        Reserve(text.size());
        std::memcpy(data_.get() + size_, text.data(), text.size());
        size_ += text.size();
    }
    void Append(char c) {
        Reserve(1);
        data_[size_++] = c;
    }
    void Append(std::size_t count, char c) {
        Reserve(count);
        std::memset(data_.get() + size_, c, count);
        size_ += count;
    }
    /// Replaces length characters at at by text.
    void Replace(std::size_t at, std::size_t length, std::string_view text) {
        // Only the growth needs room. Replacing one byte of "abc" at 1 by a two-byte character
        // moves "c" from 2 to 3 and makes the size 3 - 1 + 2 = 4.
        if (text.size() > length) Reserve(text.size() - length);
        char* const data = data_.get();
        // The tail moves before the new text is written, or a longer text would overwrite its
        // start. Source and target can overlap, hence memmove.
        std::memmove(data + at + text.size(), data + at + length, size_ - at - length);
        std::memcpy(data + at, text.data(), text.size());
        size_ = size_ - length + text.size();
    }

private:
    static constexpr std::size_t kInitialCapacity = 64;
    void Reserve(std::size_t extra) {
        if (capacity_ - size_ >= extra) return;
        // Doubling keeps repeated small appends cheap, and the second operand covers one large
        // piece: with 60 of 64 bytes used, adding 100 gives max(128, 160) = 160.
        const std::size_t capacity = std::max(capacity_ * 2, size_ + extra);
        auto grown = std::make_unique<char[]>(capacity);
        std::memcpy(grown.get(), data_.get(), size_);
        // This frees the old block, so a View taken before the growth no longer points at valid
        // memory.
        data_ = std::move(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_;
};

struct State {
    // One builder per level; grows when a deeper level is first entered and never shrinks, each
    // builder keeping its capacity for reuse.
    std::vector<TextBuffer> builders = std::vector<TextBuffer>(1);
    // Index of the open level in builders; -1 means that none is open.
    int currentIndex = -1;
    NumberCharArray charArray{kNumberBufferLength};
};

// The state is made on first use and never destroyed (texts may be built at exit). The pointer
// keeps the per-call path to one load; the function-local static makes the first use safe.
std::atomic<State*> sharedState{nullptr};

[[gnu::noinline]] State& CreateShared() {
    static State* const state = new State();
    // The release store pairs with the acquire load in Shared(), so whoever sees the pointer also
    // sees the finished State.
    sharedState.store(state, std::memory_order_release);
    return *state;
}

inline State& Shared() {
    State* const state = sharedState.load(std::memory_order_acquire);
    return state != nullptr ? *state : CreateShared();
}

[[noreturn, gnu::noinline, gnu::cold]] void ThrowNoOpenLevel() {
    throw Engine::InvalidOperation("GlobalStringBuilder has no open level: call Clear() or Begin() first");
}

// Opening a deeper level can reallocate the builders vector, so the returned reference must not be
// kept across Begin or Clear. A view of the characters survives that, because moving a TextBuffer
// keeps its heap block.
inline TextBuffer& sb() {
    State& state = Shared();
    if (state.currentIndex < 0) ThrowNoOpenLevel();
    return state.builders[static_cast<std::size_t>(state.currentIndex)];
}

template <typename Integer>
void AppendDecimal(Integer value) {
    // Room for a sign and the 20 digits of a 64-bit value; to_chars adds no terminator, so the
    // length comes from result.ptr.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    sb().Append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void AppendCodePoint(TextBuffer& text, char32_t codePoint) {
    char encoded[4];
    text.Append(std::string_view(encoded, static_cast<std::size_t>(Utf8::Encode(codePoint, encoded))));
}

// The float's general text with the fewest significant digits that read back as the same float:
// "1.5", "0.33333334", "123456790", "1E+09", "0.0001", "1E-05", "NaN", "Infinity". Up to nine
// digits before the point are written in full, as a float needs at most nine to round-trip.
void AppendGeneralFloat(TextBuffer& text, float value) {
    if (std::isnan(value)) {
        text.Append("NaN");
        return;
    }
    if (std::isinf(value)) {
        text.Append(value < 0 ? "-Infinity" : "Infinity");
        return;
    }
    // Negative zero compares equal too and is written without a sign.
    if (value == 0.0f) {
        text.Append('0');
        return;
    }
    constexpr int kMaxFixedDigits = 9;
    // Shortest round-trip form "d.ddde+XX" of the magnitude.
    char shortest[32];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, std::fabs(value),
                                       std::chars_format::scientific);
    const char* const exponentMark = std::find(shortest, written.ptr, 'e');
    // The shortest form of a float has at most nine significant digits, so they fit.
    char digits[kMaxFixedDigits + 1];
    int count = 0;
    for (const char* at = shortest; at < exponentMark; ++at) {
        if (*at != '.') digits[count++] = *at;
    }
    int exponent = 0;
    const char* exponentDigits = exponentMark + 1;
    // from_chars accepts a minus sign but not a plus sign.
    if (*exponentDigits == '+') ++exponentDigits;
    std::from_chars(exponentDigits, written.ptr, exponent);
    while (count > 1 && digits[count - 1] == '0') --count;

    if (value < 0) text.Append('-');
    // For 0.33333334 the exponent is -1 and position is 0, which gives "0", "." and then the
    // digits. For 123456790 the digits are "12345679" and position is 9, so the loop below pads
    // the last place with '0'.
    int position = exponent + 1;  // digits before the decimal point
    // 1E+09 has position 10 and 1E-05 has position -4, so both take the exponent form; 0.0001 has
    // position -3 and stays in full.
    const bool scientific = position > kMaxFixedDigits || position < -3;
    if (scientific) position = 1;
    int next = 0;
    if (position > 0) {
        for (; position > 0; --position) text.Append(next < count ? digits[next++] : '0');
    } else {
        text.Append('0');
    }
    if (next < count || position < 0) {
        text.Append('.');
        // A negative position counts the zeros between the point and the first digit: -3 for
        // 0.0001 writes "000" before the "1".
        for (; position < 0; ++position) text.Append('0');
        text.Append(std::string_view(digits + next, static_cast<std::size_t>(count - next)));
    }
    if (scientific) {
        // A float's decimal exponent has at most two digits, so the longest text here is four
        // characters, such as "E-45".
        char exponentText[8];
        const auto end = fmt::format_to(exponentText, "E{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
        text.Append(std::string_view(exponentText, static_cast<std::size_t>(end - exponentText)));
    }
}

// The full decimal of an unsigned 64-bit value, "," between groups of three when comma.
void AppendUnsignedDecimal(TextBuffer& text, std::uint64_t value, bool comma) {
    char digits[27];  // 20 digits and 6 separators
    // Filled from the right, as the remainders yield the lowest digit first. 1234567 with comma
    // puts a separator before the fourth and seventh digits written, giving "1,234,567". The loop
    // body runs once even for 0, which yields "0".
    char* at = std::end(digits);
    int written = 0;
    do {
        if (comma && written > 0 && written % 3 == 0) *--at = ',';
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
        ++written;
    } while (value != 0);
    text.Append(std::string_view(at, static_cast<std::size_t>(std::end(digits) - at)));
}

}  // namespace

// A level opened for the first time, or one deep enough to suggest a missing ToString or End.
[[gnu::noinline, gnu::cold]] void OpenUnusualLevel(State& state, std::string_view leakText, int leakIndex) {
    while (static_cast<std::size_t>(state.currentIndex) >= state.builders.size()) state.builders.emplace_back();
    // The index counts from 0, so with a leakIndex of 3 the fifth nested level is the first to be
    // logged. It is opened all the same.
    if (state.currentIndex > leakIndex) Engine::Log::Error(fmt::format("{}{}", leakText, state.currentIndex));
}

void GlobalStringBuilder::Begin() {
    State& state = Shared();
    ++state.currentIndex;
    if (static_cast<std::size_t>(state.currentIndex) >= state.builders.size() || state.currentIndex > kLeakIndex) {
        OpenUnusualLevel(state, kLeakText, kLeakIndex);
    }
}

void GlobalStringBuilder::End() {
    // Called for its check alone: it throws before the decrement, so the index cannot fall below
    // -1.
    sb();
    --Shared().currentIndex;
}

void GlobalStringBuilder::Clear(bool _begin) {
    // With _begin false a level must already be open, or the next line throws.
    if (_begin) Begin();
    sb().Clear();
}

std::string GlobalStringBuilder::ToString(bool _end) { return std::string(ToStringView(_end)); }

std::string_view GlobalStringBuilder::ToStringView(bool _end) {
    const std::string_view text = sb().View();
    // Closing leaves the characters in place. They last until the level is opened again and
    // changed, so a caller keeping the text longer needs ToString.
    if (_end) End();
    return text;
}

int GlobalStringBuilder::OpenLevels() { return Shared().currentIndex + 1; }

int GlobalStringBuilder::Length() { return Utf8::Utf16Length(sb().View()); }

void GlobalStringBuilder::RemoveChar(int _count) {
    TextBuffer& text = sb();
    if (_count < 0) throw ArgumentOutOfRangeError("_count");
    // Walk back whole characters; one outside the basic plane counts two units.
    std::size_t end = text.Size();
    int units = 0;
    while (end > 0 && units < _count) {
        --end;
        // Bytes inside a character count 0, so the loop runs on until it reaches the lead. A
        // two-unit character goes as a whole even when _count asks for one unit: removing 1 from
        // "a" plus an emoji leaves "a".
        units += Utf8::Utf16UnitsOfLead(static_cast<unsigned char>(text[end]));
    }
    text.Truncate(end);
}

void GlobalStringBuilder::Change(int _index, char32_t _char) {
    TextBuffer& text = sb();
    if (_index < 0) throw ArgumentOutOfRangeError("_index");
    int units = 0;
    for (std::size_t at = 0; at < text.Size();) {
        std::size_t length = 1;
        // Bytes that count 0 units belong to the character before them, so length ends up covering
        // the whole sequence.
        while (at + length < text.Size() && Utf8::Utf16UnitsOfLead(static_cast<unsigned char>(text[at + length])) == 0) {
            ++length;
        }
        const int width = Utf8::Utf16UnitsOfLead(static_cast<unsigned char>(text[at]));
        // Either unit of a two-unit character selects all of it: in "a", emoji, "b" the indexes 1
        // and 2 both hit the emoji and 3 hits "b". The minimum of 1 lets a sequence that counts 0
        // units be matched as well.
        if (_index < units + std::max(width, 1)) {
            char encoded[4];
            text.Replace(at, length, std::string_view(encoded, static_cast<std::size_t>(Utf8::Encode(_char, encoded))));
            return;
        }
        units += width;
        at += length;
    }
    // Reached when _index is at or past the end, which includes every index into an empty text.
    throw ArgumentOutOfRangeError("_index");
}

void GlobalStringBuilder::NewLine() { sb().Append(kNewLine); }

void GlobalStringBuilder::AppendLine(std::string_view text) {
    TextBuffer& builder = sb();
    builder.Append(text);
    builder.Append(kNewLine);
}

void GlobalStringBuilder::RemoveEmptyLine() { RemoveChar(static_cast<int>(kNewLine.size())); }

// Adds the single byte unchanged, whereas the char32_t overload encodes a code point.
void GlobalStringBuilder::Append(char _char) { sb().Append(_char); }

void GlobalStringBuilder::Append(char32_t _char) { AppendCodePoint(sb(), _char); }

// The step through unsigned char keeps a byte of 0x80 or more from being sign-extended into a huge
// code point.
void GlobalStringBuilder::Append(char _char, int _spacing) { Append(static_cast<char32_t>(static_cast<unsigned char>(_char)), _spacing); }

void GlobalStringBuilder::Append(char32_t _char, int _spacing) {
    TextBuffer& text = sb();
    // A negative spacing counts as none.
    const std::size_t blanks = _spacing > 0 ? static_cast<std::size_t>(_spacing) : 0;
    text.Append(blanks, ' ');
    AppendCodePoint(text, _char);
    text.Append(blanks, ' ');
}

void GlobalStringBuilder::Append(std::int32_t value) { AppendDecimal(value); }

void GlobalStringBuilder::Append(std::int32_t value, bool _comma) {
    NumberCharArray& numbers = Shared().charArray;
    numbers.Set(value, _comma);
    Append(numbers);
}

void GlobalStringBuilder::Append(std::int32_t value, bool _comma, char32_t _prefix) {
    NumberCharArray& numbers = Shared().charArray;
    numbers.Set(value, _comma, _prefix);
    Append(numbers);
}

void GlobalStringBuilder::Append(float value) { AppendGeneralFloat(sb(), value); }

void GlobalStringBuilder::Append(float value, bool _comma, int _precision, bool _percentage, float _sizeTriggerEndFixes,
                                 int _extraPrecisionIfEndFixesTrigger) {
    // Throws without an open level before the shared number array is overwritten.
    sb();
    NumberCharArray& numbers = Shared().charArray;
    // The percentage form wins over the suffix, however large the value is. Both comparisons of
    // the next branch are false for NaN, which therefore goes to the plain form, as do negative
    // values.
    if (_percentage) {
        numbers.SetPercentage(value, _comma, _precision);
    } else if (value >= _sizeTriggerEndFixes && value >= kSmallestSuffixPower) {
        numbers.SetFloat(value, _comma, _precision + _extraPrecisionIfEndFixesTrigger, NumberCharArray::globalEndFixes);
    } else {
        numbers.SetFloat(value, _comma, _precision);
    }
    Append(numbers);
}

void GlobalStringBuilder::Append(std::uint64_t value, bool _comma, std::uint32_t _sizeTriggerEndFixes,
                                 int _extraPrecisionIfEndFixesTrigger) {
    sb();
    NumberCharArray& numbers = Shared().charArray;
    // Used for the suffixed form, where few digits are shown. The full decimal below works on the
    // integer itself, because a float would round large values.
    const float asFloat = static_cast<float>(value);
    if (value >= _sizeTriggerEndFixes && asFloat >= kSmallestSuffixPower) {
        numbers.SetFloat(asFloat, _comma, _extraPrecisionIfEndFixesTrigger, NumberCharArray::globalEndFixes);
    } else {
        AppendUnsignedDecimal(sb(), value, _comma);
        return;
    }
    Append(numbers);
}

void GlobalStringBuilder::Append(bool value) { sb().Append(value ? "True" : "False"); }

void GlobalStringBuilder::Append(std::int16_t value) { AppendDecimal(value); }

void GlobalStringBuilder::Append(std::uint8_t value) { AppendDecimal(static_cast<unsigned>(value)); }

void GlobalStringBuilder::Append(std::uint16_t value) { AppendDecimal(value); }

void GlobalStringBuilder::Append(std::string_view text) { sb().Append(text); }

void GlobalStringBuilder::AppendBigNumber(std::uint64_t value) {
    Append(value, false, kBigNumberTrigger, kBigNumberExtraPrecision);
}

// Below the trigger the precision is 0; from 1000000 on it is 0 + 1, so one decimal goes with the
// suffix.
void GlobalStringBuilder::AppendBigNumber(float value) {
    Append(value, false, 0, false, static_cast<float>(kBigNumberTrigger), kBigNumberExtraPrecision);
}

// Open tags are not tracked, so the caller has to match this with EndColor before taking the text.
// The colour is inserted unchecked.
void GlobalStringBuilder::BeginColor(std::string_view _colorHex) {
    TextBuffer& text = sb();
    text.Append(startColorText);
    text.Append(_colorHex);
    text.Append('>');
}

void GlobalStringBuilder::EndColor() { sb().Append(endColorText); }

void GlobalStringBuilder::BeginSize(int _size) {
    TextBuffer& text = sb();
    text.Append(startSizeText);
    NumberCharArray& numbers = Shared().charArray;
    numbers.Set(_size, false);
    // The digits are copied straight away, before another number can replace them in the shared
    // array.
    text.Append(numbers.View());
    text.Append('>');
}

void GlobalStringBuilder::EndSize() { sb().Append(endSizeText); }

void GlobalStringBuilder::Append(const NumberCharArray& numbers) { sb().Append(numbers.View()); }

}  // namespace GameCode::Core
