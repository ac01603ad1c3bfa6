/*
 * Checks how one SnapWithAnimator call rebinds an outfit to a rig: the record's skinned mesh gets
 * its root bone and bone list, its attachments are snapped, and its sub-records go through the
 * same process with the same animator. Flags switch parts of this off, and a sub-record that leads
 * back to a record still being processed is refused with an error. Results are read from each
 * record's cachedRenderer and from the attachments' targets.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/LogCapture.h"
#include "src/core/scene/VeltoHumaniodBonesRecord.h"
#include "tests/src/core/scene/HumanoidRigFixture.h"

namespace GameCode::Core {
namespace {

class VeltoHumaniodBonesRecordTest : public Testing::HumanoidRigFixture {
protected:
    VeltoHumaniodBonesRecord& Record(const std::string& name) {
        Engine::SceneObject& object = Engine::SceneObject::Create(name);
        // The renderer goes on before the record, so it is already there when the record needs it.
        object.AddComponent<Engine::SkinnedMeshRenderer>();
        return object.AddComponent<VeltoHumaniodBonesRecord>();
    }
};

TEST_F(VeltoHumaniodBonesRecordTest, RebindsTheMeshThenAttachmentsThenSubRecords) {
    auto& record = Record("outfit");
    record.rootBone = Engine::HumanBodyBones::Hips;
    // LeftHand has no transform in the rig. Its slot must stay as null, because skin weights
    // address bones by index and dropping it would shift Head from 2 to 1.
    record.bones = {Engine::HumanBodyBones::Hips, Engine::HumanBodyBones::LeftHand, Engine::HumanBodyBones::Head};
    auto& hat = Engine::SceneObject::Create("hat").AddComponent<VeltoHumaniodBonesAttachment>();
    hat.targetBone = Engine::HumanBodyBones::Head;
    // The null entry must be passed over without stopping the sub-records that follow.
    record.attachments = {&hat, nullptr};
    auto& sleeve = Record("sleeve");
    sleeve.rootBone = Engine::HumanBodyBones::Chest;
    record.subRecords = {&sleeve};
    record.SnapWithAnimator(*animator);

    EXPECT_EQ(record.cachedRenderer->RootBone(), pelvis);
    EXPECT_EQ(record.cachedRenderer->Bones(), (std::vector<Engine::Transform*>{pelvis, nullptr, head}));
    EXPECT_EQ(hat.targetTransform.Get(), head);
    EXPECT_EQ(sleeve.cachedRenderer->RootBone(), chest);
}

TEST_F(VeltoHumaniodBonesRecordTest, AttachmentOnlyNeverTouchesTheRendererNorSubRecordsAndIgnoreSkipsTheMesh) {
    // Exactly one of the two flags is set in each pass.
    for (const bool attachmentOnly : {true, false}) {
        SCOPED_TRACE(attachmentOnly ? "attachment only" : "ignore skinned mesh");
        auto& record = Record("outfit");
        record.isAttachmentOnly = attachmentOnly;
        record.ignoreSkinnedMesh = !attachmentOnly;
        record.bones = {Engine::HumanBodyBones::Hips};
        auto& hat = Engine::SceneObject::Create("hat").AddComponent<VeltoHumaniodBonesAttachment>();
        record.attachments = {&hat};
        auto& nested = Record("nested");
        record.subRecords = {&nested};
        record.SnapWithAnimator(*animator);
        // The renderer keeps its empty state in both passes, although the record lists a bone.
        EXPECT_EQ(record.cachedRenderer->RootBone(), nullptr);
        EXPECT_EQ(record.cachedRenderer->BoneCount(), 0u);
        EXPECT_EQ(hat.targetTransform.Get(), pelvis);
        // The flags differ here: attachment-only ends before the sub-records, while ignoring the
        // mesh skips just this record's own renderer and still goes down into nested.
        EXPECT_EQ(nested.cachedRenderer->RootBone(), attachmentOnly ? nullptr : pelvis);
    }
}

// Sub-records come from scene data: a loop among them is refused where it closes, and every other
// record is still rebound.
TEST_F(VeltoHumaniodBonesRecordTest, ACycleAmongSubRecordsIsRefusedWithAnErrorAndTheRestIsRebound) {
    auto& top = Record("top");
    auto& middle = Record("middle");
    auto& shared = Record("shared");
    auto& last = Record("last");
    for (auto* record : {&top, &middle, &shared, &last}) record->rootBone = Engine::HumanBodyBones::Chest;
    struct Row {
        const char* name;
        std::vector<Engine::Ref<VeltoHumaniodBonesRecord>> topSubs;
        std::vector<Engine::Ref<VeltoHumaniodBonesRecord>> middleSubs;
        std::vector<std::string> errors;
    };
    // The error names the record that was reached again, which is top in both loops below.
    const std::string closes = fmt::format(fmt::runtime(VeltoHumaniodBonesRecord::kCycleError), "top");
    // In the second row top leads to middle and middle back to top, which closes a loop. In the
    // third, shared is reached from middle and again from top but never from itself, so a check
    // that merely remembered every visited record would wrongly refuse it.
    const Row rows[] = {
        {"listed among its own", {&top, &last}, {}, {closes}},
        {"through another", {&middle, &last}, {&top}, {closes}},
        {"reached twice without a loop", {&middle, &shared, &last}, {&shared}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share the same four records, so a chest left over from an earlier row would
        // hide a rebind that did not happen.
        for (auto* record : {&top, &middle, &shared, &last}) record->cachedRenderer->SetRootBone(nullptr);
        top.subRecords = row.topSubs;
        middle.subRecords = row.middleSubs;
        Engine::LogCapture capture;
        top.SnapWithAnimator(*animator);
        EXPECT_EQ(capture.Texts(Engine::LogLevel::Error), row.errors);
        EXPECT_EQ(top.cachedRenderer->RootBone(), chest);
        // Being listed after the entry that closes the loop, last is bound only if the walk
        // continues past the refusal.
        EXPECT_EQ(last.cachedRenderer->RootBone(), chest);
    }
}

}  // namespace
}  // namespace GameCode::Core
