/*
 * Exercises small scene components the way scene data uses them: registered once by SetUp, then
 * added by type name with JSON settings. A Listener collects the text that the triggers send, so
 * the tests can compare the exact sequence of calls. Frames are stepped by hand wherever a
 * component does its work during a frame, as with mesh visibility and line positions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/assets/InstantiationContext.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/MeshRenderer.h"
#include "src/core/scene/LineManager.h"
#include "src/core/scene/ObjectVisibleTrigger.h"
#include "src/core/scene/SceneComponentTypes.h"
#include "src/core/scene/VeltoDontDestroyTag.h"
#include "src/core/scene/VeltoMonoTrigger.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

class SceneComponentTypesTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Has to come before the tests add components through the registry by their string names.
        SceneComponentTypes::Register();
    }
};

// Awake installs the handler, so a Listener must exist before a trigger sends to it. Each text is
// copied into a string, as the view need not outlive the call.
struct Listener : Engine::Component {
    std::vector<std::string> heard;
    void Awake() override {
        AddMessageHandler("Hear", [this](std::string_view text) { heard.emplace_back(text); });
    }
};

TEST_F(SceneComponentTypesTest, MonoAndVisibleTriggersRaiseTheirEditorBoundCalls) {
    Engine::SceneObject& root = Engine::SceneObject::Create("root");
    auto& listener = Engine::SceneObject::Create("Listener", &root.GetTransform()).AddComponent<Listener>();
    Engine::SceneObject& relay = Engine::SceneObject::Create("Relay", &root.GetTransform());
    relay.GetTransform().SetPosition({0, 0, 10});
    relay.AddComponent<Engine::MeshRenderer>();
    {
        // The context is open only while the components are added, yet the calls still arrive
        // after it has closed, so their targets are bound at that point and not looked up by name
        // later.
        Engine::InstantiationContext context(root);
        const nlohmann::json calls = {{{"object", "Listener"}, {"method", "Hear"}, {"argument", "on"}}};
        Engine::ComponentRegistry::Add(relay, "VeltoMonoTrigger",
                                       {{"onEnabled", calls},
                                        {"onDisabled", {{{"object", "Listener"}, {"method", "Hear"}, {"argument", "off"}}}}});
        // With no argument in the call, the listener receives the event's own value as text, which
        // is why "true" and "false" are expected below.
        Engine::ComponentRegistry::Add(relay, "ObjectVisibleTrigger",
                                       {{"onMeshBecameVisible", {{{"object", "Listener"}, {"method", "Hear"}}}}});
    }
    auto* mono = relay.GetComponent<VeltoMonoTrigger>();
    // Adding the component already enabled raises onEnabled at once, before a frame has been
    // stepped.
    EXPECT_EQ(listener.heard, std::vector<std::string>{"on"});
    mono->SetEnabled(false);
    mono->SetEnabled(true);
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"on", "off", "on"}));

    // Cleared so that the last check sees only what the visibility trigger sends.
    listener.heard.clear();
    Engine::SceneObject& eye = Engine::SceneObject::Create("eye");
    eye.AddComponent<Engine::Camera>();
    StepFrames(1);
    // With the only camera switched off nothing sees the mesh any more, and the next frame reports
    // the change as "false".
    eye.SetActive(false);
    StepFrames(1);
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"true", "false"}));
}

TEST_F(SceneComponentTypesTest, LineManagerJoinsTwoObjectsAndTheTagKeepsItsObject) {
    Engine::SceneObject& a = Engine::SceneObject::Create("a");
    Engine::SceneObject& b = Engine::SceneObject::Create("b");
    Engine::SceneObject& holder = Engine::SceneObject::Create("line");
    auto& line = holder.AddComponent<Engine::LineRenderer>();
    auto& manager = holder.AddComponent<LineManager>();
    manager.line = &line;
    manager.pos1 = &a.GetTransform();
    manager.pos2 = &b.GetTransform();
    a.GetTransform().SetPosition({1, 0, 0});
    b.GetTransform().SetPosition({0, 0, 5});
    StepFrames(1);
    EXPECT_EQ(line.Positions(), (std::vector<glm::vec3>{{1, 0, 0}, {0, 0, 5}}));
    // Moving an end after the first frame shows that the line reads its two transforms again on
    // later frames: the second point goes from (0, 0, 5) to (0, 2, 5).
    b.GetTransform().SetPosition({0, 2, 5});
    StepFrames(1);
    EXPECT_EQ(line.GetPosition(1), glm::vec3(0, 2, 5));

    Engine::SceneObject& kept = Engine::SceneObject::Create("kept");
    // The tag needs no settings and works as soon as it is added, with no frame in between. The
    // untagged holder serves as the contrast.
    Engine::ComponentRegistry::Add(kept, "VeltoDontDestroyTag", nlohmann::json::object());
    EXPECT_TRUE(kept.SurvivesSceneLoad());
    EXPECT_FALSE(holder.SurvivesSceneLoad());
}

}  // namespace
}  // namespace GameCode::Core
