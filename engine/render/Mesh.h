#pragma once
// Shape data drawn by renderers: a named list of vertices, shared between renderers by pointer.
//
//     auto body = Engine::Mesh::Create("Body");
//     skinned.SetSharedMesh(body);
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Object.h"

namespace Engine {

class Mesh final : public Object {
public:
    static std::shared_ptr<Mesh> Create(std::string name = {});

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    std::vector<glm::vec3> vertices;

private:
    Mesh() = default;
    std::string name_;
};

}  // namespace Engine
