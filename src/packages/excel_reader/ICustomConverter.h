#pragma once
// Turns the text of a data-table cell into a member value. The converters of a member are named by
// ExcelAttribute and made once per attribute.
//
//     class PercentConverter : public VorirUvazu::ExcelReader::ICustomConverter {
//     public:
//         std::any Convert(void* _target, std::optional<std::string_view> _string) override;
//     };
#include <any>
#include <optional>
#include <string_view>

namespace VorirUvazu::ExcelReader {

class ICustomConverter {
public:
    virtual ~ICustomConverter() = default;
    /// The converted value of the cell text (std::nullopt: no text); an empty std::any is no value.
    /// _target is the record the caller passes along.
    virtual std::any Convert(void* _target, std::optional<std::string_view> _string) = 0;
};

}  // namespace VorirUvazu::ExcelReader
