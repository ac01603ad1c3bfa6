/*
 * Composes UTF-8 text in a stack of reusable buffers, so that one text can be built while another
 * is half done. Begin moves one level up and End one level down; sb() gives the buffer of the open
 * level and throws when none is open, so a level must be opened before anything is appended.
 * Numbers that need separators, fixed decimals or suffixes are laid out in the one shared
 * NumberCharArray and copied into the level at once. Lengths and positions in the public calls
 * count UTF-16 units, while the buffers hold bytes.
 */
#include "src/core/GlobalStringBuilder.h"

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
#include "src/core/NumberCharArray.h"
#include "src/core/Utf8.h"
#include "src/core/VeltoArgumentErrors.h"

namespace GameCode::Core {
namespace {

constexpr int kNumberBufferLength = 64;
// An amount below this gets no suffix, however low the caller's trigger is; both suffix branches
// test it next to the trigger.
constexpr float kSmallestSuffixPower = NumberCharArray::globalEndFixes[1].power;  // 1000
constexpr std::uint32_t kBigNumberTrigger = 1000000;
constexpr int kBigNumberExtraPrecision = 1;

// One level's text: a growable buffer whose appends are inline (std::string's are calls into the
// standard library, which a text composed every frame pays for at every piece).
class TextBuffer {
public:
    TextBuffer() : data_(std::make_unique<char[]>(kInitialCapacity)), capacity_(kInitialCapacity) {}

    // Points into data_, so it holds only until the buffer is next written. Clear and Truncate
    // just move size_ and leave the bytes in place.
    std::string_view View() const { return {data_.get(), size_}; }
    std::size_t Size() const { return size_; }
    char operator[](std::size_t at) const { return data_[at]; }
    void Clear() { size_ = 0; }
    void Truncate(std::size_t size) { size_ = std::min(size, size_); }
    void Append(std::string_view text) {
        if (text.empty()) return;  // an empty view may have no storage at all
        // text must not view this same buffer: Reserve may free the old storage before the copy
        // reads from it.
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
        // Growth comes before data is taken, because Reserve may swap the storage. The tail moves
        // before text is copied in, or a longer text would overwrite it. With "abc", at 1, length
        // 1 and a three-byte text, "c" moves from 2 to 4 and size_ becomes 5. The caller keeps at
        // + length within size_.
        if (text.size() > length) Reserve(text.size() - length);
        char* const data = data_.get();
        std::memmove(data + at + text.size(), data + at + length, size_ - at - length);
        std::memcpy(data + at, text.data(), text.size());
        size_ = size_ - length + text.size();
    }

private:
    static constexpr std::size_t kInitialCapacity = 64;
    void Reserve(std::size_t extra) {
        if (capacity_ - size_ >= extra) return;
        // Doubling keeps copies rare over many small appends; the second operand covers one large
        // piece. With 60 of 64 bytes used, 10 more give 128, while 200 more give exactly 260.
        const std::size_t capacity = std::max(capacity_ * 2, size_ + extra);
        auto grown = std::make_unique<char[]>(capacity);
        std::memcpy(grown.get(), data_.get(), size_);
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
    // Index of the open level in builders; -1 means none is open. Begin may raise it past the end
    // of builders, but only until OpenUnusualLevel has added what is lacking.
    int currentIndex = -1;
    // Scratch space shared by all levels: whoever sets a number must copy its text out before the
    // next Set overwrites it.
    NumberCharArray charArray{kNumberBufferLength};
};

// The state is made on first use and never destroyed (texts may be built at exit). The pointer
// keeps the per-call path to one load; the function-local static makes the first use safe.
std::atomic<State*> sharedState{nullptr};

// Two threads may both get here on first use: the static is built once and both store the same
// pointer. The release store pairs with the acquire load in Shared, so a reader that sees the
// pointer also sees the finished State.
[[gnu::noinline]] State& CreateShared() {
    static State* const state = new State();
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

// Do not hold the reference across a Begin: adding a level to builders can move its elements.
inline TextBuffer& sb() {
    State& state = Shared();
    if (state.currentIndex < 0) ThrowNoOpenLevel();
    return state.builders[static_cast<std::size_t>(state.currentIndex)];
}

template <typename Integer>
void AppendDecimal(Integer value) {
    // The longest 64-bit value with its sign takes 20 characters, so to_chars cannot run out of
    // room and its error code is not read.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    sb().Append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void AppendCodePoint(TextBuffer& text, char32_t codePoint) {
    char encoded[4];
    text.Append(std::string_view(encoded, static_cast<std::size_t>(Utf8::Encode(codePoint, encoded))));
}

// The float's general text with seven significant digits: "1.5", "1234567", "1.234568E+07",
// "1E-05", "NaN", "Infinity".
void AppendGeneralFloat(TextBuffer& text, float value) {
    if (std::isnan(value)) {
        text.Append("NaN");
        return;
    }
    if (std::isinf(value)) {
        text.Append(value < 0 ? "-Infinity" : "Infinity");
        return;
    }
    // Negative zero compares equal as well and prints "0" without a sign. From here on the leading
    // digit is never zero.
    if (value == 0.0f) {
        text.Append('0');
        return;
    }
    constexpr int kSignificant = 7;
    // Enough exact digits that the eighth decides the rounding (half away from zero).
    char exact[64];
    // A double holds the float exactly, so the cast adds no rounding. The layout is one digit, the
    // point, 30 digits, then 'e' and the exponent, which puts digit i after the first at exact[i +
    // 1].
    std::snprintf(exact, sizeof exact, "%.30e", std::fabs(static_cast<double>(value)));
    char digits[kSignificant + 1];
    digits[0] = exact[0];
    for (int i = 1; i < kSignificant; ++i) digits[i] = exact[i + 1];
    int exponent = std::atoi(std::strchr(exact, 'e') + 1);
    // exact[8] is the eighth digit. For 0.01f, stored as 9.99999977...e-03, it is 7: all seven
    // nines turn to 0, at falls to -1, the lead becomes 1 and the exponent goes from -3 to -2,
    // which prints "0.01".
    if (exact[kSignificant + 1] >= '5') {
        int at = kSignificant - 1;
        while (at >= 0 && digits[at] == '9') digits[at--] = '0';
        if (at >= 0) {
            ++digits[at];
        } else {
            digits[0] = '1';
            ++exponent;
        }
    }
    // Trailing zeros are dropped here, and those of the integer part are put back below: 100 keeps
    // a single digit and still prints "100".
    int count = kSignificant;
    while (count > 1 && digits[count - 1] == '0') --count;

    if (value < 0) text.Append('-');
    int position = exponent + 1;  // digits before the decimal point
    // Plain notation covers exponents -4 to 6. 12345678 has position 8, so it turns scientific and
    // restarts with one digit before the point: "1.234568E+07". 0.0001 has position -3 and stays
    // plain.
    const bool scientific = position > kSignificant || position < -3;
    if (scientific) position = 1;
    int next = 0;
    if (position > 0) {
        for (; position > 0; --position) text.Append(next < count ? digits[next++] : '0');
    } else {
        text.Append('0');
    }
    if (next < count || position < 0) {
        text.Append('.');
        // A negative position is the number of zeros between the point and the first digit.
        for (; position < 0; ++position) text.Append('0');
        text.Append(std::string_view(digits + next, static_cast<std::size_t>(count - next)));
    }
    if (scientific) {
        char exponentText[8];
        // A float's exponent has at most two digits, so four characters are written. format_to
        // adds no terminator, hence the length taken from end.
        const auto end = fmt::format_to(exponentText, "E{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
        text.Append(std::string_view(exponentText, static_cast<std::size_t>(end - exponentText)));
    }
}

}  // namespace

// A level opened for the first time, or one deep enough to suggest a missing ToString or End.
[[gnu::noinline, gnu::cold]] void OpenUnusualLevel(State& state, std::string_view leakText, int leakIndex) {
    while (static_cast<std::size_t>(state.currentIndex) >= state.builders.size()) state.builders.emplace_back();
    // Reports only: the level is already in place and stays usable.
    if (state.currentIndex > leakIndex) Engine::Log::Error(fmt::format("{}{}", leakText, state.currentIndex));
}

// Does not empty the level it enters: a builder used before still holds its last text, which
// Clear(true) removes. The usual path is an increment and two compares.
void GlobalStringBuilder::Begin() {
    State& state = Shared();
    ++state.currentIndex;
    if (static_cast<std::size_t>(state.currentIndex) >= state.builders.size() || state.currentIndex > kLeakIndex) {
        OpenUnusualLevel(state, kLeakText, kLeakIndex);
    }
}

void GlobalStringBuilder::End() {
    // Called for its check: it throws when nothing is open, so currentIndex never drops below -1.
    sb();
    --Shared().currentIndex;
}

void GlobalStringBuilder::Clear(bool _begin) {
    // Begin has to come first, so that the new level is emptied and the half-built text below it
    // is kept.
    if (_begin) Begin();
    sb().Clear();
}

std::string GlobalStringBuilder::ToString(bool _end) { return std::string(ToStringView(_end)); }

// The view outlives End, which only lowers the index, and holds until this level is written again.
// A text finished on an inner level can thus be appended to the outer one without a string in
// between. Adding levels does not break it, since moving a builder keeps its character storage.
std::string_view GlobalStringBuilder::ToStringView(bool _end) {
    const std::string_view text = sb().View();
    if (_end) End();
    return text;
}

int GlobalStringBuilder::OpenLevels() { return Shared().currentIndex + 1; }

// Counts UTF-16 units, as RemoveChar and Change do, so it differs from the byte size once the text
// leaves ASCII.
int GlobalStringBuilder::Length() { return Utf8::Utf16Length(sb().View()); }

void GlobalStringBuilder::RemoveChar(int _count) {
    TextBuffer& text = sb();
    if (_count < 0) throw ArgumentOutOfRangeError("_count");
    // Walk back whole characters; one outside the basic plane counts two units.
    std::size_t end = text.Size();
    int units = 0;
    // Continuation bytes count 0 units, so the walk stops only at a lead byte and never splits a
    // character. On "a" followed by an emoji, a _count of 1 steps over four bytes, reaches 2 units
    // and leaves "a". A _count beyond the text empties it.
    while (end > 0 && units < _count) {
        --end;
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
        // Takes in the continuation bytes, so that length spans the whole character.
        while (at + length < text.Size() && Utf8::Utf16UnitsOfLead(static_cast<unsigned char>(text[at + length])) == 0) {
            ++length;
        }
        const int width = Utf8::Utf16UnitsOfLead(static_cast<unsigned char>(text[at]));
        // The character covers width units from units on, so either half of a surrogate pair
        // selects all of it. In "a", an emoji and "b", index 2 replaces the emoji and index 3 the
        // "b".
        if (_index < units + std::max(width, 1)) {
            char encoded[4];
            text.Replace(at, length, std::string_view(encoded, static_cast<std::size_t>(Utf8::Encode(_char, encoded))));
            return;
        }
        units += width;
        at += length;
    }
    // Reached when _index is at or past the length, so an empty text refuses even index 0.
    throw ArgumentOutOfRangeError("_index");
}

void GlobalStringBuilder::NewLine() { sb().Append(kNewLine); }

void GlobalStringBuilder::AppendLine(std::string_view text) {
    TextBuffer& builder = sb();
    builder.Append(text);
    builder.Append(kNewLine);
}

// Call it only when the text ends with kNewLine: whatever stands last is removed without a look.
void GlobalStringBuilder::RemoveEmptyLine() { RemoveChar(static_cast<int>(kNewLine.size())); }

// Appends one raw byte; a character beyond ASCII has to come through the char32_t overload to be
// encoded.
void GlobalStringBuilder::Append(char _char) { sb().Append(_char); }

void GlobalStringBuilder::Append(char32_t _char) { AppendCodePoint(sb(), _char); }

// Where char is signed, a byte above 127 would sign-extend into a huge code point without the step
// through unsigned char.
void GlobalStringBuilder::Append(char _char, int _spacing) { Append(static_cast<char32_t>(static_cast<unsigned char>(_char)), _spacing); }

void GlobalStringBuilder::Append(char32_t _char, int _spacing) {
    TextBuffer& text = sb();
    // A negative spacing counts as none; cast directly, it would become an enormous size.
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
    // Checks for an open level before the shared array is changed.
    sb();
    NumberCharArray& numbers = Shared().charArray;
    if (_percentage) {
        numbers.SetPercentage(value, _comma, _precision);
    } else if (value >= _sizeTriggerEndFixes && value >= kSmallestSuffixPower) {
        numbers.SetFloat(value, _comma, _precision + _extraPrecisionIfEndFixesTrigger, NumberCharArray::globalEndFixes);
    } else {
        // The trigger is compared with the signed value, so with a positive trigger a large
        // negative amount is written in full here. NaN fails both tests and lands here too.
        numbers.SetFloat(value, _comma, _precision);
    }
    Append(numbers);
}

void GlobalStringBuilder::Append(std::uint64_t value, bool _comma, std::uint32_t _sizeTriggerEndFixes,
                                 int _extraPrecisionIfEndFixesTrigger) {
    sb();
    NumberCharArray& numbers = Shared().charArray;
    const float asFloat = static_cast<float>(value);
    if (value >= _sizeTriggerEndFixes && asFloat >= kSmallestSuffixPower) {
        // Only the extra precision applies, as a whole number has no decimals of its own.
        numbers.SetFloat(asFloat, _comma, _extraPrecisionIfEndFixesTrigger, NumberCharArray::globalEndFixes);
    } else {
        // The value passes through a signed 32-bit number, so it prints as itself only up to
        // 2147483647. The trigger AppendBigNumber passes, 1000000, keeps its plain values far
        // below that.
        numbers.Set(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)), _comma);
    }
    Append(numbers);
}

void GlobalStringBuilder::Append(bool value) { sb().Append(value ? "True" : "False"); }

void GlobalStringBuilder::Append(std::int16_t value) { AppendDecimal(value); }

void GlobalStringBuilder::Append(std::uint8_t value) { AppendDecimal(static_cast<unsigned>(value)); }

void GlobalStringBuilder::Append(std::uint16_t value) { AppendDecimal(value); }

void GlobalStringBuilder::Append(std::string_view text) { sb().Append(text); }

void GlobalStringBuilder::AppendBigNumber(std::uint64_t value) {
    // 999999 is written in full, while 1000000 already goes through the suffix table with at most
    // one decimal.
    Append(value, false, kBigNumberTrigger, kBigNumberExtraPrecision);
}

void GlobalStringBuilder::AppendBigNumber(float value) {
    Append(value, false, 0, false, static_cast<float>(kBigNumberTrigger), kBigNumberExtraPrecision);
}

// Nothing tracks open tags: the caller pairs this with EndColor on the same level, and _colorHex
// goes in as given.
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
    text.Append(numbers.View());
    text.Append('>');
}

void GlobalStringBuilder::EndSize() { sb().Append(endSizeText); }

void GlobalStringBuilder::Append(const NumberCharArray& numbers) { sb().Append(numbers.View()); }

}  // namespace GameCode::Core
