/*
 * Manages the material slots and swaps the first one for a private copy when GetMaterial is
 * called. The copy is recognised by comparing its address with instance_, so putting another
 * material in the first slot ends its use and the next GetMaterial copies that one.
 */
#include "engine/render/Renderer.h"

#include <utility>

namespace Engine {

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
    materials_ = std::move(materials);
}

std::shared_ptr<Material> Renderer::SharedMaterial() const {
    return materials_.empty() ? nullptr : materials_.front();
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
    if (materials_.empty()) {
        materials_.push_back(std::move(material));
    } else {
        materials_.front() = std::move(material);
    }
}

bool Renderer::HasInstanceMaterial() const {
    return !materials_.empty() && materials_.front() != nullptr && materials_.front().get() == instance_ &&
           materials_.front()->IsAlive();
}

std::shared_ptr<Material> Renderer::GetMaterial() {
    if (HasInstanceMaterial()) return materials_.front();
    std::shared_ptr<Material> shared = SharedMaterial();
    if (shared == nullptr || !shared->IsAlive()) return nullptr;
    std::shared_ptr<Material> instance = Material::CopyOf(*shared, shared->Name() + " (Instance)");
    instance_ = instance.get();
    // The first slot is known to exist here, because SharedMaterial returns null for an empty
    // list.
    materials_.front() = instance;
    return instance;
}

}  // namespace Engine
