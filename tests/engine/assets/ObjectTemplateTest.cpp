/*
 * Parses object templates from JSON and checks the scene objects that Instantiate makes from them.
 * Two small components are registered by name first, because templates refer to component types
 * and fields by string. The speaker's listener field is a path looked up inside the copy being
 * built, which ties parsing, the registry and the instantiation context together. Failure cases
 * separate what TryParse refuses from what comes to light during Instantiate.
 */
#include "engine/assets/ObjectTemplate.h"

#include <gtest/gtest.h>

#include "engine/assets/InstantiationContext.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"

namespace Engine {
namespace {

class TemplateSpeaker : public Component {
public:
    std::string line;
    SceneObject* listener = nullptr;
    bool awokeWithListener = false;
    // Records whether both fields were already filled when Awake ran, which could not be told from
    // their values afterwards.
    void Awake() override { awokeWithListener = listener != nullptr && !line.empty(); }
};

class TemplateListener : public Component {};

// The lambda runs during static initialisation, so both names are registered before a test needs
// them. The constant just gives the call a place to run.
const bool kRegistered = [] {
    ComponentRegistry::Register<TemplateSpeaker>("TemplateSpeaker")
        .Field("line", &TemplateSpeaker::line)
        .Field("listener", [](TemplateSpeaker& speaker, const nlohmann::json& path) {
            // Current is dereferenced without a check, so this field can be set only while a
            // template is being instantiated; outside that it is null, as the first test confirms.
            speaker.listener = InstantiationContext::Current()->FindObject(path.get<std::string>());
        });
    ComponentRegistry::Register<TemplateListener>("TemplateListener");
    return true;
}();

class ObjectTemplateTest : public ::testing::Test {
protected:
    void TearDown() override { FrameLoop::ResetWorld(); }
    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed
    // parse the test still goes on with whatever the template holds.
    static ObjectTemplate Parse(const std::string& json) {
        ObjectTemplate parsed;
        std::string error;
        EXPECT_TRUE(ObjectTemplate::TryParse(json, parsed, error)) << error;
        return parsed;
    }
};

TEST_F(ObjectTemplateTest, CopiesCarryHierarchyPoseFieldsAndReferencesWithinTheCopy) {
    // The speaker refers to an object that comes after it in the template.
    const ObjectTemplate original = Parse(R"({"name":"Stage","layer":3,"components":[
        {"type":"TemplateSpeaker","fields":{"line":"hello","listener":"Crowd/Ear"}}],
        "children":[{"name":"Crowd","position":[0,5,0],"scale":[2,2,2],"rotation":[0,0,0,1],
                     "children":[{"name":"Ear","active":false,"components":[{"type":"TemplateListener"}]}]}]})");
    // Stage, Crowd and Ear, counted through both levels of children.
    EXPECT_EQ(original.ObjectCount(), 3u);
    SceneObject& parent = SceneObject::Create("Parent");
    parent.GetTransform().SetPosition({100, 0, 0});

    // The parent sits at x = 100, yet the copy is expected at (1, 2, 3) in the world. The given
    // position is therefore a world position; read as an offset from the parent it would give
    // (101, 2, 3).
    SceneObject& copy = original.Instantiate(&parent.GetTransform(), {1, 2, 3}, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(copy.Name(), "Stage");
    EXPECT_EQ(copy.Layer(), 3);
    EXPECT_TRUE(copy.ActiveSelf());
    EXPECT_EQ(copy.GetTransform().Position(), glm::vec3(1, 2, 3));
    Transform* crowd = copy.GetTransform().Find("Crowd");
    ASSERT_NE(crowd, nullptr);
    EXPECT_EQ(crowd->LocalPosition(), glm::vec3(0, 5, 0));
    EXPECT_EQ(crowd->LocalScale(), glm::vec3(2, 2, 2));
    // The ear is inactive, and both this lookup and the listener path must still find it.
    SceneObject& ear = copy.GetTransform().Find("Crowd/Ear")->Owner();
    EXPECT_FALSE(ear.ActiveSelf());
    ASSERT_NE(ear.GetComponent<TemplateListener>(), nullptr);
    auto* speaker = copy.GetComponent<TemplateSpeaker>();
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->listener, &ear);
    // All objects of the copy must exist before paths are resolved, and fields must be set before
    // Awake runs, since the ear comes later in the template than the speaker.
    EXPECT_TRUE(speaker->awokeWithListener);

    SceneObject& second = original.Instantiate();
    EXPECT_NE(second.GetComponent<TemplateSpeaker>()->listener, &ear);  // each copy points into itself
    EXPECT_EQ(InstantiationContext::Current(), nullptr);
}

TEST_F(ObjectTemplateTest, BadTemplatesAreRefusedAndAFailedCopyLeavesNothing) {
    struct Case {
        const char* name;
        const char* json;
        const char* reason;
    };
    const Case cases[] = {
        {"not json", "{", "not valid JSON"},
        {"no name", R"({"active":true})", "name"},
        {"short position", R"({"name":"a","position":[1,2]})", "position needs 3 numbers"},
        {"short rotation", R"({"name":"a","rotation":[0,0,1]})", "rotation needs 4 numbers"},
        {"fields not an object", R"({"name":"a","components":[{"type":"X","fields":[1]}]})", "must be an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectTemplate parsed;
        std::string error;
        EXPECT_FALSE(ObjectTemplate::TryParse(c.json, parsed, error));
        EXPECT_TRUE(error.starts_with("Malformed object template: ")) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Parse succeeds for both templates below, so unknown component types and fields show up at
    // Instantiate, as exceptions. The first fault sits on a child, so removing just the object
    // that failed would not do if its parent had been made already; the live count must return to
    // its starting value.
    const std::size_t before = SceneObject::LiveCount();
    const ObjectTemplate unknownType =
        Parse(R"({"name":"a","children":[{"name":"b","components":[{"type":"NoSuchComponent"}]}]})");
    EXPECT_THROW(unknownType.Instantiate(), std::invalid_argument);
    const ObjectTemplate unknownField =
        Parse(R"({"name":"a","components":[{"type":"TemplateSpeaker","fields":{"volume":1}}]})");
    EXPECT_THROW(unknownField.Instantiate(), std::invalid_argument);
    EXPECT_EQ(SceneObject::LiveCount(), before);
}

}  // namespace
}  // namespace Engine
