// Test modules "Test.Alpha" and "Test.Base" (MODULE_NAME): one type with a method that answers and one that throws.
#include <iterator>
#include <stdexcept>

#include "engine/codeloader/ModuleDescriptor.h"
#include "tests/engine/codeloader/TestSignatures.h"

extern "C" int TestAlphaValue() { return 42; }

namespace {

int Answer() { return TestAlphaValue(); }
int Fail() { throw std::runtime_error("alpha failed"); }

constexpr VeltoModuleMethod kMethods[] = {
    Engine::StaticMethod<&Answer>("Answer"),
    Engine::StaticMethod<&Fail>("Fail"),
};
constexpr VeltoModuleType kTypes[] = {{"Test.Alpha.Access", kMethods, std::size(kMethods)}};

}  // namespace

const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, MODULE_NAME, kTypes,
                                                       std::size(kTypes)};
