// The access point's registries, pool shortcuts and material forwards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/SceneObject.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Shader.h"
#include "src/core/access/GameCorePublicAccess.h"
#include "src/core/pools/VeltoAsyncSceneObjectPool.h"
#include "src/core/pools/VeltoAsyncSceneObjectPoolLifeManager.h"
#include "src/core/pools/VeltoAsyncSceneObjectPoolLink.h"
#include "src/core/effects/VeltoMaterialProperty.h"
#include "tests/src/core/pools/SceneObjectTemplateFixture.h"

namespace GameCode::Core {
namespace {

using Engine::Ref;
using Engine::SceneObject;
using Access = GameCorePublicAccess;

class GameCorePublicAccessRegistryTest : public Testing::SceneObjectTemplateFixture {
protected:
    void SetUp() override {
        SceneObjectTemplateFixture::SetUp();
        Access::ResetForTests();
    }
    void TearDown() override {
        Access::ResetForTests();
        SceneObjectTemplateFixture::TearDown();
    }

    // A listener that writes "name:count" lines.
    Access::ItemCollideCallback ItemListener(const std::string& tag) {
        return std::make_shared<const std::function<void(Ref<SceneObject>, int)>>(
            [this, tag](Ref<SceneObject> collider, int count) {
                heard_.push_back(tag + " " + (collider ? collider->Name() : "dead") + ":" + std::to_string(count));
            });
    }
    Access::RideCountCallback RideListener(const std::string& tag) {
        return std::make_shared<const std::function<void(int)>>(
            [this, tag](int count) { heard_.push_back(tag + " " + std::to_string(count)); });
    }
    std::vector<std::string> Heard() { return std::exchange(heard_, {}); }

    std::vector<std::string> heard_;
};

using Lines = std::vector<std::string>;

TEST_F(GameCorePublicAccessRegistryTest, CollectableRegistryScriptedSequence) {
    SceneObject& a = SceneObject::Create("A");
    SceneObject& b = SceneObject::Create("B");
    SceneObject& c = SceneObject::Create("C");
    SceneObject& t1 = SceneObject::Create("T1");
    SceneObject& t2 = SceneObject::Create("T2");
    Access::AddCollectableItemCollide(&a, &t1);  // no listener: nothing heard
    Access::AddCollectableItemCollide(&a, &t2);
    Access::AddCollectableItemCollide(&b, &t1);

    auto first = ItemListener("first");
    Access::RegisterItemCollide(first);
    EXPECT_EQ(Heard(), (Lines{"first A:2", "first B:1"})) << "the replay reaches the new listener only";
    auto second = ItemListener("second");
    Access::RegisterItemCollide(second);
    EXPECT_EQ(Heard(), (Lines{"second A:2", "second B:1"}));
    Access::RegisterItemCollide(nullptr);
    Access::UnregisterItemCollide(second);

    // A duplicate add keeps one entry and still notifies.
    Access::AddCollectableItemCollide(&c, &t1);
    Access::AddCollectableItemCollide(&c, &t1);
    EXPECT_EQ(Heard(), (Lines{"first C:1", "first C:1"}));

    // The list handed out is the registry's own, and stays valid once its entry is gone.
    std::shared_ptr<const Access::ItemList> triggers;
    ASSERT_TRUE(Access::TryGetCollectableItems(&c, triggers));
    Access::AddCollectableItemCollide(&c, &t2);
    EXPECT_EQ(triggers->size(), 2u);
    Access::RemoveCollectableItemCollide(&c, &t1);
    Access::RemoveCollectableItemCollide(&c, &t2);  // the last trigger removes the entry
    EXPECT_FALSE(Access::TryGetCollectableItems(&c, triggers));
    EXPECT_EQ(triggers, nullptr);
    EXPECT_EQ(Heard(), (Lines{"first C:2", "first C:1", "first C:0"}));

    SceneObject& none = SceneObject::Create("none");
    Access::RemoveCollectableItemCollide(&none, &t1);  // no entry: notified with 0, nothing changes
    Access::AddCollectableItemCollide(nullptr, &t1);    // missing collider: nothing at all
    EXPECT_EQ(Heard(), (Lines{"first none:0"}));

    // Clean-up skips the destroyed collider's notification but removes its entry.
    std::shared_ptr<const Access::ItemList> kept;
    ASSERT_TRUE(Access::TryGetCollectableItems(&a, kept));
    Engine::DestroyImmediate(b);
    Access::CleanupCollectableItemCollide();
    EXPECT_EQ(Heard(), (Lines{"first A:0"}));
    EXPECT_FALSE(Access::TryGetCollectableItems(&a, triggers));
    EXPECT_EQ(kept->size(), 2u) << "a list handed out outlives the registry's entry";
    Access::RegisterItemCollide(ItemListener("late"));
    EXPECT_TRUE(Heard().empty());
}

TEST_F(GameCorePublicAccessRegistryTest, ChangingTheCollectableRegistryWhileItWalksFailsClearly) {
    SceneObject& a = SceneObject::Create("A");
    SceneObject& b = SceneObject::Create("B");
    SceneObject& t = SceneObject::Create("T");
    Access::AddCollectableItemCollide(&a, &t);
    Access::AddCollectableItemCollide(&b, &t);

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"add", [&] { Access::AddCollectableItemCollide(&a, &SceneObject::Create("U")); }},
        {"remove", [&] { Access::RemoveCollectableItemCollide(&b, &t); }},
        {"clean-up", [] { Access::CleanupCollectableItemCollide(); }},
    };
    for (const Case& c : cases) {
        auto changer = std::make_shared<const std::function<void(Ref<SceneObject>, int)>>(
            [&c](Ref<SceneObject>, int) { c.change(); });
        try {
            Access::RegisterItemCollide(changer);
            ADD_FAILURE() << c.name << ": the change during the replay went through";
        } catch (const Engine::InvalidOperation& error) {
            EXPECT_STREQ(error.what(), Access::kRegistryWalkError) << c.name;
        }
        // The listener stays registered; the registry is unchanged and usable again.
        std::shared_ptr<const Access::ItemList> triggers;
        EXPECT_TRUE(Access::TryGetCollectableItems(&b, triggers)) << c.name;
        EXPECT_EQ(triggers->size(), 1u) << c.name;
        Access::UnregisterItemCollide(changer);
    }
    // A throwing listener during the clean-up leaves the map as it was.
    auto throwing = std::make_shared<const std::function<void(Ref<SceneObject>, int)>>(
        [](Ref<SceneObject>, int count) { if (count == 0) throw std::runtime_error("listener failed"); });
    Access::RegisterItemCollide(throwing);
    EXPECT_THROW(Access::CleanupCollectableItemCollide(), std::runtime_error);
    std::shared_ptr<const Access::ItemList> triggers;
    EXPECT_TRUE(Access::TryGetCollectableItems(&a, triggers));
    Access::UnregisterItemCollide(throwing);
    Access::CleanupCollectableItemCollide();
    EXPECT_FALSE(Access::TryGetCollectableItems(&a, triggers));
}

TEST_F(GameCorePublicAccessRegistryTest, RideRegistryKeepsADestroyedRideThatCanNoLongerBeRemoved) {
    auto listener = RideListener("rides");
    Access::RegisterPlayingRideCount(listener);
    EXPECT_EQ(Heard(), (Lines{"rides 0"}));
    SceneObject& wheel = SceneObject::Create("wheel");
    SceneObject& coaster = SceneObject::Create("coaster");
    Access::AddPlayingRideObject(&wheel);
    Access::AddPlayingRideObject(&wheel);  // already there: the count is told again
    Access::AddPlayingRideObject(&coaster);
    EXPECT_EQ(Heard(), (Lines{"rides 1", "rides 1", "rides 2"}));

    Ref<SceneObject> wheelRef = &wheel;
    Engine::DestroyImmediate(wheel);
    Access::RemovePlayingRideObject(wheelRef);
    EXPECT_EQ(Heard(), (Lines{"rides 2"}));
    Ref<SceneObject> playing;
    ASSERT_TRUE(Access::TryGetPlayingRideObject(playing));
    EXPECT_EQ(playing.Get(), &coaster) << "the destroyed ride is skipped";
    auto late = RideListener("late");
    Access::RegisterPlayingRideCount(late);
    EXPECT_EQ(Heard(), (Lines{"late 2"})) << "the destroyed ride still counts";

    Access::UnregisterPlayingRideCount(late);
    Access::RemovePlayingRideObject(&coaster);
    EXPECT_EQ(Heard(), (Lines{"rides 1"}));
    EXPECT_FALSE(Access::TryGetPlayingRideObject(playing));
    EXPECT_TRUE(playing.IsEmpty());
}

TEST_F(GameCorePublicAccessRegistryTest, ReturnToPoolOrDestroyWithoutAPoolDestroys) {
    SceneObject& plain = SceneObject::Create("plain");
    SceneObject& orphan = SceneObject::Create("orphan");
    orphan.AddComponent<VeltoAsyncSceneObjectPoolLink>();  // its pool is none
    const Ref<SceneObject> plainRef = &plain;
    const Ref<SceneObject> orphanRef = &orphan;
    Access::ReturnToPoolOrDestroy(plainRef);
    Access::ReturnToPoolOrDestroy(orphanRef);
    Access::ReturnToPoolOrDestroy(nullptr);
    StepFrames(1);
    EXPECT_FALSE(plainRef);
    EXPECT_FALSE(orphanRef);
}

TEST_F(GameCorePublicAccessRegistryTest, PoolShortcutsReturnAndPutPoolsMarkedAwakeToSleep) {
    Access::MakeAllUnusedPoolToSleep();  // no life manager: nothing happens
    ASSERT_NE(VeltoAsyncSceneObjectPoolLifeManager::Warmup().GetResultBlocking(), nullptr);
    auto kept = VeltoAsyncSceneObjectPool::CreatePoolAndWait(kSpark, false, 1, 2).GetResultBlocking();
    kept->SetDontAutoSleep(true);
    auto busy = VeltoAsyncSceneObjectPool::CreatePoolAndWait(kSmoke, false, 1, 2).GetResultBlocking();
    Ref<SceneObject> out;
    ASSERT_TRUE(busy->TryGetObject(nullptr, out));

    Access::MakeAllUnusedPoolToSleep();
    EXPECT_TRUE(kept->IsSleeping()) << "the stay-awake mark is ignored";
    EXPECT_FALSE(busy->IsSleeping()) << "a pool with an instance out stays awake";

    Access::ReturnToPoolOrDestroy(out);
    EXPECT_EQ(busy->CurrentAliveCount(), 0);
    EXPECT_TRUE(out.Get() != nullptr && !out->ActiveSelf()) << "handed back switched off";
    Access::MakeAllUnusedPoolToSleep();
    EXPECT_TRUE(busy->IsSleeping());
}

TEST_F(GameCorePublicAccessRegistryTest, MaterialForwardsLookOnTheObjectOnly) {
    SceneObject& parent = SceneObject::Create("parent");
    auto& renderer = parent.AddComponent<Engine::MeshRenderer>();
    renderer.SetSharedMaterial(Engine::Material::Create("Body"));
    parent.AddComponent<VeltoMaterialProperty>().meshRenderers = {&renderer};
    SceneObject& child = SceneObject::Create("child");
    child.GetTransform().SetParent(&parent.GetTransform());

    Access::SetMaterialProperty(&child, "_Alpha", 0.5f);
    EXPECT_FALSE(renderer.HasInstanceMaterial()) << "parents are not searched";
    const int id = Engine::Shader::PropertyToID("_Tint");
    Access::SetMaterialProperty(&parent, "_Alpha", 0.5f);
    Access::SetMaterialProperty(&parent, Engine::Shader::PropertyToID("_Glow"), 2.0f);
    Access::SetMaterialProperty(&parent, "_Wind", glm::vec4(1, 2, 3, 4));
    Access::SetMaterialProperty(&parent, Engine::Shader::PropertyToID("_Wind2"), glm::vec4(4, 3, 2, 1));
    Access::SetMaterialProperty(&parent, "_Rim", Engine::Color{0, 0, 1, 1});
    Access::SetMaterialProperty(&parent, id, Engine::Color{1, 0, 0, 1});
    const Engine::Material& own = *renderer.SharedMaterial();
    EXPECT_EQ(own.GetFloat("_Alpha"), 0.5f);
    EXPECT_EQ(own.GetFloat("_Glow"), 2.0f);
    EXPECT_EQ(own.GetVector("_Wind"), glm::vec4(1, 2, 3, 4));
    EXPECT_EQ(own.GetVector("_Wind2"), glm::vec4(4, 3, 2, 1));
    EXPECT_EQ(own.GetColor("_Rim"), (Engine::Color{0, 0, 1, 1}));
    EXPECT_EQ(own.GetColor(id), (Engine::Color{1, 0, 0, 1}));
}

}  // namespace
}  // namespace GameCode::Core
