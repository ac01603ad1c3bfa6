/*
 * Creates a converter lazily and keeps ownership of it; callers receive a borrowed pointer.
 */
#include "src/packages/excel_reader/ExcelAttribute.h"

namespace VorirUvazu::ExcelReader {

ICustomConverter* ExcelAttribute::Convert() {
    if (!converterType) return nullptr;
    if (converter) return converter.get();
    converter = converterType.CreateInstance();
    return converter.get();
}

}  // namespace VorirUvazu::ExcelReader
