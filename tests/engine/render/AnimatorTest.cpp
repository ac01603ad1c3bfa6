/*
 * Checks that an animator finds its bones by object name from component data or by a transform set
 * in code, and reads null for a bone that has none.
 */
#include <gtest/gtest.h>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Animator.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class AnimatorTest : public Testing::EngineFixture {};

TEST_F(AnimatorTest, BonesBindByTransformOrByNameAndReadNullWhenMissing) {
    SceneObject& body = SceneObject::Create("body");
    SceneObject& pelvis = SceneObject::Create("pelvis", &body.GetTransform());
    SceneObject& head = SceneObject::Create("head", &pelvis.GetTransform());
    // The data pairs a bone's name with an object's name, so Hips resolves to the pelvis object
    // below body.
    auto& animator = static_cast<Animator&>(
        ComponentRegistry::Add(body, "Animator", {{"humanBones", {{"Hips", "pelvis"}, {"Head", "head"}}}}));
    EXPECT_EQ(HumanBoneName(static_cast<HumanBodyBones>(0)), "Hips");
    EXPECT_EQ(animator.GetBoneTransform(HumanBodyBones::Hips), &pelvis.GetTransform());
    EXPECT_EQ(animator.GetBoneTransform(HumanBodyBones::Head), &head.GetTransform());
    EXPECT_EQ(animator.GetBoneTransform(HumanBodyBones::LeftHand), nullptr);
    // LastBone lies past the usable range and throws, whereas a valid but unbound bone gives null.
    EXPECT_THROW(animator.GetBoneTransform(HumanBodyBones::LastBone), std::out_of_range);

    SceneObject& hand = SceneObject::Create("hand");
    animator.SetBoneTransform(HumanBodyBones::LeftHand, &hand.GetTransform());
    EXPECT_EQ(animator.GetBoneTransform(HumanBodyBones::LeftHand), &hand.GetTransform());
    // A bound transform that is destroyed must read as null, not as a stale pointer.
    DestroyImmediate(hand);
    EXPECT_EQ(animator.GetBoneTransform(HumanBodyBones::LeftHand), nullptr);
    EXPECT_THROW(ComponentRegistry::Add(body, "Animator", {{"humanBones", {{"Tail", "x"}}}}), std::invalid_argument);
}

}  // namespace
}  // namespace Engine
