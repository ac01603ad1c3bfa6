// Stands for a downloaded module: loaded with dlopen at run time, it warms up and looks up a
// service type that the executable uses too.
#include "tests/src/packages/singleton/SharedService.h"

using VorirUvazu::Singleton::Testing::SharedService;

extern "C" void ModuleWarmupSharedService() { SharedService::Warmup().Forget(); }

extern "C" void* ModuleFindSharedService() {
    SharedService* found = nullptr;
    SharedService::TryGetSingleton(found);
    return found;
}
