/*
 * Checks how scenes load, unload and own their root objects. A single load destroys the objects
 * not marked to survive, an additive load leaves them alone, and children go wherever their root
 * goes. New objects land in the active scene, which is why the tests watch which scene that is.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class DestroyCounter : public Component {
public:
    // Static, so the count outlives the component it counts; the test sets it to zero first, since
    // the value is shared by the whole process.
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

    // Time has to pass before the next load, or the zero expected after it would prove nothing.
    StepFrames(30);
    EXPECT_GT(Time::TimeSinceSceneLoad(), 0.4);
    Scene& level = SceneManager::LoadScene("level", LoadSceneMode::Single);
    // No frame is stepped in between: the objects are already destroyed when LoadScene returns.
    EXPECT_FALSE(plainRef);
    EXPECT_EQ(DestroyCounter::destroyed, 1);
    EXPECT_TRUE(keeper.IsAlive());
    EXPECT_TRUE(keeperChild.SurvivesSceneLoad());
    EXPECT_FALSE(extra.IsLoaded());
    // The single load unloads both scenes, in the order they were loaded.
    EXPECT_EQ(unloaded, (std::vector<std::string>{"Main", "extra"}));
    EXPECT_EQ(&SceneManager::ActiveScene(), &level);
    EXPECT_EQ(Time::TimeSinceSceneLoad(), 0.0);
    EXPECT_EQ(&SceneObject::Create("new").OwningScene(), &level);
}

// Roots leave their list in O(1) and the list closes its gaps lazily: whatever the mix of
// destructions, re-parentings and new roots, it reads in the order the objects became roots.
TEST_F(SceneManagerTest, RootListKeepsItsOrderThroughRemovals) {
    Scene& scene = SceneManager::ActiveScene();
    std::vector<SceneObject*> made;
    for (int i = 0; i < 300; ++i) made.push_back(&SceneObject::Create(std::string("r").append(std::to_string(i))));
    std::vector<SceneObject*> expected = made;
    // Mirrors each removal in a plain vector. It compares addresses and never reads through them,
    // so it may run after the object is destroyed.
    auto drop = [&](SceneObject* object) { std::erase(expected, object); };
    for (std::size_t i = 0; i < made.size(); i += 3) {  // a third destroyed, the last included
        DestroyImmediate(*made[i]);
        drop(made[i]);
    }
    DestroyImmediate(*made.back());
    drop(made.back());
    EXPECT_EQ(scene.RootObjects(), expected) << "after destructions";

    made[1]->GetTransform().SetParent(&made[2]->GetTransform());  // leaves the list
    drop(made[1]);
    // Starts at 4 to spare made[1] and made[2], and ends at 298 because 299 is already destroyed.
    // Multiples of 3 went in the first loop and other multiples of 7 are kept: 4 and 5 go, 7
    // stays.
    for (std::size_t i = 4; i + 1 < made.size(); ++i) {  // enough holes to close them while adding
        if (i % 3 == 0 || i % 7 == 0) continue;
        DestroyImmediate(*made[i]);
        drop(made[i]);
    }
    for (int i = 0; i < 3; ++i) expected.push_back(&SceneObject::Create("late"));
    made[1]->GetTransform().SetParent(nullptr);  // back at the end
    expected.push_back(made[1]);
    EXPECT_EQ(scene.RootObjects(), expected) << "after re-parentings and new roots";

    // Walks a copy, because destroying a root changes the list itself.
    for (SceneObject* root : std::vector<SceneObject*>(scene.RootObjects())) DestroyImmediate(*root);
    EXPECT_TRUE(scene.RootObjects().empty());
    SceneObject& again = SceneObject::Create("again");
    EXPECT_EQ(scene.RootObjects(), std::vector<SceneObject*>{&again});
}

TEST_F(SceneManagerTest, MovingAnObjectCarriesItsChildren) {
    SceneObject& root = SceneObject::Create("root");
    SceneObject& child = SceneObject::Create("child", &root.GetTransform());
    Scene& other = SceneManager::LoadScene("other", LoadSceneMode::Additive);
    SceneManager::MoveObjectToScene(root, other);
    EXPECT_EQ(&child.OwningScene(), &other);
    EXPECT_EQ(other.RootObjects(), (std::vector<SceneObject*>{&root}));
    // A child is refused even for the scene it is already in, since its scene follows from its
    // root.
    EXPECT_THROW(SceneManager::MoveObjectToScene(child, other), InvalidOperation);
    SceneManager::UnloadScene(other);
    EXPECT_FALSE(root.IsAlive());
}

}  // namespace
}  // namespace Engine
