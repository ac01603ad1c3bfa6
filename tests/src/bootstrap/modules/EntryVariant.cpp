// Test copies of "GameCode.Bootstrap.Hot" that lack the entry type (VARIANT_NO_TYPE) or its
// "MarkServerReady" method (VARIANT_NO_METHOD), or whose "WarmUpSingletons" waits until the test's
// gate opens (VARIANT_GATED), so a test can hold the start-up at that step while it steps frames.
#include <iterator>

#include "engine/codeloader/ModuleDescriptor.h"
#include "engine/codeloader/TaskMethodSignature.h"
#if defined(VARIANT_GATED)
#include "engine/tasks/TaskWaits.h"

extern "C" bool VeltoTestEntryGateOpen();
#endif

namespace {

Engine::Task<> Succeed() { co_return; }

#if defined(VARIANT_GATED)
Engine::Task<> WaitForTheGate() { co_await Engine::WaitUntil([] { return VeltoTestEntryGateOpen(); }); }
#else
Engine::Task<> WaitForTheGate() { co_return; }
#endif

constexpr VeltoModuleMethod kMethods[] = {
    Engine::StaticMethod<&WaitForTheGate>("WarmUpSingletons"),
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
