#pragma once
// Cell text to an enumeration value: a constant's exact name, or a decimal number read as the
// constant's position in ascending order of the values (as unsigned numbers). Anything else logs
// an error and gives the default value (the value 0). The enumeration lists its constants by
// specialising EnumConstants:
//
//     enum class Tier { Low = 0, High = 5, Mid = 2 };
//     template <> struct VorirUvazu::ExcelReader::EnumConstants<Tier> {
//         static constexpr std::string_view fullName = "GameCode.Tier";
//         static constexpr std::array<std::pair<std::string_view, Tier>, 3> constants{
//             {{"Low", Tier::Low}, {"High", Tier::High}, {"Mid", Tier::Mid}}};
//     };
//     Tier t = VorirUvazu::ExcelReader::EnumConverter<Tier>::Convert("1");   // Tier::Mid
#include <algorithm>
#include <any>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "src/packages/excel_reader/ICustomConverter.h"

namespace VorirUvazu::ExcelReader {

/// Names and values of an enumeration's constants (any order) and its full type name.
template <typename T>
struct EnumConstants;

namespace Detail {
/// Logs the conversion failure line for the enumeration fullName and the text.
void LogEnumConversionError(std::string_view fullName, std::string_view text);
/// A 32-bit decimal integer with optional surrounding white space and a leading sign.
std::optional<std::int32_t> ParseInt32(std::string_view text);

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
}  // namespace Detail

template <typename T>
    requires std::is_enum_v<T>
class EnumConverter : public ICustomConverter {
public:
    /// The value for the cell text (see the header comment).
    static T Convert(std::optional<std::string_view> _string) {
        const Tables& tables = GetTables();
        if (!_string || _string->empty()) return T{};
        if (const auto found = tables.cache.find(*_string); found != tables.cache.end()) return found->second;
        if (const std::optional<std::int32_t> position = Detail::ParseInt32(*_string);
            position && *position >= 0 && static_cast<std::size_t>(*position) < tables.cacheIndex.size()) {
            return tables.cacheIndex[static_cast<std::size_t>(*position)];
        }
        Detail::LogEnumConversionError(EnumConstants<T>::fullName, *_string);
        return T{};
    }

    /// Convert(_string) as a std::any holding T.
    std::any Convert(void* /*_target*/, std::optional<std::string_view> _string) override { return Convert(_string); }

private:
    struct Tables {
        std::unordered_map<std::string, T, Detail::TextHash, std::equal_to<>> cache;
        std::vector<T> cacheIndex;
    };

    // Built on the first conversion of this enumeration, once per process.
    static const Tables& GetTables() {
        static const Tables tables = [] {
            using Unsigned = std::make_unsigned_t<std::underlying_type_t<T>>;
            const auto& constants = EnumConstants<T>::constants;
            std::vector<std::pair<std::string_view, T>> listed(constants.begin(), constants.end());
            std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
                return static_cast<Unsigned>(a.second) < static_cast<Unsigned>(b.second);
            });
            Tables built;
            built.cache.reserve(listed.size());
            built.cacheIndex.reserve(listed.size());
            for (const auto& [name, value] : listed) {
                built.cache.emplace(std::string(name), value);
                built.cacheIndex.push_back(value);
            }
            return built;
        }();
        return tables;
    }
};

}  // namespace VorirUvazu::ExcelReader
