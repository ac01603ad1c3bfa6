/*
 * Formats numbers from their last character leftwards into a buffer whose text ends at the final
 * position. The float and percentage setters reserve room, move startIndex to the end of the
 * buffer, and write the suffix and fraction. InternalSet then puts the whole part in front of the
 * Length() characters already there, and the sign goes last. Growing keeps the written text at the
 * right end, so a setter may reserve more room halfway through.
 */
#include "src/core/foundation/NumberCharArray.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "src/core/foundation/Utf8.h"
#include "src/core/foundation/VeltoArgumentErrors.h"

namespace GameCode::Core {
namespace {

constexpr int kFloatRoom = 120;
constexpr int kPercentageRoom = 17;
constexpr float kLargestWithoutGroups = 1e7f;

// Truncation toward zero; a value that is not a number gives 0 and values beyond the int range
// saturate instead of being undefined.
int TruncateToInt(float value) {
    if (std::isnan(value)) return 0;
    // 2147483648.0f is 2^31, which float holds exactly; the largest int would round up to it, so
    // >= catches the first value the cast cannot take.
    if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// One fractional digit from x in [0, 10); anything else (not a number) gives 0.
int DigitOf(float x) { return std::clamp(TruncateToInt(x), 0, 9); }

// The first count digits of the fraction x, most significant first, each taken off as it is read.
void FractionDigits(float x, int count, int* digits) {
    for (int i = 0; i < count; ++i) {
        x = x * 10.0f;
        digits[i] = DigitOf(x);
        // Leaves the remainder for the next digit: 0.25 gives 2.5, digit 2, then 0.5 gives digit
        // 5.
        x = x - static_cast<float>(digits[i]);
    }
}

}  // namespace

NumberCharArray::NumberCharArray(int _numberCount) {
    if (_numberCount < 1) throw ArgumentOutOfRangeError("_numberCount");
    array.assign(static_cast<std::size_t>(_numberCount), '\0');
    startIndex = _numberCount - 1;
}

void NumberCharArray::Grow(int _capacity) {
    const int length = static_cast<int>(array.size());
    const int grownLength = std::max(2 * length, _capacity);
    std::vector<char> grown(static_cast<std::size_t>(grownLength), '\0');
    // Old contents go to the right end and startIndex moves by the same amount, so Length() is
    // unchanged: size 16 with start 10 becomes size 32 with start 26.
    std::copy(array.begin(), array.end(), grown.end() - length);
    array.swap(grown);
    startIndex += grownLength - length;
}

void NumberCharArray::WriteLeft(std::string_view text) {
    if (text.size() == 1) {  // suffix letters: no call to copy one character
        WriteLeft(text[0]);
        return;
    }
    const int size = static_cast<int>(text.size());
    // Growing replaces the storage, so text must not point into this buffer.
    if (startIndex < size) InternalMakesureCapacity(static_cast<int>(array.size()) + size);
    startIndex -= size;
    std::memcpy(array.data() + startIndex, text.data(), text.size());
}

void NumberCharArray::Set(std::int32_t _number, bool _comma, char32_t _symbol) {
    InternalSet(_number, _comma, 0);
    char symbol[4];
    const int symbolLength = Utf8::Encode(_symbol, symbol);
    InternalMakesureCapacity(Length() + 1 + symbolLength);
    WriteLeft(' ');
    WriteLeft(std::string_view(symbol, static_cast<std::size_t>(symbolLength)));
}

void NumberCharArray::SetFloat(float _number, bool _comma, int _precision, std::span<const EndFix> endFixes) {
    // Must come before the scaling loop below, which would never end for infinity.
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
        for (std::size_t i = 1; i < endFixes.size(); ++i) {
            // Rows must ascend by power: the first one above b selects the row before it, so
            // 1234567 stops at 1e9 and is divided by 1e6.
            if (endFixes[i].power > b) {
                const EndFix& row = endFixes[i - 1];
                b = b / row.power;
                if (row.add > 0 && !row.fix.empty()) WriteLeft(row.fix);
                break;
            }
        }
    } else if (b > kLargestWithoutGroups) {
        int k = 0;
        while (b > kLargestWithoutGroups) {
            b = b / 10.0f;
            ++k;
        }
        // Multiplies back until k is a multiple of three, so the zeros form whole groups. 5e10 is
        // divided four times, then multiplied once to about 5e7, leaving k = 3 and one "000". b
        // stays near 1e9 at most, which fits an int.
        const int r = k % 3;
        if (r > 0) {
            for (int i = 0; i < r; ++i) b = b * 10.0f;
            k -= r;
        }
        if (k > 0) {
            if (_precision >= 1) {
                for (int i = 0; i < p; ++i) WriteLeft('0');
                WriteLeft('.');
                // The fraction is already written as zeros, so the digit block is skipped and b
                // rounds to a whole number.
                f = 0;
            }
            for (int group = 0; group < k / 3; ++group) {
                WriteLeft("000");
                if (_comma) WriteLeft(',');
            }
        }
    }

    // Added before the split so that a carry reaches the whole part: 9.96 with one digit becomes
    // 10.01 and prints "10".
    b = b + k_Power[f];
    const int n = TruncateToInt(b);
    if (f >= 1) {
        int digits[kMaxPrecision];
        FractionDigits(b - static_cast<float>(n), f, digits);
        int kept = f;
        while (kept > 0 && digits[kept - 1] == 0) --kept;
        if (kept > 0) {
            for (int i = kept - 1; i >= 0; --i) WriteLeft(static_cast<char>('0' + digits[i]));
            WriteLeft('.');
        }
    }
    InternalSet(n, _comma, Length());
    if (_number < 0) WriteLeft('-');
}

void NumberCharArray::SetPercentage(float _number, bool _comma, int _precision) {
    const int p = std::clamp(_precision, 0, kMaxPrecision);
    InternalMakesureCapacity(p + kPercentageRoom);
    startIndex = static_cast<int>(array.size());
    WriteLeft('%');
    WriteLeft(' ');
    const float v = _number * 100.0f;
    // 0.1234 with one digit becomes 12.39 and prints "12.3 %"; zero digits are kept here, so 0.5
    // prints "50.0 %".
    const float b = std::fabs(v) + k_Power[p];
    const int n = TruncateToInt(b);
    if (_precision >= 1) {
        int digits[kMaxPrecision];
        FractionDigits(b - static_cast<float>(n), p, digits);
        for (int i = p - 1; i >= 0; --i) WriteLeft(static_cast<char>('0' + digits[i]));
        WriteLeft('.');
    }
    InternalSet(n, _comma, Length());
    if (v < 0) WriteLeft('-');
}

}  // namespace GameCode::Core
