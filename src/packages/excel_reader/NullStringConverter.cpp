/*
 * Turns the empty-cell spellings into an empty std::any and passes other text on as an owned copy.
 */
#include "src/packages/excel_reader/NullStringConverter.h"

#include <string>

namespace VorirUvazu::ExcelReader {

std::any NullStringConverter::Convert(void* /*_target*/, std::optional<std::string_view> _string) {
    if (!_string || _string->empty() || *_string == "null" || *_string == "Null" || *_string == "NULL") return {};
    return std::string(*_string);
}

}  // namespace VorirUvazu::ExcelReader
