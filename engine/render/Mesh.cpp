/*
 * Makes named meshes without vertices, held by shared pointer from the start.
 */
#include "engine/render/Mesh.h"

namespace Engine {

std::shared_ptr<Mesh> Mesh::Create(std::string name) {
    std::shared_ptr<Mesh> mesh(new Mesh());
    mesh->name_ = std::move(name);
    return mesh;
}

}  // namespace Engine
