#pragma once
// A service used by the test executable and by a module library loaded at run time, to show that
// both see the one instance of the process.
#include "src/packages/singleton/VeltoSingleton.h"

namespace VorirUvazu::Singleton::Testing {

class SharedService : public VeltoSingleton<SharedService> {
protected:
    void InitSyncInEditor() override {}
    Engine::Task<void> InitAsync() override { co_return; }
    void ReleaseMemory(bool) override {}
};

}  // namespace VorirUvazu::Singleton::Testing
