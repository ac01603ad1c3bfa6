/*
 * Covers a component that ties an object to a humanoid bone in two stages. SnapWithAnimator
 * resolves the target, optionally searching by name from the humanoid bone downwards, and pairs
 * each sub-attachment with a bone; AfterIKStep then copies the bones' world poses. The tests set
 * the public fields, snap, and compare against the transforms of the shared rig, capturing the log
 * for entries that find no bone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/LogCapture.h"
#include "src/core/scene/VeltoHumaniodBonesAttachment.h"
#include "tests/src/core/scene/HumanoidRigFixture.h"

namespace GameCode::Core {
namespace {

class VeltoHumaniodBonesAttachmentTest : public Testing::HumanoidRigFixture {
protected:
    // The new object is not parented to the rig, so it can only follow a bone if the component
    // moves it.
    VeltoHumaniodBonesAttachment& Attach(const std::string& name) {
        return Engine::SceneObject::Create(name).AddComponent<VeltoHumaniodBonesAttachment>();
    }
};

TEST_F(VeltoHumaniodBonesAttachmentTest, SeekNameFindsTheBoneAtOrBelowTheHumanoidBoneFirstInDepthFirstOrder) {
    struct Row {
        const char* name;
        Engine::HumanBodyBones bone;
        std::string seek;
        Engine::Transform* expected;
    };
    // In the last row the walk from pelvis goes spine, chest, neck, head, hat_socket and then the
    // chest's socket, so it stops before the socket directly under pelvis.
    const Row rows[] = {
        {"no seek name", Engine::HumanBodyBones::Head, "", head},
        {"the humanoid bone itself", Engine::HumanBodyBones::Head, "head", head},
        {"below it", Engine::HumanBodyBones::Head, "hat_socket", hatSocket},
        {"two of one name: the first in child order", Engine::HumanBodyBones::Hips, "socket", firstSocket},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new attachment for every row, so a target bound by one row cannot satisfy the next.
        auto& attachment = Attach("hat");
        attachment.targetBone = row.bone;
        attachment.targetBoneSeekName = row.seek;
        attachment.SnapWithAnimator(*animator);
        EXPECT_EQ(attachment.targetTransform.Get(), row.expected);
        EXPECT_EQ(attachment.mineTransform.Get(), &attachment.GetTransform());
    }
}

TEST_F(VeltoHumaniodBonesAttachmentTest, ASeekMissLogsAndKeepsTheHumanoidBone) {
    Engine::LogCapture capture;
    auto& attachment = Attach("hat");
    attachment.targetBone = Engine::HumanBodyBones::Head;
    attachment.targetBoneSeekName = "crown";
    attachment.SnapWithAnimator(*animator);
    // The failed search costs only the refinement: the attachment falls back to the humanoid bone
    // it started from.
    EXPECT_EQ(attachment.targetTransform.Get(), head);
    EXPECT_EQ(capture.Texts(Engine::LogLevel::Error), std::vector<std::string>{"未能搜索到骨骼 [targetBoneSeekName:\"crown\"]"});

    auto& missing = Attach("glove");
    missing.targetBone = Engine::HumanBodyBones::LeftHand;  // not in the rig
    missing.SnapWithAnimator(*animator);
    EXPECT_FALSE(missing.targetTransform);
    missing.AfterIKStep(0.0f);  // nothing to follow
}

TEST_F(VeltoHumaniodBonesAttachmentTest, FollowsTheBonesAfterIKAndLogsUnmatchedSubAttachmentsEachFrame) {
    auto& outfit = Attach("outfit");
    Engine::Transform& spinePiece = Engine::SceneObject::Create("spine", &outfit.GetTransform()).GetTransform();
    Engine::Transform& tail = Engine::SceneObject::Create("tail", &outfit.GetTransform()).GetTransform();
    Engine::Transform& thighPiece = Engine::SceneObject::Create("thigh_l", &outfit.GetTransform()).GetTransform();
    // Entries 0 and 3 carry the names of rig bones. Entry 1 has a name the rig lacks and entry 2
    // is null, so those two stay unbound after the snap.
    outfit.subAttachments = {&spinePiece, &tail, nullptr, &thighPiece};

    Engine::LogCapture capture;
    outfit.AfterIKStep(0.0f);  // before the first snap every entry is unbound
    EXPECT_EQ(capture.Texts(Engine::LogLevel::Error).size(), 4u);
    capture.Clear();

    outfit.SnapWithAnimator(*animator);
    // Unmatched entries keep an empty slot, so an index means the same entry in both lists and in
    // the logged text.
    ASSERT_EQ(outfit.subTargets.size(), 4u);
    pelvis->SetPosition({3, 1, 0});
    // World rotations, not local ones: each bone turns on top of its parent's turn.
    pelvis->Parent()->SetRotation(glm::angleAxis(glm::radians(20.0f), glm::vec3(0, 0, 1)));
    pelvis->SetLocalRotation(glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0)));
    spine->SetLocalRotation(glm::angleAxis(glm::radians(40.0f), glm::vec3(1, 0, 0)));
    // Stepped twice with the rig at rest: the pose must be set and not added up, and the errors
    // must come back on every step.
    outfit.AfterIKStep(0.016f);
    outfit.AfterIKStep(0.016f);
    // The outfit never had targetBone set and is expected on pelvis. Both pieces are its children,
    // so their world poses must match their own bones in spite of the parent's movement.
    for (const auto& [piece, bone] : {std::pair{&outfit.GetTransform(), pelvis}, {&spinePiece, spine}, {&thighPiece, thigh}}) {
        SCOPED_TRACE(bone->Name());
        EXPECT_LT(glm::distance(piece->Position(), bone->Position()), 1e-5f);
        // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1;
        // the absolute value accepts both.
        EXPECT_NEAR(std::abs(glm::dot(piece->Rotation(), bone->Rotation())), 1.0f, 1e-5f);
    }
    // Two unbound entries over two steps make four errors. A null entry and an unmatched name are
    // reported alike, told apart only by index.
    EXPECT_EQ(capture.Texts(Engine::LogLevel::Error),
              (std::vector<std::string>{"检测到空的附加骨骼 subAttachments[1]", "检测到空的附加骨骼 subAttachments[2]",
                                        "检测到空的附加骨骼 subAttachments[1]", "检测到空的附加骨骼 subAttachments[2]"}));
}

}  // namespace
}  // namespace GameCode::Core
