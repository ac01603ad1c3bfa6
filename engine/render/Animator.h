#pragma once
// The animated rig of a character: which transform below it plays each humanoid bone. Bones are
// bound in code or by name from data (the first transform of that name below the animator, in
// depth-first child order, looked up on first use and again once the bound one is destroyed).
//
//     auto& animator = body.AddComponent<Engine::Animator>();
//     animator.SetHumanBoneName(Engine::HumanBodyBones::Hips, "pelvis");
//     Engine::Transform* hips = animator.GetBoneTransform(Engine::HumanBodyBones::Hips);   // or null
#include <array>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/render/HumanBodyBones.h"

namespace Engine {

class Animator final : public Component {
public:
    /// The transform of bone, or null when the rig has none (or it was destroyed).
    /// LastBone and values outside the enumeration throw std::out_of_range.
    Transform* GetBoneTransform(HumanBodyBones bone);
    /// Binds bone to a transform (null unbinds it).
    void SetBoneTransform(HumanBodyBones bone, Transform* transform);
    /// Binds bone to the first transform of this name below the animator; "" unbinds it.
    void SetHumanBoneName(HumanBodyBones bone, std::string name);

private:
    static int Index(HumanBodyBones bone);

    struct Binding {
        std::string name;
        Ref<Transform> transform;
    };
    std::array<Binding, kHumanBoneCount> bones_;
};

}  // namespace Engine
