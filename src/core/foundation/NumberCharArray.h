#pragma once
// Integers, floats and percentages written straight into a reusable character buffer, without a
// text object per number. The text is right-aligned: it ends at the buffer's last position and
// starts at StartIndex(), so a number is written from its last digit leftwards. The buffer only
// grows (doubling) when a number needs more room. One instance per caller and thread.
//
//     GameCode::Core::NumberCharArray digits(64);
//     digits.Set(1234567, true);                       // "1,234,567"
//     digits.SetFloat(1234567.0f, false, 1, GameCode::Core::NumberCharArray::globalEndFixes);  // "1.2M"
//     label.append(digits.View());
//
// Characters are UTF-8 bytes: every text is ASCII except the infinity sign, suffix texts and
// symbols, which take their UTF-8 length in the buffer.
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

namespace GameCode::Core {

namespace Detail {
// ",000" .. ",999" (a group with the separator before it) and "00" .. "99": integers are written a
// separated group or a pair of digits at a time, from the right.
inline constexpr std::array<char, 4000> kSeparatedGroups = [] {
    std::array<char, 4000> table{};
    for (int i = 0; i < 1000; ++i) {
        table[static_cast<std::size_t>(i) * 4] = ',';
        table[static_cast<std::size_t>(i) * 4 + 1] = static_cast<char>('0' + i / 100);
        table[static_cast<std::size_t>(i) * 4 + 2] = static_cast<char>('0' + i / 10 % 10);
        table[static_cast<std::size_t>(i) * 4 + 3] = static_cast<char>('0' + i % 10);
    }
    return table;
}();
inline constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> table{};
    for (int i = 0; i < 100; ++i) {
        table[static_cast<std::size_t>(i) * 2] = static_cast<char>('0' + i / 10);
        table[static_cast<std::size_t>(i) * 2 + 1] = static_cast<char>('0' + i % 10);
    }
    return table;
}();
}  // namespace Detail

class NumberCharArray {
public:
    /// One row of a suffix table: values from power on are divided by it and carry fix.
    struct EndFix {
        float power;
        std::string_view fix;
        /// The decimal exponent of power.
        int add;
        constexpr EndFix(float power_, std::string_view fix_, int add_) : power(power_), fix(fix_), add(add_) {}
    };

    static constexpr std::string_view kInfinity = "\xE2\x88\x9E";  // U+221E
    /// The most fractional digits a setter writes; larger precisions behave as this.
    static constexpr int kMaxPrecision = 8;

    /// K, M, B, T, P, E, Z, Y, O, N, D, U by powers of a thousand; the last row only bounds the
    /// one before it.
    static const std::array<EndFix, 14> globalEndFixes;

    /// A buffer of _numberCount characters (at least 1); until the first write the text is the
    /// single '\0' at the last position.
    explicit NumberCharArray(int _numberCount);

    /// The whole buffer; the text is its part from StartIndex() on.
    std::span<const char> Array() const { return array; }
    int StartIndex() const { return startIndex; }
    int Length() const { return static_cast<int>(array.size()) - startIndex; }
    /// The current text.
    std::string_view View() const {
        return {array.data() + startIndex, static_cast<std::size_t>(Length())};
    }

    /// The integer, with "," between groups of three digits when _comma.
    void Set(std::int32_t _number, bool _comma) { InternalSet(_number, _comma, 0); }
    /// The symbol, a blank, then the integer (for example "$ 1,234").
    void Set(std::int32_t _number, bool _comma, char32_t _symbol);
    /// The float with up to _precision (at most 8) fractional digits, trailing zero digits
    /// dropped. With a suffix table, large values are scaled and carry the suffix; without one,
    /// values above 10,000,000 show their leading digits followed by zero groups.
    void SetFloat(float _number, bool _comma, int _precision, std::span<const EndFix> endFixes = {});
    /// The number × 100 with exactly _precision (at most 8) fractional digits, then " %".
    void SetPercentage(float _number, bool _comma, int _precision);

private:
    void InternalMakesureCapacity(int _capacity) {
        if (static_cast<int>(array.size()) < _capacity) Grow(_capacity);
    }
    void Grow(int _capacity);
    /// Writes the integer to the left of the last _alreadyWroteCount characters, which stay.
    void InternalSet(std::int32_t _number, bool _comma, int _alreadyWroteCount);
    void WriteLeft(char c) {
        if (startIndex == 0) Grow(static_cast<int>(array.size()) + 1);
        array[static_cast<std::size_t>(--startIndex)] = c;
    }
    void WriteLeft(std::string_view text);

    /// Integers need room for 10 digits, 3 separators and a sign.
    static constexpr int kIntegerRoom = 14;
    /// Entry i is the bias 0.5 × 10^-i added before truncating to i fractional digits.
    static constexpr float k_Power[10] = {0.5f,   0.05f,   0.005f,   0.0005f,   0.00005f,
                                          5e-6f,  5e-7f,   5e-8f,    5e-9f,     5e-10f};

    std::vector<char> array;
    int startIndex;
};

inline constexpr std::array<NumberCharArray::EndFix, 14> NumberCharArray::globalEndFixes{{
    {1.0f, "", 0},
    {1e3f, "K", 3},
    {1e6f, "M", 6},
    {1e9f, "B", 9},
    {1e12f, "T", 12},
    {1e15f, "P", 15},
    {1e18f, "E", 18},
    {1e21f, "Z", 21},
    {1e24f, "Y", 24},
    {1e27f, "O", 27},
    {1e30f, "N", 30},
    {1e33f, "D", 33},
    {1e36f, "U", 36},
    {std::numeric_limits<float>::infinity(), NumberCharArray::kInfinity, 0},
}};

inline void NumberCharArray::InternalSet(std::int32_t _number, bool _comma, int _alreadyWroteCount) {
    InternalMakesureCapacity(_alreadyWroteCount + kIntegerRoom);
    char* const end = array.data() + (array.size() - static_cast<std::size_t>(_alreadyWroteCount));
    char* at = end;  // one past the next character written
    // The magnitude as unsigned, so that the most negative value prints in full.
    std::uint32_t magnitude = _number < 0 ? 0u - static_cast<std::uint32_t>(_number) : static_cast<std::uint32_t>(_number);
    if (_comma) {
        // A "," before the 4th, 7th and 10th digit from the right.
        while (magnitude >= 1000) {
            const std::uint32_t group = magnitude % 1000;
            magnitude /= 1000;
            at -= 4;
            std::memcpy(at, Detail::kSeparatedGroups.data() + group * 4, 4);
        }
        if (magnitude >= 100) {
            at -= 3;
            std::memcpy(at, Detail::kSeparatedGroups.data() + magnitude * 4 + 1, 3);
            magnitude = 0;
        }
    } else {
        while (magnitude >= 100) {
            const std::uint32_t pair = magnitude % 100;
            magnitude /= 100;
            at -= 2;
            std::memcpy(at, Detail::kDigitPairs.data() + pair * 2, 2);
        }
    }
    // One or two leading digits remain (none after a full leading group of three).
    if (magnitude >= 10) {
        at -= 2;
        std::memcpy(at, Detail::kDigitPairs.data() + magnitude * 2, 2);
    } else if (magnitude > 0 || at == end) {
        *--at = static_cast<char>('0' + magnitude);
    }
    if (_number < 0) *--at = '-';
    startIndex = static_cast<int>(at - array.data());
}

}  // namespace GameCode::Core
