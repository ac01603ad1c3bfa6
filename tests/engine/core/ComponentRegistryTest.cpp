/*
 * Builds components by registered name from JSON and checks when the data takes effect. SetUp
 * registers Spinner with its fields; Add then creates one on a scene object, and stepping frames
 * shows whether it runs. Bad data must throw and leave the object as it was.
 */
#include <gtest/gtest.h>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class Spinner : public Component {
public:
    // Keeps the speed as Awake saw it, which tells whether the fields were filled in before Awake
    // ran.
    void Awake() override { speedAtAwake = speed; }
    void Update() override { ++updates; }
    float speed = 1.0f;
    std::string label;
    float speedAtAwake = 0.0f;
    int updates = 0;
};

class ComponentRegistryTest : public Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Shows both ways to register a field: a member pointer that is assigned directly, and a
        // function that may change the value, here by putting it in angle brackets.
        ComponentRegistry::Register<Spinner>("Spinner").Field("speed", &Spinner::speed).Field(
            "label", [](Spinner& s, const nlohmann::json& v) { s.label = "<" + v.get<std::string>() + ">"; });
    }
};

TEST_F(ComponentRegistryTest, BuildsFromDataWithFieldsSeenInAwakeAndUpdates) {
    SceneObject& object = SceneObject::Create("o");
    Component& added = ComponentRegistry::Add(object, "Spinner", {{"speed", 2.5}, {"label", "x"}});
    auto& spinner = dynamic_cast<Spinner&>(added);
    EXPECT_EQ(spinner.speedAtAwake, 2.5f);
    EXPECT_EQ(spinner.label, "<x>");
    StepFrames(2);
    EXPECT_EQ(spinner.updates, 2);
    // Despite its name, write takes the component and returns the field's current value as JSON.
    // 2.5 has an exact float form, so the comparison can be exact.
    EXPECT_EQ(ComponentRegistry::Find("Spinner")->FindField("speed")->write(spinner), 2.5);
}

TEST_F(ComponentRegistryTest, ComponentFromDataMayStartDisabled) {
    SceneObject& object = SceneObject::Create("o");
    // "enabled" works although Spinner registered no such field.
    auto& spinner = dynamic_cast<Spinner&>(ComponentRegistry::Add(object, "Spinner", {{"enabled", false}}));
    StepFrames(2);
    EXPECT_FALSE(spinner.Enabled());
    EXPECT_EQ(spinner.speedAtAwake, 1.0f) << "awake still runs on an active object";
    EXPECT_EQ(spinner.updates, 0);
    spinner.SetEnabled(true);
    StepFrames(1);
    // The two frames spent disabled are not made up for: the count starts at the first enabled
    // frame.
    EXPECT_EQ(spinner.updates, 1);
    EXPECT_THROW(ComponentRegistry::Add(object, "Spinner", {{"enabled", "no"}}), std::invalid_argument);
}

TEST_F(ComponentRegistryTest, BadDataIsAClearErrorAndAddsNothing) {
    SceneObject& object = SceneObject::Create("o");
    struct Case {
        const char* name;
        const char* type;
        nlohmann::json fields;
    };
    // Covers a bad type name, a bad field name, a value of the wrong kind and a field list that is
    // no object.
    const Case cases[] = {
        {"unknown type", "Nope", nlohmann::json::object()},
        {"unknown field", "Spinner", {{"spede", 1}}},
        {"wrong field type", "Spinner", {{"speed", "fast"}}},
        {"fields not an object", "Spinner", nlohmann::json::array()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ComponentRegistry::Add(object, c.type, c.fields), std::invalid_argument);
    }
    // Checked after the whole loop, so a component left half built by one of the cases would show
    // here.
    EXPECT_EQ(object.ComponentCount(), 1u);  // the transform only
}

}  // namespace
}  // namespace Engine
