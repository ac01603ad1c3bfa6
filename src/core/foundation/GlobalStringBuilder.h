#pragma once
// Texts composed without a string builder per text: a stack of reusable builders, one per nesting
// level, so that a routine building a text may call another that builds its own. Numbers go
// through one shared NumberCharArray and are appended without intermediate text objects.
// Main thread only.
//
//     using GameCode::Core::GlobalStringBuilder;
//     GlobalStringBuilder::Clear();                     // opens a level and empties it
//     GlobalStringBuilder::BeginColor("ff0000");
//     GlobalStringBuilder::AppendBigNumber(std::uint64_t{1234567});
//     GlobalStringBuilder::EndColor();
//     std::string label = GlobalStringBuilder::ToString();   // "<color=#ff0000>1.2M</color>", closes the level
//
// Texts are UTF-8; Length, RemoveChar and Change count characters in UTF-16 code units. Every
// operation except Begin and Clear needs an open level and throws Engine::InvalidOperation without one.
#include <cstdint>
#include <string>
#include <string_view>

namespace GameCode::Core {

class NumberCharArray;

class GlobalStringBuilder {
public:
    GlobalStringBuilder() = delete;

    static constexpr std::string_view startColorText = "<color=#";
    static constexpr std::string_view endColorText = "</color>";
    static constexpr std::string_view startSizeText = "<size=";
    static constexpr std::string_view endSizeText = "</size>";
    static constexpr std::string_view kLeakText = "Global String Builder leaked... ";
    /// Opening a level above this index logs a possible leak.
    static constexpr int kLeakIndex = 3;
    static constexpr std::string_view kNewLine = "\n";

    // Levels.

    /// Opens a level (its builder keeps its earlier text until cleared).
    static void Begin();
    /// Closes the current level.
    static void End();
    /// Opens a level first when _begin, then empties the current builder.
    static void Clear(bool _begin = true);
    /// The current text; closes the level afterwards when _end.
    static std::string ToString(bool _end = true);
    /// As ToString without a copy: the view stays valid until the level's builder next changes.
    static std::string_view ToStringView(bool _end = true);
    /// Levels open now (0 when none).
    static int OpenLevels();

    // Editing the current builder.

    static int Length();
    /// Removes _count characters from the end; empties the builder when fewer are there.
    static void RemoveChar(int _count);
    /// Replaces the character at _index.
    static void Change(int _index, char32_t _char);
    static void NewLine();
    static void AppendLine(std::string_view text);
    /// Removes as many characters from the end as a line break has.
    static void RemoveEmptyLine();

    // Appending.

    static void Append(char _char);
    static void Append(char32_t _char);
    static void Append(char16_t _char) { Append(static_cast<char32_t>(_char)); }
    /// _spacing blanks, the character, _spacing blanks.
    static void Append(char _char, int _spacing);
    static void Append(char32_t _char, int _spacing);
    static void Append(char16_t _char, int _spacing) { Append(static_cast<char32_t>(_char), _spacing); }
    static void Append(std::int32_t value);
    /// Through the number buffer, with "," separators when _comma.
    static void Append(std::int32_t value, bool _comma);
    /// The prefix, a blank, then the integer as above.
    static void Append(std::int32_t value, bool _comma, char32_t _prefix);
    /// The platform's default text of the float (shortest round-trip digits).
    static void Append(float value);
    /// A percentage, a suffixed large number (from _sizeTriggerEndFixes on, with
    /// _extraPrecisionIfEndFixesTrigger more digits) or a plain float.
    static void Append(float value, bool _comma, int _precision, bool _percentage,
                       float _sizeTriggerEndFixes = 1000000.0f, int _extraPrecisionIfEndFixesTrigger = 1);
    /// A suffixed large number from _sizeTriggerEndFixes on, otherwise the full decimal ("," separators
    /// when _comma).
    static void Append(std::uint64_t value, bool _comma, std::uint32_t _sizeTriggerEndFixes = 1000000,
                       int _extraPrecisionIfEndFixesTrigger = 1);
    /// "True" or "False".
    static void Append(bool value);
    static void Append(std::int16_t value);
    static void Append(std::uint8_t value);
    static void Append(std::uint16_t value);
    static void Append(std::string_view text);
    /// A null text appends nothing.
    static void Append(const char* text) {
        if (text != nullptr) Append(std::string_view(text));
    }
    static void Append(const std::string& text) { Append(std::string_view(text)); }

    static void AppendBigNumber(std::uint64_t value);
    static void AppendBigNumber(float value);

    // Rich-text tags.

    /// "<color=#", the colour (hexadecimal, without "#"), ">".
    static void BeginColor(std::string_view _colorHex);
    static void EndColor();
    /// "<size=", the size without separators, ">".
    static void BeginSize(int _size);
    static void EndSize();

private:
    static void Append(const NumberCharArray& numbers);
};

}  // namespace GameCode::Core
