/*
 * Takes over the library handle and both descriptor numbers from its creator, serves lookups over
 * the type list, and gives back just the symbol memory when destroyed.
 */
#include "engine/codeloader/CodeModule.h"

#include <unistd.h>

namespace Engine {

CodeModule::CodeModule(std::string name, std::string codeSha256, void* handle, std::vector<ModuleType> types,
                       int codeFd, int symbolFd, std::size_t symbolSize)
    : name_(std::move(name)),
      codeSha256_(std::move(codeSha256)),
      handle_(handle),
      types_(std::move(types)),
      codeFd_(codeFd),
      symbolFd_(symbolFd),
      symbolSize_(symbolSize) {}

// handle_ and codeFd_ are deliberately never closed: see the header.
CodeModule::~CodeModule() {
    if (symbolFd_ >= 0) ::close(symbolFd_);
}

const ModuleType* CodeModule::FindType(std::string_view fullName) const {
    for (const ModuleType& type : types_) {
        if (type.FullName() == fullName) return &type;
    }
    return nullptr;
}

// Do not keep the path longer than the module: once the descriptor is closed, its number may be
// reused for another file.
std::string CodeModule::SymbolPath() const { return "/proc/self/fd/" + std::to_string(symbolFd_); }

}  // namespace Engine
