/*
 * Checks where a skinned mesh renderer takes its world bounds from: the object itself, the root
 * bone once one is set, or a box set by hand until it is reset. It also checks what the bone list
 * holds after a bone's object is destroyed.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/SceneObject.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class SkinnedMeshRendererTest : public Testing::EngineFixture {};

TEST_F(SkinnedMeshRendererTest, WorldBoundsFollowTheRootBoneUntilSetAndResetToAutomatic) {
    SceneObject& object = SceneObject::Create("outfit");
    SceneObject& hips = SceneObject::Create("hips");
    hips.GetTransform().SetPosition({0, 1, 0});
    hips.GetTransform().SetRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    auto& skinned = object.AddComponent<SkinnedMeshRenderer>();
    skinned.SetLocalBounds({{0, 0, 1}, {1, 2, 3}});
    EXPECT_EQ(skinned.Bounds().center, glm::vec3(0, 0, 1));  // no root bone: the object's own space

    skinned.SetRootBone(&hips.GetTransform());
    const BoundingBox turned = skinned.Bounds();
    // A quarter turn about Y takes the local centre (0, 0, 1) to (1, 0, 0); adding the hips at (0,
    // 1, 0) gives (1, 1, 0).
    EXPECT_NEAR(turned.center.x, 1.0f, 1e-5f);
    EXPECT_NEAR(turned.center.y, 1.0f, 1e-5f);
    // The same turn swaps the x and z extents, 1 and 3.
    EXPECT_NEAR(turned.extents.x, 3.0f, 1e-5f);
    EXPECT_NEAR(turned.extents.z, 1.0f, 1e-5f);

    skinned.SetBounds({{5, 5, 5}, {1, 1, 1}});
    EXPECT_TRUE(skinned.HasManualBounds());
    EXPECT_EQ(skinned.Bounds().center, glm::vec3(5, 5, 5));
    skinned.ResetBounds();
    EXPECT_FALSE(skinned.HasManualBounds());
    EXPECT_NEAR(skinned.Bounds().center.x, 1.0f, 1e-5f);

    SceneObject& spine = SceneObject::Create("spine");
    skinned.SetBones({&hips.GetTransform(), nullptr, &spine.GetTransform()});
    DestroyImmediate(spine);
    // A destroyed bone becomes null in its place, so the other bones keep their indices.
    EXPECT_EQ(skinned.Bones(), (std::vector<Transform*>{&hips.GetTransform(), nullptr, nullptr}));
}

}  // namespace
}  // namespace Engine
