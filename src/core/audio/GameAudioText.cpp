#include "src/core/audio/GameAudioText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace GameCode::Core::GameAudioText {
namespace {

// A float's text keeps 7 significant digits before any rounding to a format's decimals.
constexpr int kFloatDigits = 7;
constexpr int kDecimals = 3;

// Adds one to a string of decimal digits ("" counts as 0).
void Increment(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::string_view Bool(bool value) { return value ? "True" : "False"; }

// The 7 significant digits are rounded half away from zero at the third decimal, as they read:
// 0.0625 prints 0.063 and 2.0005 prints 2.001, although neither is exact in binary.
std::string Volume(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char text[32];
    std::snprintf(text, sizeof text, "%.*e", kFloatDigits - 1, std::fabs(static_cast<double>(value)));
    std::string significant = std::string(1, text[0]) + std::string(text + 2, kFloatDigits - 1);
    const int exponent = std::atoi(text + kFloatDigits + 2);
    // Digits of |value| × 1000 before the point, then whether the next one rounds them up.
    const int keep = exponent + 1 + kDecimals;
    std::string thousandths;
    bool roundUp = false;
    if (keep >= 0) {
        thousandths = keep <= kFloatDigits ? significant.substr(0, keep) : significant + std::string(keep - kFloatDigits, '0');
        roundUp = keep < kFloatDigits && significant[keep] >= '5';
    }
    if (roundUp) Increment(thousandths);
    if (thousandths.size() < kDecimals + 1) thousandths.insert(0, kDecimals + 1 - thousandths.size(), '0');
    std::string whole = thousandths.substr(0, thousandths.size() - kDecimals);
    std::string fraction = thousandths.substr(thousandths.size() - kDecimals);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal + string at -O3.
    std::string out;
    if (value < 0 && (whole != "0" || !fraction.empty())) out.push_back('-');
    out += whole;
    if (!fraction.empty()) {
        out.push_back('.');
        out += fraction;
    }
    return out;
}

}  // namespace GameCode::Core::GameAudioText
