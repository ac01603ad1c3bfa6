#pragma once
// The start-up's downloaded-code steps (GameBootstrap holds one through a shared pointer):
// registers the metadata images, loads the seven modules in CodeLoadOrder, each off the main
// thread and only when its code matches the SHA-256 the signed catalogue lists for it, and calls
// the entry type's static methods. Loaded modules stay in hotCodes for the whole process.
//
//     auto hotCode = std::make_shared<GameBootstrapHotCode>();
//     hotCode->hotDllReference = "hotdll";
//     hotCode->metaDllReference = "metadll";
//     Engine::Task<> loading = hotCode->HotCompileCode();   // poll until no longer pending
//     co_await hotCode->WarmUpSingletons();                  // fails when the entry is missing
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/codeloader/CodeModule.h"
#include "engine/tasks/Task.h"

namespace GameCode::Bootstrap {

class GameBootstrapHotCode : public std::enable_shared_from_this<GameBootstrapHotCode> {
public:
    using AsyncAwaitableDelegate = std::function<Engine::Task<>()>;

    static constexpr std::string_view kEntryModule = "GameCode.Bootstrap.Hot";
    static constexpr std::string_view kEntryType = "GameCode.Bootstrap.BootstrapHotScriptAccess";
    /// An asset whose name holds this is a module's symbol image; any other is its code.
    static constexpr std::string_view kSymbolMark = ".pdb";
    static constexpr std::string_view kCompileLinePrefix = "Compile Code Dll:";

    /// Asset label of the modules' code and symbol assets.
    std::string hotDllReference;
    /// Asset label of the metadata assets.
    std::string metaDllReference;
    /// Module name -> loaded module; written only by LoadCode.
    std::map<std::string, std::shared_ptr<const Engine::CodeModule>> hotCodes;

    // Each operation keeps this object alive until it ends; call them on a shared instance.
    /// Registers every metadata image (result codes are only logged), then awaits LoadCode.
    Engine::Task<> HotCompileCode();
    /// Fails at the first module that is missing an asset or is refused; the ones before stay.
    Engine::Task<> LoadCode();
    Engine::Task<> WarmUpSingletons();
    Engine::Task<> WarmUpServerConnection();
    Engine::Task<> MarkServerReady();

private:
    Engine::Task<> CallEntry(std::string methodName);
};

}  // namespace GameCode::Bootstrap
