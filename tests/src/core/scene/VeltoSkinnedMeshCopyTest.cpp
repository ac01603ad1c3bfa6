/*
 * Checks the copying of a skinned mesh from a source renderer to a destination whose skeleton is a
 * different one. The copy reads the source into fields of the copying component, looks the bones
 * up by name under the destination's body, writes the result and clears those fields. The tests
 * cover the full copy, reads that fail part way, and a destination that is destroyed or not set.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/LogCapture.h"
#include "src/core/scene/VeltoSkinnedMeshCopy.h"
#include "tests/src/core/scene/HumanoidRigFixture.h"

namespace GameCode::Core {
namespace {

// The source is a shop model with its own small skeleton; the destination sits under the rig's
// body, whose skeleton has the same names except for one.
class VeltoSkinnedMeshCopyTest : public Testing::HumanoidRigFixture {
protected:
    // The base fixture must come first, since it supplies the body and the bones that the
    // destination is tied to.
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
        // Unlike the source's bounds, so the equality checked after a copy shows that they were
        // replaced.
        destination->SetBounds({{9, 9, 9}, {1, 1, 1}});
        copy = &Engine::SceneObject::Create("Copier").AddComponent<VeltoSkinnedMeshCopy>();
        copy->setTarget = destination;
    }

    /// A fresh world for each row of a table.
    void Rebuild() {
        // Ending the world leaves the raw pointers below dangling until SetUp assigns them again,
        // so nothing may use them between the two calls.
        TearDown();
        SetUp();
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
    EXPECT_EQ(destination->RootBone(), pelvis);
    // The result keeps the length and order of the source's list: pelvis, spine, wing becomes
    // pelvis, spine, null.
    EXPECT_EQ(destination->Bones(), (std::vector<Engine::Transform*>{pelvis, spine, nullptr}));  // no "wing" on the body
    // The stored data is cleared afterwards.
    EXPECT_EQ(copy->SharedMesh, nullptr);
    EXPECT_TRUE(copy->Bones.empty());
    EXPECT_TRUE(copy->RootBone.empty());
    EXPECT_EQ(copy->Bounds, Engine::BoundingBox{});
}

// Nothing is written unless the whole read succeeded: a half-read source would leave a live
// outfit without its mesh or bones.
TEST_F(VeltoSkinnedMeshCopyTest, AnEmptyOrFailedReadWritesNothingAndTheDataIsStillCleared) {
    struct Row {
        const char* name;
        std::function<Engine::SkinnedMeshRenderer*()> prepare;
        // A null source counts as nothing to do and logs no error, while a source that is present
        // but cannot be read in full logs one.
        std::size_t errors;
    };
    const Row rows[] = {
        {"no source", [] { return nullptr; }, 0},
        {"a source without a root bone",
         [this] {
             // The rows reach source through this when they are called, so they see the object
             // made by the latest Rebuild and not the one that existed when the table was built.
             source->SetRootBone(nullptr);
             return source;
         },
         1},
        {"a destroyed bone in the source's list",
         [this] {
             // The other two bones stay alive, so the read gets part of the way before it fails.
             Engine::DestroyImmediate(shopSpine->Owner());
             return source;
         },
         1},
        {"a destroyed source",
         [this] {
             Engine::DestroyImmediate(source->Owner());
             return source;
         },
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row has damaged its source or skeleton, so a new world is needed.
        Rebuild();
        std::shared_ptr<Engine::Mesh> ownMesh = Engine::Mesh::Create("Body");
        // The destination gets a state of its own, different from the source's in mesh, bounds and
        // bones, so a partial write would show in the checks below.
        destination->SetSharedMesh(ownMesh);
        destination->SetLocalBounds({{0, 2, 0}, {1, 2, 1}});
        destination->SetRootBone(pelvis);
        destination->SetBones({pelvis, spine});
        Engine::SkinnedMeshRenderer* from = row.prepare();
        // Started after prepare, so that messages from the destruction itself are not counted.
        Engine::LogCapture capture;
        copy->CopyMeshInfo(from);
        EXPECT_EQ(capture.Texts(Engine::LogLevel::Error).size(), row.errors);
        EXPECT_EQ(destination->SharedMesh(), ownMesh);
        EXPECT_EQ(destination->LocalBounds(), (Engine::BoundingBox{{0, 2, 0}, {1, 2, 1}}));
        EXPECT_TRUE(destination->HasManualBounds());
        EXPECT_EQ(destination->RootBone(), pelvis);
        EXPECT_EQ(destination->Bones(), (std::vector<Engine::Transform*>{pelvis, spine}));
        EXPECT_EQ(copy->SharedMesh, nullptr);
        EXPECT_TRUE(copy->SharedMaterials.empty());
        EXPECT_TRUE(copy->Bones.empty());
        EXPECT_TRUE(copy->RootBone.empty());
        EXPECT_EQ(copy->Bounds, Engine::BoundingBox{});
    }
}

TEST_F(VeltoSkinnedMeshCopyTest, ADestroyedDestinationIsLoggedAndNoTargetIsQuiet) {
    Engine::LogCapture capture;
    Engine::DestroyImmediate(destination->Owner());
    // The source is read successfully here and the failure comes at the write, yet the stored mesh
    // must still be cleared.
    copy->CopyMeshInfo(source);
    EXPECT_EQ(capture.Texts(Engine::LogLevel::Error).size(), 1u);
    EXPECT_EQ(copy->SharedMesh, nullptr);

    capture.Clear();
    // A target that was never set is an accepted configuration, unlike one that was set and then
    // destroyed.
    copy->setTarget = nullptr;
    copy->CopyMeshInfo(source);
    copy->CopyMeshInfo(nullptr);
    EXPECT_TRUE(capture.Texts(Engine::LogLevel::Error).empty());
}

}  // namespace
}  // namespace GameCode::Core
