#include <gtest/gtest.h>

#include "engine/core/FrameLoop.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class DestroyCounter : public Component {
public:
    static inline int destroyed = 0;
    void OnDestroy() override { ++destroyed; }
};

class SceneManagerTest : public Testing::EngineFixture {};

TEST_F(SceneManagerTest, SingleLoadKeepsOnlySurvivorsAdditiveKeepsEverything) {
    DestroyCounter::destroyed = 0;
    SceneObject& keeper = SceneObject::Create("keeper");
    SceneObject& keeperChild = SceneObject::Create("keeperChild", &keeper.GetTransform());
    keeperChild.DontDestroyOnLoad();  // marks the root
    SceneObject& plain = SceneObject::Create("plain");
    plain.AddComponent<DestroyCounter>();
    Ref<SceneObject> plainRef = &plain;

    std::vector<std::string> unloaded;
    Subscription watch = SceneManager::SceneUnloaded().Subscribe([&](Scene& s) { unloaded.push_back(s.Name()); });
    Scene& extra = SceneManager::LoadScene("extra", LoadSceneMode::Additive);
    EXPECT_TRUE(plainRef);
    EXPECT_EQ(SceneManager::LoadedScenes().size(), 2u);

    StepFrames(30);
    EXPECT_GT(Time::TimeSinceSceneLoad(), 0.4);
    Scene& level = SceneManager::LoadScene("level", LoadSceneMode::Single);
    EXPECT_FALSE(plainRef);
    EXPECT_EQ(DestroyCounter::destroyed, 1);
    EXPECT_TRUE(keeper.IsAlive());
    EXPECT_TRUE(keeperChild.SurvivesSceneLoad());
    EXPECT_FALSE(extra.IsLoaded());
    EXPECT_EQ(unloaded, (std::vector<std::string>{"Main", "extra"}));
    EXPECT_EQ(&SceneManager::ActiveScene(), &level);
    EXPECT_EQ(Time::TimeSinceSceneLoad(), 0.0);
    EXPECT_EQ(&SceneObject::Create("new").OwningScene(), &level);
}

TEST_F(SceneManagerTest, MovingAnObjectCarriesItsChildren) {
    SceneObject& root = SceneObject::Create("root");
    SceneObject& child = SceneObject::Create("child", &root.GetTransform());
    Scene& other = SceneManager::LoadScene("other", LoadSceneMode::Additive);
    SceneManager::MoveObjectToScene(root, other);
    EXPECT_EQ(&child.OwningScene(), &other);
    EXPECT_EQ(other.RootObjects(), (std::vector<SceneObject*>{&root}));
    EXPECT_THROW(SceneManager::MoveObjectToScene(child, other), InvalidOperation);
    SceneManager::UnloadScene(other);
    EXPECT_FALSE(root.IsAlive());
}

}  // namespace
}  // namespace Engine
