/*
 * Checks how a counted reference balances loads against releases. Its own RefCount rises with each
 * load, while the count Assets keeps for the same key stays at one until the last release drops
 * both to zero. The tests read the two counts side by side and use handle validity and the build
 * count to tell whether the asset was really let go. Refused calls, moves and the JSON form are
 * covered too, and a test that loads also gives its loads back before it ends.
 */
#include "src/core/pools/VeltoCountedAssetReferenceSceneObject.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "SceneObjectTemplateFixture.h"
#include "engine/assets/Assets.h"
#include "engine/core/Errors.h"
#include "engine/web/Texture.h"

namespace {

using Engine::Assets;
using GameCode::Core::VeltoCountedAssetReferenceSceneObject;
using GameCode::Core::Testing::SceneObjectTemplateFixture;

class VeltoCountedAssetReferenceSceneObjectTest : public SceneObjectTemplateFixture {};

// A copy would hold the same loads under a second count.
static_assert(!std::is_copy_constructible_v<VeltoCountedAssetReferenceSceneObject>);
static_assert(!std::is_copy_assignable_v<VeltoCountedAssetReferenceSceneObject>);
// Moving stays allowed because the count and the load it stands for can pass to one new owner
// together.
static_assert(std::is_move_constructible_v<VeltoCountedAssetReferenceSceneObject>);
static_assert(std::is_move_assignable_v<VeltoCountedAssetReferenceSceneObject>);

// FAIL() returns from this helper without throwing, so it cannot land in the catch below, and the
// calling test carries on afterwards. An exception of another type is not caught here and fails
// the test through gtest.
void ExpectNotImplemented(const std::function<void()>& call, const char* message) {
    try {
        call();
        FAIL() << "expected the not-implemented error";
    } catch (const Engine::NotImplemented& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

TEST_F(VeltoCountedAssetReferenceSceneObjectTest, LoadsShareOneLoadUntilTheBalancingRelease) {
    VeltoCountedAssetReferenceSceneObject reference(kSpark);
    const auto first = reference.LoadAssetAsync();
    const auto second = reference.LoadAssetAsync();
    EXPECT_EQ(reference.RefCount(), 2);
    EXPECT_TRUE(first == second);
    // Two loads through the reference cost Assets a single one: the reference counts 2, Assets
    // counts 1.
    EXPECT_EQ(Assets::ReferenceCount(kSpark), 1);

    reference.ReleaseAsset();
    EXPECT_EQ(reference.RefCount(), 1);
    EXPECT_TRUE(first.IsValid());
    EXPECT_EQ(Assets::ReferenceCount(kSpark), 1);

    reference.ReleaseAsset();
    EXPECT_EQ(reference.RefCount(), 0);
    // Holding a copy of the handle does not keep the load alive: first turns invalid once the
    // count goes 2, 1, 0, though it is still in scope.
    EXPECT_FALSE(first.IsValid());
    EXPECT_EQ(Assets::ReferenceCount(kSpark), 0);

    // A release with nothing to balance changes nothing and reaches no load.
    reference.ReleaseAsset();
    // The count stops at 0. Were it to reach -1, the next load would bring it back to 0 instead of
    // 1.
    EXPECT_EQ(reference.RefCount(), 0);
    const auto fresh = reference.LoadAssetAsync();
    EXPECT_FALSE(fresh == first);
    EXPECT_EQ(reference.RefCount(), 1);
    // One build served the first two loads together, and the load after the full release needed a
    // second.
    EXPECT_EQ(Assets::BuildCount(kSpark), 2);
    reference.ReleaseAsset();
}

TEST_F(VeltoCountedAssetReferenceSceneObjectTest, TypedAndUntypedLoadsCountTogether) {
    VeltoCountedAssetReferenceSceneObject reference(kSpark);
    const auto typed = reference.LoadAssetAsync<Engine::ObjectTemplate>();
    EXPECT_EQ(reference.RefCount(), 1);  // once, though the typed form goes through the untyped one
    const auto untyped = reference.LoadAssetAsync();
    EXPECT_EQ(reference.RefCount(), 2);
    EXPECT_TRUE(typed == untyped);
    ASSERT_TRUE(untyped.Succeeded());
    EXPECT_EQ(untyped.Result()->Name(), "Spark");
    EXPECT_EQ(Assets::BuildCount(kSpark), 1);
    reference.ReleaseAsset();
    reference.ReleaseAsset();
    EXPECT_EQ(Assets::ReferenceCount(kSpark), 0);
}

TEST_F(VeltoCountedAssetReferenceSceneObjectTest, EverythingButLoadAndReleaseIsRefused) {
    VeltoCountedAssetReferenceSceneObject reference(kSpark);
    const char* onlyObjects = VeltoCountedAssetReferenceSceneObject::kOnlySceneObjectError;
    const char* onlyLoad = VeltoCountedAssetReferenceSceneObject::kOnlyLoadAndReleaseError;
    // Refused on an empty reference first, then again with a load in place, so the answer is shown
    // not to depend on what is loaded.
    ExpectNotImplemented([&] { (void)reference.LoadAssetAsync<Engine::Texture>(); }, onlyObjects);
    EXPECT_EQ(reference.RefCount(), 0);
    (void)reference.LoadAssetAsync();
    ExpectNotImplemented([&] { (void)reference.LoadAssetAsync<Engine::Texture>(); }, onlyObjects);
    ExpectNotImplemented([&] { (void)reference.InstantiateAsync(); }, onlyLoad);
    ExpectNotImplemented([&] { (void)reference.InstantiateAsync(glm::vec3(0), glm::quat(1, 0, 0, 0)); }, onlyLoad);
    Engine::SceneObject& object = Engine::SceneObject::Create("Any");
    ExpectNotImplemented([&] { (void)reference.ReleaseInstance(object); }, onlyLoad);
    // The one real load is still the only one counted after four refused calls: a refusal neither
    // adds to the count nor takes from it.
    EXPECT_EQ(reference.RefCount(), 1);
    reference.ReleaseAsset();
}

TEST_F(VeltoCountedAssetReferenceSceneObjectTest, AMoveTakesTheCountAndTheLoadAlong) {
    VeltoCountedAssetReferenceSceneObject original(kSpark);
    const auto load = original.LoadAssetAsync();
    (void)original.LoadAssetAsync();
    VeltoCountedAssetReferenceSceneObject moved(std::move(original));
    EXPECT_EQ(moved.RefCount(), 2);
    EXPECT_TRUE(moved.OperationHandle() == load);
    // The source must drop to 0, or its next release would give back a load that now belongs to
    // moved.
    EXPECT_EQ(original.RefCount(), 0);  // NOLINT(bugprone-use-after-move): left empty on purpose
    original.ReleaseAsset();
    EXPECT_EQ(Assets::ReferenceCount(kSpark), 1);

    // Assigned over a loaded reference: the loads held there are released.
    VeltoCountedAssetReferenceSceneObject other(kSmoke);
    (void)other.LoadAssetAsync();
    other = std::move(moved);
    EXPECT_EQ(Assets::ReferenceCount(kSmoke), 0);
    // The count is replaced, not added to: 2 from moved, rather than 2 plus the 1 that other held
    // on kSmoke.
    EXPECT_EQ(other.RefCount(), 2);
    // Both releases are needed, since the two loads made through original travelled through both
    // moves.
    other.ReleaseAsset();
    other.ReleaseAsset();
    EXPECT_EQ(Assets::ReferenceCount(kSpark), 0);
}

TEST_F(VeltoCountedAssetReferenceSceneObjectTest, ReadsAndWritesAsItsGuidText) {
    VeltoCountedAssetReferenceSceneObject reference(kSpark);
    const nlohmann::json json = reference;
    // The JSON value is the bare GUID string, with no object around it and no count inside.
    EXPECT_EQ(json, kSpark);
    auto read = json.get<VeltoCountedAssetReferenceSceneObject>();
    EXPECT_EQ(read.AssetGUID(), kSpark);
    // Reading a reference back loads nothing, so it starts with a count of 0.
    EXPECT_EQ(read.RefCount(), 0);
}

}  // namespace
