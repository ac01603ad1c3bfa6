/*
 * Instantiates one root of the void scene and checks which of its children stay active after
 * frames have run as a client or as a server. Both tests mark the role before they build the
 * props, then step frames so that the components can act on it. The role is static state that
 * outlives a test, so the fixture clears it on the way out.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/assets/SceneAsset.h"
#include "engine/core/SceneObject.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/MeshRenderer.h"
#include "src/core/access/GameCorePublicAccess.h"
#include "src/core/scene/SceneComponentTypes.h"
#include "src/fx/FxComponentTypes.h"
#include "src/localization/LocalizationDictionary.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Fx {
namespace {

// The demo's props, built from the scene file the demo ships, on each role.
class DemoSceneTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Core::SceneComponentTypes::Register();
        FxComponentTypes::Register();
        Localization::LocalizationDictionary::RegisterComponentTypes();
    }
    void TearDown() override {
        Core::GameCorePublicAccess::ResetForTests();
        EngineFixture::TearDown();
    }

    // A parse error is only recorded, since ASSERT cannot be used in a function that returns a
    // value. The search then goes on, and a scene without the named root ends in the throw, which
    // gtest reports as a failure.
    static Engine::SceneObject& BuildProps() {
        std::ifstream file(std::string(VELTO_CONTENT_DIR) + "/scenes/scene_void.json");
        std::stringstream text;
        text << file.rdbuf();
        Engine::SceneAsset scene;
        std::string error;
        EXPECT_TRUE(Engine::SceneAsset::TryParse(text.str(), scene, error)) << error;
        for (const Engine::ObjectTemplate& root : scene.Roots()) {
            if (root.Name() == "Demo Props") return root.Instantiate(nullptr);
        }
        throw std::logic_error("the demo scene has no props");
    }
};

TEST_F(DemoSceneTest, PropsRunOnTheClient) {
    Core::GameCorePublicAccess::MarkAsClient();
    Engine::SceneObject& props = BuildProps();
    StepFrames(2);
    Engine::Transform& root = props.GetTransform();
    EXPECT_TRUE(root.Find("Background")->Owner().ActiveSelf());
    EXPECT_FALSE(root.Find("Server Marker")->Owner().ActiveSelf());

    auto sky = root.Find("Background")->Owner().GetComponent<Engine::MeshRenderer>()->SharedMaterial();
    EXPECT_GT(sky->GetFloat("_RotateSin"), 0.0f);  // turning
    EXPECT_NE(sky->GetVector("_Offset"), glm::vec4(0.0f));

    const auto* line = root.Find("Player Line")->Owner().GetComponent<Engine::LineRenderer>();
    EXPECT_EQ(line->Positions(), (std::vector<glm::vec3>{{-2, 0, 5}, {2, 0, 5}}));
    // Index 1 of the line is Player B's end: it starts at (2, 0, 5) and must be at (3, 1, 5) one
    // frame after the move.
    root.Find("Player B")->SetPosition({3, 1, 5});
    StepFrames(1);
    EXPECT_EQ(line->GetPosition(1), glm::vec3(3, 1, 5));

    // Fatal on null, because the next line dereferences the instance.
    ASSERT_NE(Localization::LocalizationDictionary::Instance(), nullptr);
    EXPECT_EQ(Localization::LocalizationDictionary::Instance()->DictionaryChs().at("demo.start"), "开始");
}

TEST_F(DemoSceneTest, TheServerShowsOnlyItsMarker) {
    Core::GameCorePublicAccess::MarkAsServer();
    Engine::SceneObject& props = BuildProps();
    StepFrames(1);
    EXPECT_FALSE(props.GetTransform().Find("Background")->Owner().ActiveSelf());
    EXPECT_TRUE(props.GetTransform().Find("Server Marker")->Owner().ActiveSelf());
}

}  // namespace
}  // namespace GameCode::Fx
