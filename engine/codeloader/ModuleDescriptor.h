#pragma once
// The one C symbol a downloaded module exports: its name, the loader ABI it was built for, its
// types and their public static methods (no parameters). Each method is reached through a thunk
// that constructs the method's result in storage the caller provides, so no function pointer is
// ever called through a type it does not have.
//
//     Engine::Task<void> WarmUp();
//     constexpr VeltoModuleMethod kMethods[] = {Engine::StaticMethod<&WarmUp>("WarmUp")};
//     constexpr VeltoModuleType kTypes[] = {{"Game.Access", kMethods, std::size(kMethods)}};
//     const VeltoModuleDescriptor velto_module_descriptor = {
//         kVeltoModuleAbiVersion, "GameCode.Data", kTypes, std::size(kTypes)};
#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/codeloader/MethodSignature.h"

extern "C" {

/// Raised whenever the descriptor layout or the system's exported types change incompatibly.
inline constexpr std::uint32_t kVeltoModuleAbiVersion = 1;

struct VeltoModuleMethod {
    const char* name;
    /// Engine::MethodSignature<Fn>::kName of the method's type.
    const char* signature;
    /// Calls the method and constructs its result in `result` (untouched for void methods).
    void (*invoke)(void* result);
};

struct VeltoModuleType {
    const char* fullName;
    const VeltoModuleMethod* methods;
    std::uint32_t methodCount;
};

struct VeltoModuleDescriptor {
    std::uint32_t abiVersion;
    const char* moduleName;
    const VeltoModuleType* types;
    std::uint32_t typeCount;
};

/// Defined by each module; the loader finds it by this name.
extern const VeltoModuleDescriptor velto_module_descriptor;
}

namespace Engine {

inline constexpr const char* kModuleDescriptorSymbol = "velto_module_descriptor";

template <auto Method>
void InvokeStaticMethod(void* result) {
    using Result = decltype(Method());
    if constexpr (std::is_void_v<Result>) {
        Method();
    } else {
        ::new (result) Result(Method());
    }
}

/// A descriptor entry for a static method without parameters.
template <auto Method>
constexpr VeltoModuleMethod StaticMethod(const char* name) {
    using Result = decltype(Method());
    return {name, MethodSignature<Result()>::kName, &InvokeStaticMethod<Method>};
}

}  // namespace Engine
