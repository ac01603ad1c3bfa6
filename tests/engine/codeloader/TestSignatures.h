#pragma once
// Method types the loader's test modules export, shared by the modules and the tests.
//
//     const VeltoModuleMethod method = Engine::StaticMethod<&Answer>("Answer");   // int Answer()
#include "engine/codeloader/MethodSignature.h"

template <>
struct Engine::MethodSignature<int()> {
    static constexpr const char* kName = "int()";
};

template <>
struct Engine::MethodSignature<long()> {
    static constexpr const char* kName = "long()";
};
