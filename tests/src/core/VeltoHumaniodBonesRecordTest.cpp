/*
 * Checks that snapping a record to an animator points its skinned mesh at the rig's bones and
 * passes the same animator on to its attachments and sub-records. Two flags narrow this: one
 * limits the work to attachments, the other skips just the record's own mesh.
 */
#include <gtest/gtest.h>

#include "src/core/VeltoHumaniodBonesRecord.h"
#include "tests/src/core/HumanoidRigFixture.h"

namespace GameCode::Core {
namespace {

class VeltoHumaniodBonesRecordTest : public Testing::HumanoidRigFixture {
protected:
    // The renderer is added before the record, so it is already on the object when the record is
    // created.
    VeltoHumaniodBonesRecord& Record(const std::string& name) {
        Engine::SceneObject& object = Engine::SceneObject::Create(name);
        object.AddComponent<Engine::SkinnedMeshRenderer>();
        return object.AddComponent<VeltoHumaniodBonesRecord>();
    }
};

TEST_F(VeltoHumaniodBonesRecordTest, RebindsTheMeshThenAttachmentsThenSubRecords) {
    auto& record = Record("outfit");
    record.rootBone = Engine::HumanBodyBones::Hips;
    record.bones = {Engine::HumanBodyBones::Hips, Engine::HumanBodyBones::LeftHand, Engine::HumanBodyBones::Head};
    auto& hat = Engine::SceneObject::Create("hat").AddComponent<VeltoHumaniodBonesAttachment>();
    hat.targetBone = Engine::HumanBodyBones::Head;
    // The null entry must be passed over without stopping the snap.
    record.attachments = {&hat, nullptr};
    auto& sleeve = Record("sleeve");
    sleeve.rootBone = Engine::HumanBodyBones::Chest;
    record.subRecords = {&sleeve};
    record.SnapWithAnimator(*animator);

    EXPECT_EQ(record.cachedRenderer->RootBone(), pelvis);
    // The left hand is missing from the rig and leaves a null in its place. Dropping it would move
    // the head from index 2 to 1, and skin weights refer to bones by index.
    EXPECT_EQ(record.cachedRenderer->Bones(), (std::vector<Engine::Transform*>{pelvis, nullptr, head}));
    EXPECT_EQ(hat.targetTransform.Get(), head);
    EXPECT_EQ(sleeve.cachedRenderer->RootBone(), chest);
}

TEST_F(VeltoHumaniodBonesRecordTest, AttachmentOnlyNeverTouchesTheRendererNorSubRecordsAndIgnoreSkipsTheMesh) {
    for (const bool attachmentOnly : {true, false}) {
        SCOPED_TRACE(attachmentOnly ? "attachment only" : "ignore skinned mesh");
        auto& record = Record("outfit");
        record.isAttachmentOnly = attachmentOnly;
        record.ignoreSkinnedMesh = !attachmentOnly;
        // A bone is listed on purpose: the bone count of 0 below then shows that the mesh was
        // skipped, not that there was nothing to bind.
        record.bones = {Engine::HumanBodyBones::Hips};
        auto& hat = Engine::SceneObject::Create("hat").AddComponent<VeltoHumaniodBonesAttachment>();
        record.attachments = {&hat};
        auto& nested = Record("nested");
        record.subRecords = {&nested};
        record.SnapWithAnimator(*animator);
        EXPECT_EQ(record.cachedRenderer->RootBone(), nullptr);
        EXPECT_EQ(record.cachedRenderer->BoneCount(), 0u);
        EXPECT_EQ(hat.targetTransform.Get(), pelvis);
        // This is where the flags differ: attachment-only stops before the sub-records, while
        // ignoring the mesh still snaps them. The nested record sets no root bone and gets the
        // pelvis by default.
        EXPECT_EQ(nested.cachedRenderer->RootBone(), attachmentOnly ? nullptr : pelvis);
    }
}

}  // namespace
}  // namespace GameCode::Core
