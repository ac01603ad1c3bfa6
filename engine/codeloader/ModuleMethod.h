#pragma once
// One public static method of a loaded module's type, and the delegate that calls it. The
// delegate is only made for the method's own type; asking for another type is misuse and throws.
//
//     const Engine::ModuleMethod* method = type->FindMethod("WarmUpSingletons");
//     if (method == nullptr) return fail();
//     std::function<Engine::Task<void>()> call = method->CreateDelegate<Engine::Task<void>()>();
//     co_await call();
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/codeloader/MethodSignature.h"
#include "engine/codeloader/ModuleDescriptor.h"

namespace Engine {

class ModuleMethod {
public:
    ModuleMethod(std::string name, std::string signature, void (*invoke)(void*))
        : name_(std::move(name)), signature_(std::move(signature)), invoke_(invoke) {}

    const std::string& Name() const { return name_; }
    /// The MethodSignature name the module gave for the method's type.
    const std::string& Signature() const { return signature_; }

    /// Throws std::invalid_argument when Fn is not the method's type.
    template <typename Fn>
    std::function<Fn> CreateDelegate() const;

private:
    template <typename Result>
    static Result Call(void (*invoke)(void*));

    std::string name_;
    std::string signature_;
    void (*invoke_)(void*);
};

template <typename Fn>
std::function<Fn> ModuleMethod::CreateDelegate() const {
    using Result = typename std::function<Fn>::result_type;
    static_assert(std::is_same_v<Fn, Result()>, "module methods take no parameters");
    const std::string_view wanted = MethodSignature<Fn>::kName;
    if (wanted != signature_) {
        throw std::invalid_argument("method " + name_ + " has type " + signature_ + ", not " + std::string(wanted));
    }
    return [invoke = invoke_]() -> Result { return Call<Result>(invoke); };
}

template <typename Result>
Result ModuleMethod::Call(void (*invoke)(void*)) {
    if constexpr (std::is_void_v<Result>) {
        invoke(nullptr);
    } else {
        alignas(Result) unsigned char storage[sizeof(Result)];
        invoke(storage);
        Result* made = std::launder(reinterpret_cast<Result*>(storage));
        Result result = std::move(*made);
        made->~Result();
        return result;
    }
}

}  // namespace Engine
