/*
 * Creates UI components through ComponentRegistry from a type name and JSON fields. One test reads
 * the fields back from the typed components; the other passes malformed fields and expects an
 * exception with nothing left on the object. Both rely on SetUp having registered the type names.
 */
#include "engine/ui/ComponentTypes.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/FilterEffect.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "tests/support/EngineFixture.h"

namespace Engine::UI {
namespace {

class ComponentTypesTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        RegisterComponentTypes();
    }
};

TEST_F(ComponentTypesTest, DataFieldsReachTheComponents) {
    SceneObject& object = SceneObject::Create("Element");
    // The static_casts hold because each name is paired with its own component type.
    // nlohmann::json turns a braced list of name and value pairs into an object, and other lists,
    // such as {-200, 12.5}, into an array.
    auto& rect = static_cast<RectTransform&>(
        ComponentRegistry::Add(object, "RectTransform", {{"anchoredPosition", {-200, 12.5}}, {"size", {64, 32}}}));
    auto& image = static_cast<Image&>(
        ComponentRegistry::Add(object, "Image", {{"type", "filled"}, {"fillAmount", 1.5}}));
    auto& text = static_cast<Text&>(ComponentRegistry::Add(object, "Text", {{"text", "<b>x</b>"}, {"richText", false}}));
    auto& group = static_cast<CanvasGroup&>(ComponentRegistry::Add(object, "CanvasGroup", {{"alpha", 0.25}}));
    auto& button = static_cast<Button&>(ComponentRegistry::Add(object, "Button", {{"interactable", false}}));
    auto& picture = static_cast<RawImage&>(ComponentRegistry::Add(object, "RawImage", {{"enabled", false}}));
    // An explicit empty object, since empty braces would make a null JSON value.
    auto& filter = static_cast<FilterEffect&>(ComponentRegistry::Add(object, "FilterEffect", nlohmann::json::object()));

    EXPECT_EQ(rect.AnchoredPosition(), glm::vec2(-200.0f, 12.5f));
    EXPECT_EQ(image.ImageType(), Image::Type::Filled);
    // The field asked for 1.5, and the fill is limited to 1.
    EXPECT_EQ(image.FillAmount(), 1.0f);
    // With richText off the tags count as plain text and stay.
    EXPECT_EQ(text.PlainText(), "<b>x</b>");
    EXPECT_EQ(group.Alpha(), 0.25f);
    EXPECT_FALSE(button.Interactable());
    EXPECT_EQ(rect.Size(), glm::vec2(64.0f, 32.0f));
    EXPECT_FALSE(picture.Enabled());
    EXPECT_EQ(&picture.GetRectTransform(), &rect) << "the element's rectangle is the object's RectTransform";
    EXPECT_EQ(picture.GetTexture(), nullptr);
    // Adding the filter does not bake anything; that waits for a refresh.
    EXPECT_EQ(filter.BakeCount(), 0);
}

TEST_F(ComponentTypesTest, MalformedFieldsAreRefused) {
    struct Case {
        const char* name;
        const char* type;
        nlohmann::json fields;
    };
    const Case cases[] = {
        {"UnknownImageType", "Image", {{"type", "sliced"}}},
        {"VectorOfThree", "RectTransform", {{"anchoredPosition", {1, 2, 3}}}},
        {"VectorOfTexts", "RectTransform", {{"anchoredPosition", {"1", "2"}}}},
        {"SizeOfOne", "RectTransform", {{"size", {5}}}},
        {"RawImageWithATexture", "RawImage", {{"texture", "a.png"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject& object = SceneObject::Create("Element");
        // The refused component must not stay on the object, which the count below checks.
        EXPECT_THROW(ComponentRegistry::Add(object, c.type, c.fields), std::invalid_argument);
        EXPECT_EQ(object.ComponentCount(), 1u);  // only its transform
    }
}

}  // namespace
}  // namespace Engine::UI
