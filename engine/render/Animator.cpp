/*
 * Resolves humanoid bones to transforms, either set directly or found by name on demand. Each bone
 * has one binding, whose live transform takes precedence over its name; each setter resets the
 * other half, so the latest call decides.
 */
#include "engine/render/Animator.h"

#include <stdexcept>

namespace Engine {
namespace {

// Searches a child's whole subtree before its next sibling; the root itself is not compared.
Transform* FindBelow(const Transform& root, const std::string& name) {
    for (Transform* child : root.Children()) {
        if (child->Name() == name) return child;
        if (Transform* hit = FindBelow(*child, name)) return hit;
    }
    return nullptr;
}

}  // namespace

int Animator::Index(HumanBodyBones bone) {
    const int index = static_cast<int>(bone);
    if (index < 0 || index >= kHumanBoneCount) throw std::out_of_range("not a humanoid bone");
    return index;
}

Transform* Animator::GetBoneTransform(HumanBodyBones bone) {
    Binding& binding = bones_[Index(bone)];
    // A failed search is not remembered, so each later call searches again.
    if (!binding.transform && !binding.name.empty()) binding.transform = FindBelow(GetTransform(), binding.name);
    return binding.transform.Get();
}

void Animator::SetBoneTransform(HumanBodyBones bone, Transform* transform) {
    Binding& binding = bones_[Index(bone)];
    binding.name.clear();
    binding.transform = transform;
}

void Animator::SetHumanBoneName(HumanBodyBones bone, std::string name) {
    Binding& binding = bones_[Index(bone)];
    binding.name = std::move(name);
    binding.transform = nullptr;
}

}  // namespace Engine
