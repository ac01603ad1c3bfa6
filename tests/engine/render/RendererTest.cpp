/*
 * Checks how a mesh renderer tells shared materials from its own instance. GetMaterial copies the
 * first slot, puts the copy in that slot and hands back the same copy on later calls, so changes
 * made through it do not reach other renderers. The tests also cover slots with nothing to copy,
 * replacing an instance, and materials built from data.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/render/MeshRenderer.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class RendererTest : public Testing::EngineFixture {};

TEST_F(RendererTest, InstanceIsMadeOnceFromTheFirstSlotAndLeavesTheSharedMaterialAlone) {
    auto shared = Material::Create("Body");
    shared->SetFloat("_Alpha", 1.0f);
    auto second = Material::Create("Trim");
    auto& a = SceneObject::Create("a").AddComponent<MeshRenderer>();
    auto& b = SceneObject::Create("b").AddComponent<MeshRenderer>();
    a.SetSharedMaterials({shared, second});
    b.SetSharedMaterial(shared);
    EXPECT_FALSE(a.HasInstanceMaterial());

    // The first call makes the copy, taking over the values set so far, such as the alpha of 1.
    std::shared_ptr<Material> own = a.GetMaterial();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared);
    EXPECT_EQ(own->Name(), "Body (Instance)");
    EXPECT_EQ(own->GetFloat("_Alpha"), 1.0f);
    EXPECT_EQ(a.GetMaterial(), own);
    EXPECT_TRUE(a.HasInstanceMaterial());
    EXPECT_EQ(a.SharedMaterial(), own);     // the renderer draws with its copy from now on
    EXPECT_EQ(a.SharedMaterials()[1], second);  // other slots keep the shared ones

    own->SetFloat("_Alpha", 0.0f);
    EXPECT_EQ(shared->GetFloat("_Alpha"), 1.0f);
    EXPECT_EQ(b.SharedMaterial(), shared);
    // The second renderer still draws with the shared material, so the alpha of 0 written to the
    // copy must not show here.
    EXPECT_EQ(b.SharedMaterial()->GetFloat("_Alpha"), 1.0f);
}

TEST_F(RendererTest, NewInstanceAfterTheOldOneIsDestroyedOrReplaced) {
    auto& renderer = SceneObject::Create("r").AddComponent<MeshRenderer>();
    EXPECT_EQ(renderer.GetMaterial(), nullptr);  // no first slot
    renderer.SetSharedMaterials({nullptr});
    EXPECT_EQ(renderer.GetMaterial(), nullptr);  // empty first slot

    auto shared = Material::Create("Body");
    renderer.SetSharedMaterial(shared);
    auto first = renderer.GetMaterial();
    // A destroyed first slot yields nothing to copy from.
    first->Destroy();
    EXPECT_FALSE(renderer.HasInstanceMaterial());
    EXPECT_EQ(renderer.GetMaterial(), nullptr);

    // Assigning the shared material again replaces the destroyed copy in the slot, so the next
    // GetMaterial has a live source.
    renderer.SetSharedMaterial(shared);
    auto second = renderer.GetMaterial();
    ASSERT_NE(second, nullptr);
    // The variable first still holds the destroyed material, so its address cannot have been
    // reused and comparing pointers is meaningful.
    EXPECT_NE(second, first);
}

TEST_F(RendererTest, DataTemplatesGiveEachCopyItsOwnMaterials) {
    // The null entry must stay as an empty second slot and not be dropped, or the later slots
    // would shift.
    const auto fields = nlohmann::json::parse(R"({"materials": [{"name": "Body", "floats": {"_Alpha": 0.5}}, null]})");
    auto& one = static_cast<MeshRenderer&>(ComponentRegistry::Add(SceneObject::Create("one"), "MeshRenderer", fields));
    auto& two = static_cast<MeshRenderer&>(ComponentRegistry::Add(SceneObject::Create("two"), "MeshRenderer", fields));
    ASSERT_EQ(one.SharedMaterials().size(), 2u);
    EXPECT_EQ(one.SharedMaterials()[1], nullptr);
    EXPECT_EQ(one.SharedMaterial()->Name(), "Body");
    EXPECT_EQ(one.SharedMaterial()->GetFloat("_Alpha"), 0.5f);
    // Both components are built from the same data, yet each gets separate material objects.
    EXPECT_NE(one.SharedMaterial(), two.SharedMaterial());

    SceneObject& bad = SceneObject::Create("bad");
    EXPECT_THROW(ComponentRegistry::Add(bad, "MeshRenderer", nlohmann::json::parse(R"({"materials": {}})")),
                 std::invalid_argument);
    // A component whose data is refused must not stay behind on the object.
    EXPECT_EQ(bad.GetComponent<MeshRenderer>(), nullptr);
}

}  // namespace
}  // namespace Engine
