// Test copies of "GameCode.Bootstrap.Hot" that lack the entry type (VARIANT_NO_TYPE) or its
// "MarkServerReady" method (VARIANT_NO_METHOD).
#include <iterator>

#include "engine/codeloader/ModuleDescriptor.h"
#include "engine/codeloader/TaskMethodSignature.h"

namespace {

Engine::Task<> Succeed() { co_return; }

constexpr VeltoModuleMethod kMethods[] = {
    Engine::StaticMethod<&Succeed>("WarmUpSingletons"),
    Engine::StaticMethod<&Succeed>("WarmUpServerConnection"),
#if !defined(VARIANT_NO_METHOD)
    Engine::StaticMethod<&Succeed>("MarkServerReady"),
#endif
};

#if defined(VARIANT_NO_TYPE)
constexpr const char* kTypeName = "GameCode.Bootstrap.BootstrapHotScriptAccessOld";
#else
constexpr const char* kTypeName = "GameCode.Bootstrap.BootstrapHotScriptAccess";
#endif
constexpr VeltoModuleType kTypes[] = {{kTypeName, kMethods, std::size(kMethods)}};

}  // namespace

const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, "GameCode.Bootstrap.Hot", kTypes,
                                                       std::size(kTypes)};
