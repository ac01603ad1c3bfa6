#pragma once
// Integer to text for the downloaded code.
//
//     std::string label = GameCode::Core::VeltoSimpleConvert::NumberToString(-42);   // "-42"
#include <cstdint>
#include <string>

namespace GameCode::Core {

class VeltoSimpleConvert {
public:
    VeltoSimpleConvert() = delete;
    /// The plain decimal text: "-" for negatives, no separators.
    static std::string NumberToString(std::int32_t number);
};

}  // namespace GameCode::Core
