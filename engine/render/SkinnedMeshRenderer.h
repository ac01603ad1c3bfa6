#pragma once
// A renderer whose mesh is deformed by a list of bone transforms. Its local bounds are kept in
// the root bone's space; its world bounds follow from them unless set by hand, and ResetBounds
// returns them to automatic.
//
//     skinned.SetSharedMesh(mesh);
//     skinned.SetRootBone(&hips);
//     skinned.SetBones({&hips, &spine, nullptr});   // a missing bone keeps its place
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/render/BoundingBox.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"

namespace Engine {

class SkinnedMeshRenderer final : public Renderer {
public:
    const BoundingBox& LocalBounds() const { return localBounds_; }
    void SetLocalBounds(const BoundingBox& bounds) { localBounds_ = bounds; }
    /// The world-space box: the one set by hand, else the local bounds placed by the root bone
    /// (or by this object when there is no root bone).
    BoundingBox Bounds() const;
    void SetBounds(const BoundingBox& worldBounds) { worldBounds_ = worldBounds; }
    bool HasManualBounds() const { return worldBounds_.has_value(); }
    /// World bounds back to automatic.
    void ResetBounds() { worldBounds_.reset(); }

    const std::shared_ptr<Mesh>& SharedMesh() const { return sharedMesh_; }
    void SetSharedMesh(std::shared_ptr<Mesh> mesh) { sharedMesh_ = std::move(mesh); }

    /// Null when unset or destroyed.
    Transform* RootBone() const { return rootBone_.Get(); }
    void SetRootBone(Transform* bone) { rootBone_ = bone; }
    /// The bone list in the mesh's bone order; a destroyed bone reads as null.
    std::vector<Transform*> Bones() const;
    void SetBones(const std::vector<Transform*>& bones);
    std::size_t BoneCount() const { return bones_.size(); }

private:
    BoundingBox localBounds_;
    std::optional<BoundingBox> worldBounds_;
    std::shared_ptr<Mesh> sharedMesh_;
    Ref<Transform> rootBone_;
    std::vector<Ref<Transform>> bones_;
};

}  // namespace Engine
