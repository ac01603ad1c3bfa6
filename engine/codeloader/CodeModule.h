#pragma once
// A downloaded module loaded into the process: its types and static methods, its verified code
// digest, and its symbol bytes kept in sealed memory for debuggers. A module's code stays loaded
// (and its memory file open) for the rest of the process, since objects it made, and their
// vtables, may outlive any holder.
//
//     std::shared_ptr<const Engine::CodeModule> module;
//     if (!Engine::CodeLoader::TryLoad(name, code, symbols, sha256, module, error)) fail(error);
//     const Engine::ModuleType* type = module->FindType("GameCode.Bootstrap.BootstrapHotScriptAccess");
//     // gdb: add-symbol-file /proc/<pid>/fd/<n> with the number from module->SymbolPath()
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codeloader/ModuleType.h"

namespace Engine {

class CodeModule {
public:
    CodeModule(const CodeModule&) = delete;
    CodeModule& operator=(const CodeModule&) = delete;
    ~CodeModule();

    const std::string& Name() const { return name_; }
    /// Lower-case hex SHA-256 of the code bytes, as checked before loading.
    const std::string& CodeSha256() const { return codeSha256_; }
    const std::vector<ModuleType>& Types() const { return types_; }
    /// Null when the module has no type of that full name.
    const ModuleType* FindType(std::string_view fullName) const;

    /// "/proc/self/fd/<n>": the symbol bytes, readable for as long as this object lives.
    std::string SymbolPath() const;
    std::size_t SymbolSize() const { return symbolSize_; }

private:
    friend class CodeLoader;
    CodeModule(std::string name, std::string codeSha256, void* handle, std::vector<ModuleType> types, int codeFd,
               int symbolFd, std::size_t symbolSize);

    std::string name_;
    std::string codeSha256_;
    void* handle_;
    std::vector<ModuleType> types_;
    int codeFd_;
    int symbolFd_;
    std::size_t symbolSize_;
};

}  // namespace Engine
