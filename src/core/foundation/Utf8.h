#pragma once
// UTF-8 helpers of the core's text code: encoding one code point, and counting and walking
// UTF-16 code units (the unit in which the game's texts count characters) over UTF-8 text.
#include <cstddef>
#include <string_view>

namespace GameCode::Core::Utf8 {

/// Writes the UTF-8 form of codePoint into out and returns its length (1 to 4). Surrogates and
/// values above U+10FFFF become U+FFFD.
inline int Encode(char32_t codePoint, char out[4]) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) codePoint = 0xFFFD;
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

/// UTF-16 code units of the character that starts with this lead byte: 2 for a four-byte
/// sequence, 0 for a continuation byte, 1 otherwise.
inline int Utf16UnitsOfLead(unsigned char lead) {
    if ((lead & 0xC0) == 0x80) return 0;
    return lead >= 0xF0 ? 2 : 1;
}

/// The length of text in UTF-16 code units.
inline int Utf16Length(std::string_view text) {
    int units = 0;
    for (const char c : text) units += Utf16UnitsOfLead(static_cast<unsigned char>(c));
    return units;
}

}  // namespace GameCode::Core::Utf8
