#pragma once
// Cell text to lower case by the culture-invariant rules (simple Unicode case mapping, one
// character to one, U+0130 kept as it is).
//
//     LowerCaseStringConverter converter;
//     std::any_cast<std::string>(converter.Convert(nullptr, "ÄBC"));   // "äbc"
#include <string>
#include <string_view>

#include "src/packages/excel_reader/ICustomConverter.h"

namespace VorirUvazu::ExcelReader {

class LowerCaseStringConverter final : public ICustomConverter {
public:
    /// The text in lower case as a std::string; no text throws std::invalid_argument.
    std::any Convert(void* _target, std::optional<std::string_view> _string) override;

    /// The invariant lower case of UTF-8 text; bytes that are not valid UTF-8 stay as they are.
    static std::string ToLowerInvariant(std::string_view text);
};

}  // namespace VorirUvazu::ExcelReader
