// Test modules whose descriptor the loader must refuse; one source, one fault per build flag.
#include <iterator>

#include "engine/codeloader/ModuleDescriptor.h"
#include "tests/engine/codeloader/TestSignatures.h"

namespace {

// Never called by the loader tests, since they expect each of these modules to be refused.
int Answer() { return 1; }

#if defined(BROKEN_REPEATED_METHOD)
// Two entries with one name would make a lookup by name ambiguous.
constexpr VeltoModuleMethod kMethods[] = {
    Engine::StaticMethod<&Answer>("Answer"),
    Engine::StaticMethod<&Answer>("Answer"),
};
#else
constexpr VeltoModuleMethod kMethods[] = {Engine::StaticMethod<&Answer>("Answer")};
#endif
// Without a build flag no descriptor refers to this table, which would otherwise bring an unused
// warning.
[[maybe_unused]] constexpr VeltoModuleType kTypes[] = {{"Test.Broken.Access", kMethods, std::size(kMethods)}};

}  // namespace

#if defined(BROKEN_OLD_ABI)
// One below the current version: with version 1 the module claims ABI 0, which the expected error
// text names.
const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion - 1, BROKEN_NAME, kTypes,
                                                       std::size(kTypes)};
#elif defined(BROKEN_REPEATED_METHOD)
const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, BROKEN_NAME, kTypes,
                                                       std::size(kTypes)};
#else
// No descriptor at all.
extern "C" int TestBrokenAnswer() { return Answer(); }
#endif
