#include "engine/render/MeshRenderer.h"

#include <stdexcept>

#include "engine/core/ComponentRegistry.h"

namespace Engine {
namespace {

// A template copy gets materials of its own, shared by nothing outside the copy.
const bool kRegistered = [] {
    ComponentRegistry::Register<MeshRenderer>("MeshRenderer")
        .Field("materials", [](MeshRenderer& renderer, const nlohmann::json& value) {
            if (!value.is_array()) throw std::invalid_argument("a renderer's \"materials\" is an array");
            std::vector<std::shared_ptr<Material>> materials;
            for (const nlohmann::json& entry : value) {
                materials.push_back(entry.is_null() ? nullptr : Material::FromJson(entry));
            }
            renderer.SetSharedMaterials(std::move(materials));
        });
    return true;
}();

}  // namespace
}  // namespace Engine
