/*
 * Converts humanoid bones to their data-file names and back through one table indexed by the
 * enum's value, so the two directions agree for every real bone.
 */
#include "engine/render/HumanBodyBones.h"

#include <array>

namespace Engine {
namespace {

// Entries must stay in the enum's order, since position is the only link: LeftHand is 17, so
// kNames[17] is "LeftHand". An extra entry fails to compile, but a missing one only leaves an
// empty name at the end.
constexpr std::array<std::string_view, kHumanBoneCount> kNames = {
    "Hips",
    "LeftUpperLeg",
    "RightUpperLeg",
    "LeftLowerLeg",
    "RightLowerLeg",
    "LeftFoot",
    "RightFoot",
    "Spine",
    "Chest",
    "Neck",
    "Head",
    "LeftShoulder",
    "RightShoulder",
    "LeftUpperArm",
    "RightUpperArm",
    "LeftLowerArm",
    "RightLowerArm",
    "LeftHand",
    "RightHand",
    "LeftToes",
    "RightToes",
    "LeftEye",
    "RightEye",
    "Jaw",
    "LeftThumbProximal",
    "LeftThumbIntermediate",
    "LeftThumbDistal",
    "LeftIndexProximal",
    "LeftIndexIntermediate",
    "LeftIndexDistal",
    "LeftMiddleProximal",
    "LeftMiddleIntermediate",
    "LeftMiddleDistal",
    "LeftRingProximal",
    "LeftRingIntermediate",
    "LeftRingDistal",
    "LeftLittleProximal",
    "LeftLittleIntermediate",
    "LeftLittleDistal",
    "RightThumbProximal",
    "RightThumbIntermediate",
    "RightThumbDistal",
    "RightIndexProximal",
    "RightIndexIntermediate",
    "RightIndexDistal",
    "RightMiddleProximal",
    "RightMiddleIntermediate",
    "RightMiddleDistal",
    "RightRingProximal",
    "RightRingIntermediate",
    "RightRingDistal",
    "RightLittleProximal",
    "RightLittleIntermediate",
    "RightLittleDistal",
    "UpperChest",
};

}  // namespace

std::string_view HumanBoneName(HumanBodyBones bone) {
    const int index = static_cast<int>(bone);
    // LastBone (55) and values cast from beyond it get the fallback instead of reading past the
    // table. Either way the view refers to a string literal, so it stays valid.
    return index >= 0 && index < kHumanBoneCount ? kNames[index] : std::string_view("LastBone");
}

std::optional<HumanBodyBones> HumanBoneFromName(std::string_view name) {
    for (int i = 0; i < kHumanBoneCount; ++i) {
        // The match is exact and case-sensitive: "Head" gives bone 10, "head" gives none.
        if (kNames[i] == name) return static_cast<HumanBodyBones>(i);
    }
    return std::nullopt;
}

}  // namespace Engine
