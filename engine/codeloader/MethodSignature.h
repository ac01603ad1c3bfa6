#pragma once
// The name under which a static method's type travels in a module descriptor. A module and the
// system both take it from here, so a delegate is only made for the type the method really has.
// Specialise it once for every method type that modules may export.
//
//     template <> struct Engine::MethodSignature<int()> {
//         static constexpr const char* kName = "int()";
//     };
//     const char* name = Engine::MethodSignature<int()>::kName;

namespace Engine {

/// Left undefined on purpose: a method type without a specialisation cannot be exported or called.
template <typename Fn>
struct MethodSignature;

}  // namespace Engine
