/*
 * Exercises a component that gives each listed renderer its own copy of its material on the first
 * SetValue, writes there, and passes the value on to member components below it. Membership
 * follows the hierarchy: reparenting an object, or something above it, makes the components
 * involved look for a root again. The tests build small trees with Make, rearrange them, and
 * compare currentRoot on the member's side with subAnimators on the root's. WriteCount shows
 * whether a value reached a material once, twice or not at all.
 */
#include "src/core/effects/VeltoMaterialProperty.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/InstantiationContext.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Shader.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

using Engine::Material;
using Engine::MeshRenderer;
using Engine::SceneObject;

class VeltoMaterialPropertyTest : public Engine::Testing::EngineFixture {
protected:
    // An object with a renderer on a fresh shared material and the component listing it.
    struct Part {
        SceneObject* object;
        MeshRenderer* renderer;
        VeltoMaterialProperty* property;
    };
    Part Make(const std::string& name, SceneObject* parent = nullptr, std::shared_ptr<Material> shared = nullptr) {
        SceneObject& object = SceneObject::Create(name);
        auto& renderer = object.AddComponent<MeshRenderer>();
        renderer.SetSharedMaterial(shared ? shared : Material::Create(name));
        auto& property = object.AddComponent<VeltoMaterialProperty>();
        property.meshRenderers = {&renderer};
        // The parent is set last: there is none yet when the component is added, so joining a root
        // is brought about by the move.
        if (parent != nullptr) object.GetTransform().SetParent(&parent->GetTransform());
        return {&object, &renderer, &property};
    }
    static float Alpha(const Part& part) { return part.renderer->SharedMaterial()->GetFloat("_Alpha"); }
    static void Move(const Part& part, SceneObject* parent) {
        part.object->GetTransform().SetParent(parent ? &parent->GetTransform() : nullptr);
    }
    static std::vector<VeltoMaterialProperty*> Members(const Part& root) {
        std::vector<VeltoMaterialProperty*> members;
        // The list is optional; one never set and one emptied both read as no members here.
        if (root.property->subAnimators) {
            for (const auto& member : *root.property->subAnimators) members.push_back(member.Get());
        }
        return members;
    }
};

TEST_F(VeltoMaterialPropertyTest, ObjectsSharingAMaterialChangeAlone) {
    auto shared = Material::Create("Body");
    shared->SetFloat("_Alpha", 1.0f);
    Part first = Make("first", nullptr, shared);
    Part second = Make("second", nullptr, shared);
    first.property->SetValue("_Alpha", 0.25f);
    EXPECT_EQ(Alpha(first), 0.25f);
    // The first SetValue copied the material and put the copy in the first renderer's slot, so the
    // second renderer still shows the original's 1.0.
    EXPECT_EQ(Alpha(second), 1.0f);
    EXPECT_EQ(shared->GetFloat("_Alpha"), 1.0f);
    ASSERT_TRUE(first.property->cachedMaterials);
    EXPECT_EQ(first.property->cachedMaterials->front(), first.renderer->SharedMaterial());
    EXPECT_FALSE(second.property->cachedMaterials) << "no copies before the first value";

    // All six forms reach the same copy.
    const int tint = Engine::Shader::PropertyToID("_Tint");
    first.property->SetValue(Engine::Shader::PropertyToID("_Alpha"), 0.5f);
    first.property->SetValue("_Wind", glm::vec4(1, 2, 3, 4));
    first.property->SetValue(Engine::Shader::PropertyToID("_Wind2"), glm::vec4(4, 3, 2, 1));
    first.property->SetValue("_Rim", Engine::Color{0, 1, 0, 1});
    first.property->SetValue(tint, Engine::Color{1, 0, 0, 1});
    const auto& own = *first.renderer->SharedMaterial();
    EXPECT_EQ(own.GetFloat("_Alpha"), 0.5f);
    EXPECT_EQ(own.GetVector("_Wind"), glm::vec4(1, 2, 3, 4));
    EXPECT_EQ(own.GetVector("_Wind2"), glm::vec4(4, 3, 2, 1));
    EXPECT_EQ(own.GetColor("_Rim"), (Engine::Color{0, 1, 0, 1}));
    EXPECT_EQ(own.GetColor(tint), (Engine::Color{1, 0, 0, 1}));
    EXPECT_EQ(first.property->cachedMaterials->size(), 1u) << "copies are made once";
}

TEST_F(VeltoMaterialPropertyTest, AWeaponJoinsTheCharacterBelowItsHandAndLeavesWhenMovedAway) {
    Part character = Make("character");
    SceneObject& hand = SceneObject::Create("hand");
    hand.GetTransform().SetParent(&character.object->GetTransform());
    Part weapon = Make("weapon", &hand);
    EXPECT_TRUE(weapon.property->isChild);
    // The hand has no component, so the search for a root goes on past it to the character.
    EXPECT_EQ(weapon.property->currentRoot.Get(), character.property);
    EXPECT_EQ(Members(character), (std::vector<VeltoMaterialProperty*>{weapon.property}));

    character.property->SetValue("_Alpha", 0.5f);
    EXPECT_EQ(Alpha(weapon), 0.5f);

    SceneObject& rack = SceneObject::Create("rack");
    Move(weapon, &rack);
    // Nothing at or above the rack has the component, so the weapon leaves the character's list
    // and stands without a root.
    EXPECT_FALSE(weapon.property->isChild);
    EXPECT_EQ(weapon.property->currentRoot.Get(), nullptr);
    EXPECT_TRUE(Members(character).empty());
    character.property->SetValue("_Alpha", 0.0f);
    EXPECT_EQ(Alpha(weapon), 0.5f);

    // Values set before a member joins are not replayed to it.
    Move(weapon, &hand);
    EXPECT_EQ(Alpha(weapon), 0.5f);
}

TEST_F(VeltoMaterialPropertyTest, CBelowBBelowAJoinsAAndValuesReachEveryMemberOnce) {
    Part a = Make("A");
    Part b = Make("B", a.object);
    Part c = Make("C", b.object);
    // B is already a member of A, so C takes B's root instead of B itself, and a tree built from
    // the top down stays one level deep.
    EXPECT_EQ(c.property->currentRoot.Get(), a.property);
    EXPECT_FALSE(b.property->subAnimators) << "children never get members";
    EXPECT_EQ(Members(a), (std::vector<VeltoMaterialProperty*>{b.property, c.property}));

    a.property->SetValue("_Alpha", 0.5f);
    for (const Part* part : {&a, &b, &c}) {
        EXPECT_EQ(Alpha(*part), 0.5f) << part->object->Name();
        // One write each: were C listed by B as well as by A, it would get the value twice.
        EXPECT_EQ(part->renderer->SharedMaterial()->WriteCount(), 1u) << part->object->Name();
    }
}

TEST_F(VeltoMaterialPropertyTest, ARootMovedBelowAnotherKeepsItsMembersAndPassesValuesOn) {
    struct Row {
        const char* name;
        bool throughHolder;  // the object moved is a holder above the root, without the component
    };
    for (const Row& row : {Row{"the root moved", false}, Row{"a holder above the root moved", true}}) {
        SCOPED_TRACE(row.name);
        Part upper = Make("upper");
        SceneObject& holder = SceneObject::Create("holder");
        Part root = Make("root", row.throughHolder ? &holder : nullptr);
        Part member = Make("member", root.object);
        SceneObject& moved = row.throughHolder ? holder : *root.object;

        moved.GetTransform().SetParent(&upper.object->GetTransform());
        EXPECT_EQ(root.property->currentRoot.Get(), upper.property);
        // The upper one lists only the root that was moved in, while the member stays with its old
        // root. A value set on upper therefore takes two steps, from upper to root and from root
        // to member.
        EXPECT_EQ(Members(upper), (std::vector<VeltoMaterialProperty*>{root.property}));
        EXPECT_EQ(Members(root), (std::vector<VeltoMaterialProperty*>{member.property}));
        EXPECT_EQ(member.property->currentRoot.Get(), root.property);
        upper.property->SetValue("_Alpha", 0.5f);
        for (const Part* part : {&upper, &root, &member}) {
            EXPECT_EQ(Alpha(*part), 0.5f) << part->object->Name();
            EXPECT_EQ(part->renderer->SharedMaterial()->WriteCount(), 1u) << part->object->Name();
        }
        // Values go downwards only: the member follows, and the upper one stays at 0.5.
        root.property->SetValue("_Alpha", 0.25f);
        EXPECT_EQ(Alpha(member), 0.25f);
        EXPECT_EQ(Alpha(upper), 0.5f);

        moved.GetTransform().SetParent(nullptr);
        EXPECT_FALSE(root.property->isChild);
        EXPECT_TRUE(Members(upper).empty());
        EXPECT_EQ(Members(root), (std::vector<VeltoMaterialProperty*>{member.property}));
    }
}

TEST_F(VeltoMaterialPropertyTest, AMemberBelowAMovedHolderFollowsItToTheNewRoot) {
    Part first = Make("first");
    Part second = Make("second");
    SceneObject& hand = SceneObject::Create("hand");
    hand.GetTransform().SetParent(&first.object->GetTransform());
    Part weapon = Make("weapon", &hand);
    // Only the hand moves, and it has no component; the weapon below it still has to leave the
    // first list and join the second.
    hand.GetTransform().SetParent(&second.object->GetTransform());
    EXPECT_EQ(weapon.property->currentRoot.Get(), second.property);
    EXPECT_TRUE(Members(first).empty());
    EXPECT_EQ(Members(second), (std::vector<VeltoMaterialProperty*>{weapon.property}));
}

TEST_F(VeltoMaterialPropertyTest, NoComponentBecomesItsOwnRootAcrossSubtreeMoves) {
    // X holds a member M and is moved, with M, below Z and back out and below M's sibling.
    Part z = Make("Z");
    Part x = Make("X");
    Part m = Make("M", x.object);
    SceneObject& sibling = SceneObject::Create("sibling");
    sibling.GetTransform().SetParent(&x.object->GetTransform());
    Part n = Make("N", &sibling);
    // A second component on X's own object must never be taken as X's root.
    auto& twin = x.object->AddComponent<VeltoMaterialProperty>();

    // The moves run one after another on the same tree, so each starts from what the last one
    // left. The first already gives a chain of two: M has root X, which now has root Z.
    const std::function<void()> moves[] = {
        [&] { Move(x, z.object); },
        [&] { Move(x, nullptr); },
        [&] { Move(m, &sibling); },
        [&] { Move(n, m.object); },
        [&] { Move(z, n.object); },  // a root below a member joins that member's root
    };
    for (const auto& move : moves) {
        move();
        for (VeltoMaterialProperty* p : {z.property, x.property, m.property, n.property, &twin}) {
            EXPECT_NE(p->currentRoot.Get(), p);
            if (p->currentRoot) {
                // Comparing owners is stricter than comparing components: it also rules out X and
                // its twin taking each other as root.
                EXPECT_NE(&p->currentRoot->Owner(), &p->Owner());
            }
            // A root that joined another tree keeps its members, but no chain of roots comes back.
            int depth = 0;
            for (VeltoMaterialProperty* at = p->currentRoot.Get(); at != nullptr; at = at->currentRoot.Get()) {
                EXPECT_NE(at, p);
                // Ends the walk if the roots form a loop, so the test fails on the depth instead
                // of hanging.
                if (++depth > 4) break;
            }
            EXPECT_LE(depth, 2);
        }
        // Forwarding ends, and each material is written once per value.
        std::vector<std::size_t> before;
        // Counts build up from move to move, so only the difference from here on is judged.
        for (const Part* part : {&z, &x, &m, &n}) before.push_back(part->renderer->SharedMaterial()->WriteCount());
        z.property->SetValue("_Alpha", 0.5f);
        x.property->SetValue("_Alpha", 0.5f);
        std::size_t i = 0;
        for (const Part* part : {&z, &x, &m, &n}) {
            // Two values were set, so at most two writes; a part reached by only one of them has
            // fewer.
            EXPECT_LE(part->renderer->SharedMaterial()->WriteCount() - before[i++], 2u) << part->object->Name();
        }
    }
}

TEST_F(VeltoMaterialPropertyTest, HandWrittenLoopsNeitherMakeASelfRootNorForwardForever) {
    // The fields are public: a stale root naming the joining component must not be taken.
    Part upper = Make("upper");
    Part lower = Make("lower");
    upper.property->isChild = true;
    // Now upper claims to be a child of lower. Joining below a child means taking that child's
    // root, which for lower would be lower itself; it has to stay without a root instead.
    upper.property->currentRoot = lower.property;
    Move(lower, upper.object);
    EXPECT_FALSE(lower.property->isChild);
    EXPECT_EQ(lower.property->currentRoot.Get(), nullptr);

    // Two components listing each other: a value reaches each once and the call returns.
    Part a = Make("a");
    Part b = Make("b");
    a.property->subAnimators = std::vector<Engine::Ref<VeltoMaterialProperty>>{b.property};
    b.property->subAnimators = std::vector<Engine::Ref<VeltoMaterialProperty>>{a.property};
    // The value goes from a to b, and b's list leads back to a, where the forwarding has to end; a
    // second write would show as a count of 2.
    a.property->SetValue("_Alpha", 0.5f);
    EXPECT_EQ(a.renderer->SharedMaterial()->WriteCount(), 1u);
    EXPECT_EQ(b.renderer->SharedMaterial()->WriteCount(), 1u);
    EXPECT_EQ(Alpha(b), 0.5f);
}

TEST_F(VeltoMaterialPropertyTest, DestroyedMembersLeaveAndADestroyedRootReleasesItsMembers) {
    Part root = Make("root");
    Part kept = Make("kept", root.object);
    Part gone = Make("gone", root.object);
    // Only the component goes. Its object and renderer remain in the tree, so no reparenting takes
    // the member off the root's list; the destruction itself has to.
    Engine::DestroyImmediate(*gone.property);
    EXPECT_EQ(Members(root), (std::vector<VeltoMaterialProperty*>{kept.property}));
    root.property->SetValue("_Alpha", 0.5f);
    EXPECT_EQ(Alpha(kept), 0.5f);

    // The root's object is still the parent of kept, only without the component, so kept has to be
    // released and can then take members itself.
    Engine::DestroyImmediate(*root.property);
    EXPECT_FALSE(kept.property->isChild);
    EXPECT_TRUE(kept.property->currentRoot.IsEmpty());
    // A new member below the released one joins it, not the destroyed root.
    Part late = Make("late", kept.object);
    EXPECT_EQ(late.property->currentRoot.Get(), kept.property);
}

TEST_F(VeltoMaterialPropertyTest, DestroyingTheObjectDestroysTheCopiesExactlyOnce) {
    auto shared = Material::Create("Shared");
    Part part = Make("part", nullptr, shared);
    auto& second = part.object->AddComponent<MeshRenderer>();
    second.SetSharedMaterial(shared);
    part.property->meshRenderers.push_back(&second);
    part.property->meshRenderers.push_back(nullptr);  // a missing renderer gives no copy

    const std::size_t before = Material::LiveCount();
    part.property->SetValue("_Alpha", 0.5f);
    // Two renderers on one shared material still get a copy each, and the null entry gets none:
    // before + 2.
    EXPECT_EQ(Material::LiveCount(), before + 2);
    std::vector<Engine::Ref<Material>> copies;
    // These references do not keep the copies alive, so they can tell later whether the copies are
    // gone.
    for (const auto& copy : *part.property->cachedMaterials) copies.emplace_back(copy.get());
    // The null renderer keeps an empty slot, so the copies stay matched by index to meshRenderers.
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_TRUE(copies[2].IsEmpty());

    Engine::Destroy(*part.object);
    StepFrames(1);
    // A leaked copy would leave the count higher, and destroying the shared material as well would
    // leave it lower.
    EXPECT_EQ(Material::LiveCount(), before);
    EXPECT_FALSE(copies[0]);
    EXPECT_FALSE(copies[1]);
    EXPECT_TRUE(shared->IsAlive()) << "the shared material is not the component's";
}

TEST_F(VeltoMaterialPropertyTest, WithoutRenderersValuesStillReachMembers) {
    SceneObject& holder = SceneObject::Create("holder");
    auto& bare = holder.AddComponent<VeltoMaterialProperty>();
    Part member = Make("member", &holder);
    bare.SetValue("_Alpha", 0.25f);
    ASSERT_TRUE(bare.cachedMaterials);
    // The list is set but empty: the copying step has run with nothing to copy, and the value is
    // still passed on to the member.
    EXPECT_TRUE(bare.cachedMaterials->empty());
    EXPECT_EQ(Alpha(member), 0.25f);
}

TEST_F(VeltoMaterialPropertyTest, DataTemplatesNameRenderersByPath) {
    SceneObject& root = SceneObject::Create("root");
    SceneObject& body = SceneObject::Create("body");
    body.GetTransform().SetParent(&root.GetTransform());
    auto& renderer = body.AddComponent<MeshRenderer>();
    // Made before Add, so that the renderer names in the data can be looked up as paths below
    // root, here the child named body.
    Engine::InstantiationContext context(root);
    auto& property = static_cast<VeltoMaterialProperty&>(Engine::ComponentRegistry::Add(
        root, "VeltoMaterialProperty", nlohmann::json::parse(R"({"meshRenderers": ["body", null]})")));
    // A null in the data keeps its slot as an empty reference rather than being dropped.
    ASSERT_EQ(property.meshRenderers.size(), 2u);
    EXPECT_EQ(property.meshRenderers[0].Get(), &renderer);
    EXPECT_TRUE(property.meshRenderers[1].IsEmpty());
    // A path that leads to no object is an error, unlike null, which is accepted as an empty slot.
    EXPECT_THROW(Engine::ComponentRegistry::Add(SceneObject::Create("other"), "VeltoMaterialProperty",
                                                nlohmann::json::parse(R"({"meshRenderers": ["nowhere"]})")),
                 std::invalid_argument);
}

}  // namespace
}  // namespace GameCode::Core
