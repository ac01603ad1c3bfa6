#pragma once
// Copies the mesh data of one skinned renderer onto another: bounds, mesh and materials as they
// are, and the bones by name, found below the destination's parent.
//
//     copy.setTarget = &myOutfit;
//     copy.CopyMeshInfo(&shopOutfit);   // reads, writes (only after a full read), then forgets it
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/render/BoundingBox.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/SkinnedMeshRenderer.h"

namespace GameCode::Core {

class VeltoSkinnedMeshCopy final : public Engine::Component {
public:
    Engine::BoundingBox Bounds;
    std::shared_ptr<Engine::Mesh> SharedMesh;
    std::vector<std::shared_ptr<Engine::Material>> SharedMaterials;
    std::string RootBone;
    std::vector<std::string> Bones;
    Engine::Ref<Engine::SkinnedMeshRenderer> readTarget;
    Engine::Ref<Engine::SkinnedMeshRenderer> setTarget;

    /// Reads copyTarget and, only when there was something to read and the whole read succeeded,
    /// writes setTarget; then clears the stored data in every case. Failures are logged at error
    /// level.
    void CopyMeshInfo(Engine::SkinnedMeshRenderer* copyTarget);

private:
    /// False when there is no source or the read failed part-way.
    bool ReadInfo();
    void WriteInfo();
    void Clear();
};

}  // namespace GameCode::Core
