/*
 * Lays out numbers as text from right to left in one growable array, the finished text running
 * from startIndex to the array's end. Each setter starts again at the right edge and writes what
 * stands last first: suffix or percent sign, then the fraction, then the integer through
 * InternalSet, then the sign or symbol. InternalSet is told how many characters already stand to
 * its right and leaves them alone. The text is valid until the next setter runs.
 */
#include "src/core/NumberCharArray.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "src/core/Utf8.h"
#include "src/core/VeltoArgumentErrors.h"

namespace GameCode::Core {
namespace {

// "000" .. "999", three characters each: integers are written a group of three at a time.
constexpr std::array<char, 3000> kDigitGroups = [] {
    std::array<char, 3000> table{};
    for (int i = 0; i < 1000; ++i) {
        // Leading zeros are kept, so 42 is stored as "042" from offset 126.
        table[static_cast<std::size_t>(i) * 3] = static_cast<char>('0' + i / 100);
        table[static_cast<std::size_t>(i) * 3 + 1] = static_cast<char>('0' + i / 10 % 10);
        table[static_cast<std::size_t>(i) * 3 + 2] = static_cast<char>('0' + i % 10);
    }
    return table;
}();

// Integers that fill the buffer's lower part: 10 digits, 3 separators and a sign.
constexpr int kIntegerRoom = 14;
constexpr int kFloatRoom = 120;
// The 14 of kIntegerRoom plus the point, the space and the percent sign; the decimals are added by
// the caller.
constexpr int kPercentageRoom = 17;
// Up to here SetFloat hands the value to the integer writer unscaled. A float holds whole numbers
// exactly up to 16777216, so none are lost below this bound.
constexpr float kLargestWithoutGroups = 1e7f;

// Truncation toward zero; a value that is not a number gives 0 and values beyond the int range
// saturate instead of being undefined.
int TruncateToInt(float value) {
    if (std::isnan(value)) return 0;
    // 2147483647 has no float of its own and rounds to 2147483648, so >= catches the first value
    // that no longer fits.
    if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// One fractional digit from x in [0, 10); anything else (not a number) gives 0.
int DigitOf(float x) { return std::clamp(TruncateToInt(x), 0, 9); }

}  // namespace

NumberCharArray::NumberCharArray(int _numberCount) {
    if (_numberCount < 1) throw ArgumentOutOfRangeError("_numberCount");
    array.assign(static_cast<std::size_t>(_numberCount), '\0');
    startIndex = _numberCount - 1;
}

// Grows to the left: the old content is copied to the right end and startIndex moves by the same
// distance, so the text and its length stay the same. From 64 characters with startIndex 50, a
// request for 123 gives 128 and startIndex 114, still 14 characters. Pointers into the array taken
// earlier are no longer valid.
void NumberCharArray::InternalMakesureCapacity(int _capacity) {
    const int length = static_cast<int>(array.size());
    if (length >= _capacity) return;
    const int grownLength = std::max(2 * length, _capacity);
    std::vector<char> grown(static_cast<std::size_t>(grownLength), '\0');
    std::copy(array.begin(), array.end(), grown.end() - length);
    array.swap(grown);
    startIndex += grownLength - length;
}

void NumberCharArray::WriteLeft(char c) {
    if (startIndex == 0) InternalMakesureCapacity(static_cast<int>(array.size()) + 1);
    array[static_cast<std::size_t>(--startIndex)] = c;
}

void NumberCharArray::WriteLeft(std::string_view text) {
    const int size = static_cast<int>(text.size());
    // The array grows by at least size, which is enough room even when startIndex was 0.
    if (startIndex < size) InternalMakesureCapacity(static_cast<int>(array.size()) + size);
    startIndex -= size;
    std::memcpy(array.data() + startIndex, text.data(), text.size());
}

void NumberCharArray::InternalSet(std::int32_t _number, bool _comma, int _alreadyWroteCount) {
    // Reserves the worst case, "-2,147,483,648", so the writes below need no checks. buffer must
    // be fetched afterwards, since growing replaces the storage.
    InternalMakesureCapacity(_alreadyWroteCount + kIntegerRoom);
    char* const buffer = array.data();
    int at = static_cast<int>(array.size()) - _alreadyWroteCount;  // one past the next character
    // The magnitude as unsigned, so that the most negative value prints in full.
    std::uint32_t magnitude = _number < 0 ? 0u - static_cast<std::uint32_t>(_number) : static_cast<std::uint32_t>(_number);
    // Each pass writes the lowest three digits with their zeros and a separator to their left.
    // 1005 writes "005", then ",", and leaves 1 for the leading group: "1,005".
    while (magnitude >= 1000) {
        const std::uint32_t group = magnitude % 1000;
        magnitude /= 1000;
        at -= 3;
        std::memcpy(buffer + at, kDigitGroups.data() + group * 3, 3);
        if (_comma) buffer[--at] = ',';
    }
    // The leading group: one to three digits ("0" for zero).
    const char* lead = kDigitGroups.data() + magnitude * 3;
    const int leadDigits = magnitude >= 100 ? 3 : magnitude >= 10 ? 2 : 1;
    at -= leadDigits;
    // Skips the zeros that pad the table entry: 42 has two digits, so the copy starts at offset 1
    // of "042".
    std::memcpy(buffer + at, lead + (3 - leadDigits), static_cast<std::size_t>(leadDigits));
    if (_number < 0) buffer[--at] = '-';
    startIndex = at;
}

void NumberCharArray::Set(std::int32_t _number, bool _comma) { InternalSet(_number, _comma, 0); }

void NumberCharArray::Set(std::int32_t _number, bool _comma, char32_t _symbol) {
    InternalSet(_number, _comma, 0);
    char symbol[4];
    const int symbolLength = Utf8::Encode(_symbol, symbol);
    InternalMakesureCapacity(Length() + 1 + symbolLength);
    // The symbol goes to the left of everything, the minus sign included: -5 with '$' gives "$
    // -5".
    WriteLeft(' ');
    WriteLeft(std::string_view(symbol, static_cast<std::size_t>(symbolLength)));
}

void NumberCharArray::SetFloat(float _number, bool _comma, int _precision, std::span<const EndFix> endFixes) {
    if (std::isinf(_number)) {
        InternalMakesureCapacity(static_cast<int>(kInfinity.size()) + 1);
        startIndex = static_cast<int>(array.size());
        WriteLeft(kInfinity);
        if (_number < 0) WriteLeft('-');
        return;
    }
    // A negative precision is outside the formatter's range; it writes as 0.
    const int p = std::clamp(_precision, 0, kMaxPrecision);
    InternalMakesureCapacity(p + kFloatRoom);
    startIndex = static_cast<int>(array.size());
    float b = std::fabs(_number);
    int f = p;

    if (!endFixes.empty()) {
        // Looks for the first power above b and applies the row before it. The last row thus
        // serves only as an upper bound, and its own suffix is never written. The suffix goes in
        // first because it stands rightmost.
        for (std::size_t i = 1; i < endFixes.size(); ++i) {
            if (endFixes[i].power > b) {
                const EndFix& row = endFixes[i - 1];
                b = b / row.power;
                if (row.add > 0 && !row.fix.empty()) WriteLeft(row.fix);
                break;
            }
        }
    } else if (b > kLargestWithoutGroups) {
        int k = 0;
        // Scales b down to at most 1e7 and counts the tens in k. The up to two steps that do not
        // fill a group of three are then undone, so b ends at no more than 1e9 and fits an int.
        // For 5e10, k is 4, one step is undone, and 50,000,000 is followed by one "000" group:
        // "50,000,000,000".
        while (b > kLargestWithoutGroups) {
            b = b / 10.0f;
            ++k;
        }
        const int r = k % 3;
        if (r > 0) {
            for (int i = 0; i < r; ++i) b = b * 10.0f;
            k -= r;
        }
        if (k > 0) {
            if (_precision >= 1) {
                // With whole groups split off, the decimals are written as zeros, and f = 0 keeps
                // the fraction step below from adding a second set.
                for (int i = 0; i < p; ++i) WriteLeft('0');
                WriteLeft('.');
                f = 0;
            }
            for (int group = 0; group < k / 3; ++group) {
                WriteLeft("000");
                if (_comma) WriteLeft(',');
            }
        }
    }

    // Added before the split into integer and fraction, so that rounding can carry into the
    // integer part. NaN passes every test above as false and ends up as "0".
    b = b + k_Power[f];
    const int n = TruncateToInt(b);
    if (f >= 1) {
        float x = b - static_cast<float>(n);
        int digits[kMaxPrecision];
        for (int i = 0; i < f; ++i) {
            x = x * 10.0f;
            digits[i] = DigitOf(x);
            x = x - static_cast<float>(digits[i]);
        }
        int kept = f;
        while (kept > 0 && digits[kept - 1] == 0) --kept;
        if (kept > 0) {
            // Trailing zeros were cut from kept, so digits 5 and 0 give ".5", and a fraction of
            // zeros writes no point at all.
            for (int i = kept - 1; i >= 0; --i) WriteLeft(static_cast<char>('0' + digits[i]));
            WriteLeft('.');
        }
    }
    InternalSet(n, _comma, Length());
    // b is a magnitude, so InternalSet never writes a sign itself and it has to be added here.
    if (_number < 0) WriteLeft('-');
}

// Unlike SetFloat it keeps trailing zeros, so the fraction has a fixed width: digits 5 and 0 give
// ".50". It has no word for infinity either; an integer part beyond the int range is held at
// 2147483647.
void NumberCharArray::SetPercentage(float _number, bool _comma, int _precision) {
    const int p = std::clamp(_precision, 0, kMaxPrecision);
    InternalMakesureCapacity(p + kPercentageRoom);
    startIndex = static_cast<int>(array.size());
    WriteLeft('%');
    // Written after the '%', so it lands between the number and the sign, as in "50 %".
    WriteLeft(' ');
    const float v = _number * 100.0f;
    const float b = std::fabs(v) + k_Power[p];
    const int n = TruncateToInt(b);
    if (_precision >= 1) {
        float x = b - static_cast<float>(n);
        int digits[kMaxPrecision];
        for (int i = 0; i < p; ++i) {
            x = x * 10.0f;
            digits[i] = DigitOf(x);
            x = x - static_cast<float>(digits[i]);
        }
        for (int i = p - 1; i >= 0; --i) WriteLeft(static_cast<char>('0' + digits[i]));
        WriteLeft('.');
    }
    InternalSet(n, _comma, Length());
    if (v < 0) WriteLeft('-');
}

}  // namespace GameCode::Core
