/*
 * Tests a reference that holds an asset key and owns at most one load made through it. Loading
 * stores the operation in the reference until ReleaseAsset drops it, and the asset system's
 * reference counts show that nothing stays held. A small component with a reference field,
 * registered by name, shows the key being read from and written to JSON as plain text.
 */
#include "engine/assets/AssetReference.h"

#include <gtest/gtest.h>

#include "AssetsTestFixture.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"

namespace Engine {
namespace {

class AssetReferenceHolder : public Component {
public:
    AssetReference reference;
};

// Initializing this constant runs the registration before the tests start, since adding the
// component by name depends on it.
const bool kHolderRegistered = [] {
    ComponentRegistry::Register<AssetReferenceHolder>("AssetReferenceHolder")
        .Field("reference", &AssetReferenceHolder::reference);
    return true;
}();

class AssetReferenceTest : public Testing::AssetsTestFixture {
protected:
    void SetUp() override {
        AssetsTestFixture::SetUp();
        Publish(Testing::SampleContent());
        ConfigureFolder();
    }
};

TEST_F(AssetReferenceTest, LoadsOnceUntilReleasedAndInstantiatesByItsKey) {
    AssetReference reference("ui/menu");
    EXPECT_TRUE(reference.RuntimeKeyIsValid());
    auto load = reference.LoadAssetAsync();
    // No frame is stepped before this check: with the folder source set up by the fixture, the
    // load is already complete when the call returns.
    ASSERT_TRUE(load.Succeeded()) << load.Error();
    EXPECT_EQ(load.Result()->Name(), "Menu");
    EXPECT_TRUE(reference.OperationHandle() == load);
    // A second load while the first is held throws, and the count of 1 on the next line shows that
    // the refused call took no extra reference.
    EXPECT_THROW(reference.LoadAssetAsync(), InvalidOperation);
    EXPECT_EQ(Assets::ReferenceCount("ui/menu"), 1);
    reference.ReleaseAsset();
    EXPECT_FALSE(reference.OperationHandle().IsValid());
    EXPECT_EQ(Assets::ReferenceCount("ui/menu"), 0);
    reference.ReleaseAsset();  // nothing to release: nothing happens

    SceneObject& parent = SceneObject::Create("Parent");
    auto copy = reference.InstantiateAsync(&parent.GetTransform());
    ASSERT_TRUE(copy.Succeeded()) << copy.Error();
    EXPECT_EQ(copy.Result()->GetTransform().Parent(), &parent.GetTransform());
    EXPECT_TRUE(reference.ReleaseInstance(*copy.Result()));
    // Releasing the instance also gives back the reference taken for it, bringing the count from 1
    // to 0 without a ReleaseAsset call.
    EXPECT_EQ(Assets::ReferenceCount("ui/menu"), 0);

    AssetReference icon("ui/icon");
    auto texture = icon.LoadAssetAsync<Texture>();
    ASSERT_TRUE(texture.Succeeded()) << texture.Error();
    EXPECT_EQ(texture.Result()->Height(), 4);
    icon.ReleaseAsset();
    // Without a type argument the load expects an object template, so the key of a texture yields
    // a failed operation, not an exception.
    AssetReference wrongType("ui/icon");
    EXPECT_EQ(wrongType.LoadAssetAsync().Status(), OperationStatus::Failed);
}

TEST_F(AssetReferenceTest, ReadsAsItsGuidTextInComponentFields) {
    SceneObject& object = SceneObject::Create("Holder");
    // The cast relies on the registered name creating exactly this component type.
    auto& holder = static_cast<AssetReferenceHolder&>(
        ComponentRegistry::Add(object, "AssetReferenceHolder", {{"reference", "ui/menu"}}));
    EXPECT_EQ(holder.reference.AssetGUID(), "ui/menu");
    nlohmann::json written = holder.reference;
    EXPECT_EQ(written, "ui/menu");
}

}  // namespace
}  // namespace Engine
