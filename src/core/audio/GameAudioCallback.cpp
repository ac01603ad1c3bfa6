/*
 * Builds the trace text of a callback and readable type names for it.
 */
#include "src/core/audio/GameAudioCallback.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace GameCode::Core {

std::string GameAudioCallback::Describe(const std::optional<GameAudioCallback>& callback) {
    if (!callback) return "null";
    return (callback->target == nullptr ? std::string("static") : callback->targetTypeName) + "." +
           callback->methodName;
}

std::string GameAudioCallback::FullTypeName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, so std::free must release it.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    // If demangling fails, the raw type name is used, so the result is still usable.
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace GameCode::Core
