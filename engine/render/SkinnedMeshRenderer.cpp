/*
 * World bounds are computed anew on each call unless set by hand, and bones are held as Refs and
 * handed out as plain pointers.
 */
#include "engine/render/SkinnedMeshRenderer.h"

#include <cmath>

namespace Engine {

BoundingBox SkinnedMeshRenderer::Bounds() const {
    if (worldBounds_) return *worldBounds_;
    // A destroyed root bone counts as none, so the box falls back to this object's transform.
    const Transform* space = rootBone_ ? rootBone_.Get() : &GetTransform();
    const glm::mat4& m = space->LocalToWorldMatrix();
    BoundingBox world;
    world.center = glm::vec3(m * glm::vec4(localBounds_.center, 1.0f));
    // The box around the turned box: each world axis gathers the absolute parts of the local ones.
    for (int row = 0; row < 3; ++row) {
        float extent = 0.0f;
        // glm indexes the column first. Extents (1, 2, 3) turned 90 degrees about z give (2, 1,
        // 3).
        for (int column = 0; column < 3; ++column) extent += std::abs(m[column][row]) * localBounds_.extents[column];
        world.extents[row] = extent;
    }
    return world;
}

std::vector<Transform*> SkinnedMeshRenderer::Bones() const {
    std::vector<Transform*> bones;
    bones.reserve(bones_.size());
    for (const Ref<Transform>& bone : bones_) bones.push_back(bone.Get());
    return bones;
}

void SkinnedMeshRenderer::SetBones(const std::vector<Transform*>& bones) {
    bones_.assign(bones.begin(), bones.end());
}

}  // namespace Engine
