#pragma once
// Shader property ids and global shader values. An id stands for a property name for the whole
// process: the same name always gives the same id, from any thread. Global floats are read by
// every material's shader; they live apart from material properties.
//
//     static const int kAlpha = Engine::Shader::PropertyToID("_Alpha");
//     Engine::Shader::SetGlobalFloat("_HitGlowGlobalTime", -1.0f);
//     float t = Engine::Shader::GetGlobalFloat(Engine::Shader::PropertyToID("_HitGlowGlobalTime"));
#include <string>
#include <string_view>

namespace Engine {

class Shader {
public:
    Shader() = delete;

    /// The id of a property name; positive, never reused for another name.
    static int PropertyToID(std::string_view name);
    /// The name an id was made for; throws std::out_of_range for an id PropertyToID never gave.
    static std::string PropertyName(int id);

    static void SetGlobalFloat(int id, float value);
    static void SetGlobalFloat(std::string_view name, float value);
    /// 0 for a global never set.
    static float GetGlobalFloat(int id);
    static float GetGlobalFloat(std::string_view name);
    /// Forgets every global value (ids stay).
    static void ResetGlobalsForTests();
};

}  // namespace Engine
