#pragma once
// The per-object target of material effects: it lists the renderers whose look may change and
// sets shader properties on private copies of their first materials (made at the first
// SetValue), so one object glows or fades without touching others that share its materials.
// A component whose object is put below another object with the component joins that one's
// root, and values set on a root reach its members too. A root that is moved below another
// joins that one's root and keeps its own members, which then receive values through it.
//
//     auto& glow = character.AddComponent<VeltoMaterialProperty>();
//     glow.meshRenderers = {&body, &hair};
//     weapon.GetTransform().SetParent(&hand);        // the weapon's component joins the character's
//     glow.SetValue(Engine::Shader::PropertyToID("_Alpha"), 0.5f);   // body, hair and the weapon
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/render/Color.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"

namespace GameCode::Core {

class VeltoMaterialProperty final : public Engine::Component {
public:
    /// Set in the editor (data: "meshRenderers", paths in the copy); materials are copied in this order.
    std::vector<Engine::Ref<Engine::Renderer>> meshRenderers;
    /// None until the first SetValue; entry k is meshRenderers[k]'s own material (null for a
    /// missing renderer). Owned here: destroyed with the component.
    std::optional<std::vector<std::shared_ptr<Engine::Material>>> cachedMaterials;
    /// None until the first member joins.
    std::optional<std::vector<Engine::Ref<VeltoMaterialProperty>>> subAnimators;
    Engine::Ref<VeltoMaterialProperty> currentRoot;
    bool isChild = false;

    void SetValue(std::string_view propertyName, float value);
    void SetValue(int propertyId, float value);
    void SetValue(std::string_view propertyName, const glm::vec4& value);
    void SetValue(int propertyId, const glm::vec4& value);
    void SetValue(std::string_view propertyName, const Engine::Color& value);
    void SetValue(int propertyId, const Engine::Color& value);

    void OnBeforeTransformParentChanged() override;
    void OnTransformParentChanged() override;
    void OnDestroy() override;

private:
    void CreateMaterialsIfNecessary();
    template <typename Apply>
    void SetOnTree(const Apply& apply);
    void JoinTree();
    void LeaveTree();
    /// Registered with a root on an object above this one.
    bool RootIsAbove() const;

    /// Set while this component passes a value on, so a cycle of members could never loop.
    bool forwarding_ = false;
    /// This object's parent when the engine announced a re-parenting of it or of an object above.
    Engine::Ref<Engine::Transform> parentBeforeMove_;
    bool moveNoticed_ = false;
};

}  // namespace GameCode::Core
