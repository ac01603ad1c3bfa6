#pragma once
// A set of shader property values (floats, 4-vectors, colours) that renderers draw with. Many
// renderers may share one material; a renderer's own copy comes from Renderer::GetMaterial.
// Properties are addressed by name or by the id Shader::PropertyToID gives for that name.
// Materials are main-thread objects; Destroy ends one (handles to it then test dead).
//
//     auto body = Engine::Material::Create("Body");
//     body->SetFloat("_Alpha", 0.5f);
//     body->SetColor(Engine::Shader::PropertyToID("_Tint"), {1, 0, 0, 1});
//     renderer.SetSharedMaterial(body);
//     body->Destroy();
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>
#include <nlohmann/json_fwd.hpp>

#include "engine/core/Object.h"
#include "engine/render/Color.h"

namespace Engine {

class Material final : public Object {
public:
    static std::shared_ptr<Material> Create(std::string name = {});
    /// A new material with the source's name and property values.
    static std::shared_ptr<Material> CopyOf(const Material& source, std::string name);
    /// From data: {"name": "Body", "floats": {"_Alpha": 1}, "vectors": {"_Wind": [x, y, z, w]},
    /// "colors": {"_Tint": [r, g, b] or [r, g, b, a]}}; every member optional. Bad shapes throw
    /// std::invalid_argument.
    static std::shared_ptr<Material> FromJson(const nlohmann::json& description);

    ~Material() override;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Setters on a destroyed material throw MissingReference.
    void SetFloat(int id, float value);
    void SetFloat(std::string_view name, float value);
    void SetVector(int id, const glm::vec4& value);
    void SetVector(std::string_view name, const glm::vec4& value);
    /// Colours and vectors share one slot per property: a colour reads back as a vector too.
    void SetColor(int id, const Color& value);
    void SetColor(std::string_view name, const Color& value);

    /// The value set, or none.
    std::optional<float> FindFloat(int id) const;
    std::optional<glm::vec4> FindVector(int id) const;
    /// As the Find forms, 0 (or all zeros) for a property never set.
    float GetFloat(int id) const { return FindFloat(id).value_or(0.0f); }
    float GetFloat(std::string_view name) const;
    glm::vec4 GetVector(int id) const { return FindVector(id).value_or(glm::vec4(0.0f)); }
    glm::vec4 GetVector(std::string_view name) const;
    Color GetColor(int id) const { return Color::FromVector(GetVector(id)); }
    Color GetColor(std::string_view name) const;
    /// Float and vector writes since creation, for tests and tools that watch a material.
    std::size_t WriteCount() const { return writeCount_; }

    /// Ends the material: it tests dead and drops its values. Harmless twice.
    void Destroy();
    /// Materials created and not yet destroyed, in the process.
    static std::size_t LiveCount();

private:
    explicit Material(std::string name);
    void CheckAlive() const;

    std::string name_;
    std::vector<std::pair<int, float>> floats_;
    std::vector<std::pair<int, glm::vec4>> vectors_;
    std::size_t writeCount_ = 0;
    bool destroyed_ = false;
};

}  // namespace Engine
