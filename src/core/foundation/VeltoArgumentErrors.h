#pragma once
// Argument failures of the core's collections and helpers. Each derives from the standard type a
// caller would catch (std::invalid_argument, std::out_of_range) and names the parameter at fault.
//
//     try { segment.At(9); }
//     catch (const GameCode::Core::ArgumentOutOfRangeError& e) { e.ParamName(); }   // "index"
#include <stdexcept>
#include <string>
#include <string_view>

namespace GameCode::Core {

/// A required argument was absent.
class ArgumentNullError : public std::invalid_argument {
public:
    explicit ArgumentNullError(std::string_view paramName)
        : std::invalid_argument("Value cannot be null. (Parameter '" + std::string(paramName) + "')"),
          paramName_(paramName) {}
    const std::string& ParamName() const { return paramName_; }

private:
    std::string paramName_;
};

/// An argument lies outside the range the operation accepts.
class ArgumentOutOfRangeError : public std::out_of_range {
public:
    explicit ArgumentOutOfRangeError(std::string_view paramName)
        : std::out_of_range(Message(paramName)), paramName_(paramName) {}
    const std::string& ParamName() const { return paramName_; }

private:
    static std::string Message(std::string_view paramName) {
        std::string text = "Specified argument was out of the range of valid values.";
        if (!paramName.empty()) text += " (Parameter '" + std::string(paramName) + "')";
        return text;
    }
    std::string paramName_;
};

/// An index fell outside the bounds of the array itself.
class IndexOutOfRangeError : public std::out_of_range {
public:
    IndexOutOfRangeError() : std::out_of_range("Index was outside the bounds of the array.") {}
};

/// A dictionary was read with a key it does not hold.
class KeyNotFoundError : public std::out_of_range {
public:
    KeyNotFoundError() : std::out_of_range("The given key was not present in the dictionary.") {}
};

}  // namespace GameCode::Core
