/*
 * Builds a readable class name from runtime type information, falling back to the raw name when
 * demangling fails.
 */
#include "src/packages/singleton/VeltoSingleton.h"

#include <cstdlib>
#include <memory>

namespace VorirUvazu::Singleton::detail {

std::string SimpleTypeName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates with malloc, so the buffer is released with free.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                          &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Drop template arguments, then namespaces: "A::B::Service<int>" becomes "Service".
    if (const auto angle = name.find('<'); angle != std::string::npos) name.erase(angle);
    // Cutting the arguments first matters: "A::Box<B::C>" gives "Box", where the reverse order
    // would leave "C>".
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

}  // namespace VorirUvazu::Singleton::detail
