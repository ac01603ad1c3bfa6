/*
 * Builds a small skeleton of named transforms before each test and registers five of them with an
 * Animator as humanoid bones. Bone() creates and places one transform under a given parent, so
 * SetUp has to work from the root outwards. Derived tests reach the result through the protected
 * pointers, comparing what a component bound or followed with the rig's own transforms.
 */
#pragma once
// A hand-built humanoid rig for the bone components' tests:
//
//     Body (Animator)
//       Armature
//         pelvis            Hips
//           spine           Spine
//             chest         Chest
//               neck
//                 head      Head
//                   hat_socket
//               socket      (first "socket" in depth-first order)
//           socket          (second)
//           thigh_l         LeftUpperLeg
#include <string>

#include "engine/core/SceneObject.h"
#include "engine/render/Animator.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core::Testing {

class HumanoidRigFixture : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        body = &Engine::SceneObject::Create("Body");
        animator = &body->AddComponent<Engine::Animator>();
        Engine::Transform& armature = Bone("Armature", body->GetTransform(), {0, 0, 0});
        pelvis = &Bone("pelvis", armature, {0, 1, 0});
        spine = &Bone("spine", *pelvis, {0, 0.2f, 0});
        chest = &Bone("chest", *spine, {0, 0.2f, 0});
        Engine::Transform& neck = Bone("neck", *chest, {0, 0.2f, 0});
        head = &Bone("head", neck, {0, 0.1f, 0});
        hatSocket = &Bone("hat_socket", *head, {0, 0.15f, 0});
        // Sibling order matters here: spine was added to pelvis before the second socket, so a
        // depth-first walk finishes the whole spine branch, this socket included, before it
        // reaches the other one.
        firstSocket = &Bone("socket", *chest, {0.3f, 0, 0});
        secondSocket = &Bone("socket", *pelvis, {-0.3f, 0, 0});
        thigh = &Bone("thigh_l", *pelvis, {0.1f, -0.1f, 0});
        // Neck, hat_socket and both sockets get no humanoid entry and can only be found by name.
        // LeftHand is left out as well, and tests use it as the bone that is absent.
        animator->SetBoneTransform(Engine::HumanBodyBones::Hips, pelvis);
        animator->SetBoneTransform(Engine::HumanBodyBones::Spine, spine);
        animator->SetBoneTransform(Engine::HumanBodyBones::Chest, chest);
        animator->SetBoneTransform(Engine::HumanBodyBones::Head, head);
        animator->SetBoneTransform(Engine::HumanBodyBones::LeftUpperLeg, thigh);
    }

    // The offset is relative to the parent, so heights add up along the chain: head sits at 1 +
    // 0.2 + 0.2 + 0.2 + 0.1 = 1.7 above the body.
    static Engine::Transform& Bone(const std::string& name, Engine::Transform& parent, const glm::vec3& local) {
        Engine::Transform& t = Engine::SceneObject::Create(name, &parent).GetTransform();
        t.SetLocalPosition(local);
        return t;
    }

    // Plain pointers to transforms created in SetUp; nothing here deletes them.
    Engine::SceneObject* body = nullptr;
    Engine::Animator* animator = nullptr;
    Engine::Transform* pelvis = nullptr;
    Engine::Transform* spine = nullptr;
    Engine::Transform* chest = nullptr;
    Engine::Transform* head = nullptr;
    Engine::Transform* hatSocket = nullptr;
    Engine::Transform* firstSocket = nullptr;
    Engine::Transform* secondSocket = nullptr;
    Engine::Transform* thigh = nullptr;
};

}  // namespace GameCode::Core::Testing
