/*
 * Checks copying a skinned mesh from one renderer to another whose skeleton is a different one.
 * CopyMeshInfo first reads the source into fields of the component, then writes them to setTarget,
 * looking up bones by name, and finally clears the fields. The tests cover a complete copy with
 * one unmatched bone, and then destroyed and null inputs.
 */
#include <gtest/gtest.h>

#include "engine/core/LogCapture.h"
#include "src/core/VeltoSkinnedMeshCopy.h"
#include "tests/src/core/HumanoidRigFixture.h"

namespace GameCode::Core {
namespace {

// The source is a shop model with its own small skeleton; the destination sits under the rig's
// body, whose skeleton has the same names except for one.
class VeltoSkinnedMeshCopyTest : public Testing::HumanoidRigFixture {
protected:
    // The base fixture must run first, because it builds the body that the destination is attached
    // to.
    void SetUp() override {
        HumanoidRigFixture::SetUp();
        Engine::SceneObject& shop = Engine::SceneObject::Create("Shop");
        Engine::Transform& shopPelvis = Bone("pelvis", shop.GetTransform(), {});
        shopSpine = &Bone("spine", shopPelvis, {});
        Engine::Transform& shopWing = Bone("wing", shopPelvis, {});
        source = &Engine::SceneObject::Create("ShopOutfit", &shop.GetTransform()).AddComponent<Engine::SkinnedMeshRenderer>();
        source->SetLocalBounds({{0, 1, 0}, {0.5f, 1, 0.5f}});
        source->SetSharedMesh(Engine::Mesh::Create("Jacket"));
        source->SetSharedMaterials({Engine::Material::Create("Cloth")});
        source->SetRootBone(&shopPelvis);
        source->SetBones({&shopPelvis, shopSpine, &shopWing});
        destination = &Engine::SceneObject::Create("Outfit", &body->GetTransform()).AddComponent<Engine::SkinnedMeshRenderer>();
        // Gives the destination bounds set by hand, which the copy must replace; otherwise the
        // check of HasManualBounds would prove nothing.
        destination->SetBounds({{9, 9, 9}, {1, 1, 1}});
        copy = &Engine::SceneObject::Create("Copier").AddComponent<VeltoSkinnedMeshCopy>();
        copy->setTarget = destination;
    }

    Engine::Transform* shopSpine = nullptr;
    Engine::SkinnedMeshRenderer* source = nullptr;
    Engine::SkinnedMeshRenderer* destination = nullptr;
    VeltoSkinnedMeshCopy* copy = nullptr;
};

TEST_F(VeltoSkinnedMeshCopyTest, CopiesMeshMaterialsAndBoundsAndFindsBonesByNameLeavingGaps) {
    copy->CopyMeshInfo(source);
    EXPECT_EQ(destination->SharedMesh()->Name(), "Jacket");
    EXPECT_EQ(destination->SharedMaterials(), source->SharedMaterials());
    EXPECT_EQ(destination->LocalBounds(), source->LocalBounds());
    EXPECT_FALSE(destination->HasManualBounds());
    // The root bone must be the pelvis of the rig, not the one of the shop model that the source
    // refers to.
    EXPECT_EQ(destination->RootBone(), pelvis);
    // Skin weights refer to bones by index, so a missing bone leaves a null in its place; dropping
    // it would shift the bones after it.
    EXPECT_EQ(destination->Bones(), (std::vector<Engine::Transform*>{pelvis, spine, nullptr}));  // no "wing" on the body
    // The stored data is cleared afterwards.
    EXPECT_EQ(copy->SharedMesh, nullptr);
    EXPECT_TRUE(copy->Bones.empty());
    EXPECT_TRUE(copy->RootBone.empty());
    EXPECT_EQ(copy->Bounds, Engine::BoundingBox{});
}

TEST_F(VeltoSkinnedMeshCopyTest, DestroyedBonesAndRenderersAreLoggedAndTheDataStillCleared) {
    Engine::LogCapture capture;
    // The spine is the second of three bones, so the read fails partway. The mesh still arrives,
    // which shows that it is read before the bones.
    Engine::DestroyImmediate(shopSpine->Owner());
    copy->CopyMeshInfo(source);  // the read stops at the destroyed bone; the write uses what was read
    EXPECT_EQ(capture.Texts(Engine::LogLevel::Error).size(), 1u);
    EXPECT_EQ(destination->SharedMesh()->Name(), "Jacket");
    EXPECT_EQ(copy->SharedMesh, nullptr);

    // Clearing the capture makes the next count start from zero. Two errors are then expected, one
    // for each destroyed renderer.
    capture.Clear();
    Engine::DestroyImmediate(source->Owner());
    Engine::DestroyImmediate(destination->Owner());
    copy->CopyMeshInfo(source);
    EXPECT_EQ(capture.Texts(Engine::LogLevel::Error).size(), 2u);

    capture.Clear();
    // A null renderer counts as not set and is passed over silently, unlike a destroyed one, which
    // is logged.
    copy->setTarget = nullptr;
    copy->CopyMeshInfo(nullptr);  // nothing to read or write
    EXPECT_TRUE(capture.Texts(Engine::LogLevel::Error).empty());
}

}  // namespace
}  // namespace GameCode::Core
