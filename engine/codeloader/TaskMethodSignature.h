#pragma once
// The method type of module entry points that return a task without a value, named the same on
// both sides of the module boundary.
//
//     Engine::Task<> WarmUp();
//     constexpr VeltoModuleMethod method = Engine::StaticMethod<&WarmUp>("WarmUp");
//     auto call = type->FindMethod("WarmUp")->CreateDelegate<Engine::Task<>()>();
#include "engine/codeloader/MethodSignature.h"
#include "engine/tasks/Task.h"

template <>
struct Engine::MethodSignature<Engine::Task<>()> {
    static constexpr const char* kName = "Engine::Task<void>()";
};
