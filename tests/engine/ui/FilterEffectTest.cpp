/*
 * Checks that a filter bakes again when the picture's texture has changed or a bake is forced and
 * skips the work otherwise, and that a RawImage adds a missing rectangle to its object.
 */
#include "engine/ui/FilterEffect.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransform.h"
#include "engine/web/Texture.h"
#include "tests/support/EngineFixture.h"

namespace Engine::UI {
namespace {

class FilterEffectTest : public Engine::Testing::EngineFixture {};

TEST_F(FilterEffectTest, RefreshBakesForANewTextureOrWhenForced) {
    SceneObject& object = SceneObject::Create("Picture");
    auto& picture = object.AddComponent<RawImage>();
    auto& filter = object.AddComponent<FilterEffect>();
    auto first = std::make_shared<const Texture>(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
    auto second = std::make_shared<const Texture>(1, 1, std::vector<std::uint8_t>{5, 6, 7, 8});

    struct Step {
        const char* name;
        std::shared_ptr<const Texture> texture;
        bool force;
        bool bakes;
    };
    // The order matters: one picture and one filter go through all rows, so each row starts from
    // what the row before left. The first two rows both have no texture, which proves that never
    // baked and baked without a texture are told apart.
    const Step steps[] = {
        {"first refresh bakes, even without a texture", nullptr, false, true},
        {"nothing changed", nullptr, false, false},
        {"a texture is shown", first, false, true},
        {"the same texture again", first, false, false},
        {"forced with nothing changed", first, true, true},
        {"another texture", second, false, true},
    };
    int bakes = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        picture.SetTexture(step.texture);
        EXPECT_EQ(filter.Refresh(step.force), step.bakes);
        bakes += step.bakes ? 1 : 0;
        // Compared with a running total, so a bake that Refresh did not report would show here.
        EXPECT_EQ(filter.BakeCount(), bakes);
        EXPECT_EQ(filter.BakedTexture(), step.texture);
    }
}

TEST_F(FilterEffectTest, ARawImageGetsARectangleWhenItsObjectHasNone) {
    SceneObject& object = SceneObject::Create("Picture");
    auto& picture = object.AddComponent<RawImage>();
    // Nothing has added a RectTransform to this object, so the call has to do it.
    RectTransform& rect = picture.GetRectTransform();
    EXPECT_EQ(rect.Size(), RectTransform::kDefaultSize);
    EXPECT_EQ(&picture.GetRectTransform(), &rect) << "added once, then found";
}

}  // namespace
}  // namespace Engine::UI
