#pragma once
// A type of a loaded module: its full name and its public static methods, looked up by name.
//
//     const Engine::ModuleType* type = module->FindType("GameCode.Bootstrap.BootstrapHotScriptAccess");
//     const Engine::ModuleMethod* method = type ? type->FindMethod("MarkServerReady") : nullptr;
#include <string>
#include <string_view>
#include <vector>

#include "engine/codeloader/ModuleMethod.h"

namespace Engine {

class ModuleType {
public:
    ModuleType(std::string fullName, std::vector<ModuleMethod> methods)
        : fullName_(std::move(fullName)), methods_(std::move(methods)) {}

    const std::string& FullName() const { return fullName_; }
    const std::vector<ModuleMethod>& Methods() const { return methods_; }

    /// Null when the type has no public static method of that name.
    const ModuleMethod* FindMethod(std::string_view name) const {
        for (const ModuleMethod& method : methods_) {
            if (method.Name() == name) return &method;
        }
        return nullptr;
    }

private:
    std::string fullName_;
    std::vector<ModuleMethod> methods_;
};

}  // namespace Engine
