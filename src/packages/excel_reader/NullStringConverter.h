#pragma once
// Cell text to a text member where the words null, Null and NULL (and an empty cell) mean no text.
//
//     NullStringConverter converter;
//     converter.Convert(nullptr, "NULL");   // empty std::any
//     converter.Convert(nullptr, "nULL");   // std::string("nULL")
#include "src/packages/excel_reader/ICustomConverter.h"

namespace VorirUvazu::ExcelReader {

class NullStringConverter final : public ICustomConverter {
public:
    /// No value for no text, "" and exactly "null", "Null" or "NULL"; otherwise the text as a
    /// std::string.
    std::any Convert(void* _target, std::optional<std::string_view> _string) override;
};

}  // namespace VorirUvazu::ExcelReader
