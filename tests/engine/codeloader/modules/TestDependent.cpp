// Test module "Test.Dependent": binds to "Test.Base", so it loads only after that module.
#include <iterator>

#include "engine/codeloader/ModuleDescriptor.h"
#include "tests/engine/codeloader/TestSignatures.h"

extern "C" int TestAlphaValue();

namespace {

int Answer() { return TestAlphaValue() + 1; }

constexpr VeltoModuleMethod kMethods[] = {Engine::StaticMethod<&Answer>("Answer")};
constexpr VeltoModuleType kTypes[] = {{"Test.Dependent.Access", kMethods, std::size(kMethods)}};

}  // namespace

const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, "Test.Dependent", kTypes,
                                                       std::size(kTypes)};
