#pragma once
// Base of the components that draw with materials. A renderer holds one material per slot; its
// shared materials may be used by other renderers too. GetMaterial gives the renderer a private
// copy of its first material, made from the shared one on the first request; from then on the
// renderer draws with that copy, and changing it leaves every other renderer alone. The copy is
// the caller's to destroy (the renderer does not own it beyond holding it in its slot).
//
//     renderer.SetSharedMaterial(sharedBody);          // may be used by many renderers
//     std::shared_ptr<Engine::Material> own = renderer.GetMaterial();   // made once
//     own->SetFloat("_Alpha", 0.5f);                    // sharedBody is unchanged
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/render/Material.h"

namespace Engine {

class Renderer : public Component {
public:
    /// The materials by slot, first slot first; a slot may be empty.
    const std::vector<std::shared_ptr<Material>>& SharedMaterials() const { return materials_; }
    void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
    /// The first slot's material, or null.
    std::shared_ptr<Material> SharedMaterial() const;
    /// Replaces the first slot (making it when there is none).
    void SetSharedMaterial(std::shared_ptr<Material> material);

    /// The renderer's own instance of its first material: made as a copy named "<name> (Instance)"
    /// on the first request and put in the first slot; later requests return the same instance
    /// while it lives. Null when the first slot is empty or its material is destroyed.
    std::shared_ptr<Material> GetMaterial();
    /// Whether the first slot holds this renderer's live instance.
    bool HasInstanceMaterial() const;

protected:
    Renderer() = default;

private:
    std::vector<std::shared_ptr<Material>> materials_;
    /// The instance GetMaterial made; identity only.
    const Material* instance_ = nullptr;
};

}  // namespace Engine
