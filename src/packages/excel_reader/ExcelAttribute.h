#pragma once
// Marks a member of a data record with an order number and the converter class for its cells.
// The converter object is made on first use and kept.
//
//     using namespace VorirUvazu::ExcelReader;
//     ExcelAttribute column(3, ConverterType::Of<LowerCaseStringConverter>());
//     std::any value = column.Convert()->Convert(&record, "ABC");   // "abc"
#include <memory>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "src/packages/excel_reader/ICustomConverter.h"

namespace VorirUvazu::ExcelReader {

/// A class named as a member's converter, made with its parameterless constructor on demand. A
/// default ConverterType names no class.
class ConverterType {
public:
    ConverterType() = default;
    template <typename T>
        requires std::is_default_constructible_v<T>
    static ConverterType Of() {
        return ConverterType(&typeid(T), [] { return Make<T>(); });
    }

    explicit operator bool() const { return type_ != nullptr; }
    bool operator==(const ConverterType& other) const { return type_ == other.type_ || (type_ && other.type_ && *type_ == *other.type_); }
    /// A new object of the class as a converter, or null when the class is no converter.
    std::unique_ptr<ICustomConverter> CreateInstance() const { return create_ ? create_() : nullptr; }

private:
    using Create = std::unique_ptr<ICustomConverter> (*)();
    ConverterType(const std::type_info* type, Create create) : type_(type), create_(create) {}
    template <typename T>
    static std::unique_ptr<ICustomConverter> Make() {
        if constexpr (std::is_base_of_v<ICustomConverter, T>) {
            return std::make_unique<T>();
        } else {
            [[maybe_unused]] T made{};
            return nullptr;
        }
    }

    const std::type_info* type_ = nullptr;
    Create create_ = nullptr;
};

class ExcelAttribute {
public:
    ExcelAttribute() = default;
    explicit ExcelAttribute(ConverterType _type) : converterType(_type) {}
    explicit ExcelAttribute(int _order) : order(_order) {}
    ExcelAttribute(int _order, ConverterType _type) : order(_order), converterType(_type) {}
    /// Copies the order and the converter class; the copy makes its own converter.
    ExcelAttribute(const ExcelAttribute& other) : order(other.order), converterType(other.converterType) {}
    ExcelAttribute& operator=(const ExcelAttribute& other) {
        if (this != &other) {
            order = other.order;
            converterType = other.converterType;
            converter.reset();
        }
        return *this;
    }

    /// The member's converter, made on first use; null without a converter class or when the
    /// class is no converter (then the next call tries again).
    ICustomConverter* Convert();

    /// Order number of the member; -1 when none is given.
    int order = -1;
    /// The converter class for the member's cells; none when the text needs no conversion.
    ConverterType converterType;

private:
    std::unique_ptr<ICustomConverter> converter;
};

}  // namespace VorirUvazu::ExcelReader
