#pragma once
// Small exception types the engine and the system throw for misuse. Expected failures are values.
#include <stdexcept>

namespace Engine {

/// The call is not valid in the object's current state.
class InvalidOperation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

/// The operation is not offered by this type (for example resizing a fixed view).
class NotSupported : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

/// The operation exists in the interface but has no implementation here.
class NotImplemented : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

/// A text could not be parsed in the expected format.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A destroyed object or component was dereferenced through a handle.
class MissingReference : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace Engine
