/*
 * Checks handles to scene objects and components, which read as null once their target is
 * destroyed but keep its instance id. Destroy waits for the end of the frame while
 * DestroyImmediate takes effect at once, so the tests step frames by hand to reach the moment when
 * the targets are gone.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "engine/core/Errors.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class Marker : public Component {
public:
    int value = 7;
};

class SelfDestroyer : public Component {
public:
    void Update() override {
        DestroyImmediate(Owner());
        touched = value;  // still our own memory: reclaimed only at the end of the frame
    }
    int value = 3;
    int touched = 0;
};

class RefTest : public Testing::EngineFixture {};

TEST_F(RefTest, DeadHandleKeepsIdentityAndIsNeverDereferenced) {
    SceneObject& object = SceneObject::Create("o");
    Marker& marker = object.AddComponent<Marker>();
    Ref<SceneObject> objectRef = &object;
    Ref<Marker> markerRef = &marker;
    Ref<Component> asComponent = markerRef;
    const std::int32_t id = object.InstanceId();

    std::unordered_set<Ref<Marker>> set{markerRef};
    Destroy(object);
    EXPECT_TRUE(objectRef) << "deferred: alive until the end of the frame";
    FrameLoop::Step(kFrame);

    EXPECT_FALSE(objectRef);
    EXPECT_TRUE(objectRef == nullptr);
    // Dead and empty are different states: a dead handle equals nullptr yet still carries the id
    // of its former target.
    EXPECT_FALSE(objectRef.IsEmpty());
    EXPECT_EQ(objectRef.InstanceId(), id);
    EXPECT_EQ(objectRef.Get(), nullptr);
    EXPECT_THROW((void)markerRef->value, MissingReference);
    EXPECT_TRUE(asComponent == markerRef);
    // Hash and equality must not change when the target dies, or the set could no longer find an
    // entry stored while the marker was alive.
    EXPECT_TRUE(set.contains(markerRef));
    EXPECT_EQ(SceneObject::FindByInstanceId(id), nullptr);
    EXPECT_FALSE(RefCast<Marker>(asComponent));
}

TEST_F(RefTest, InstanceIdsAreUniqueAndNeverReused) {
    std::unordered_set<std::int32_t> ids;
    for (int i = 0; i < 100; ++i) {
        SceneObject& o = SceneObject::Create("o");
        ids.insert(o.InstanceId());
        ids.insert(o.GetTransform().InstanceId());
        DestroyImmediate(o);
        FrameLoop::Step(kFrame);
    }
    // Each round adds two ids, one for the object and one for its transform, so 100 rounds give
    // 200; a single reused id would make the set smaller.
    EXPECT_EQ(ids.size(), 200u);
}

TEST_F(RefTest, ChildrenGoWithTheirParentAndSelfDestroyInsideACallbackIsSafe) {
    SceneObject& parent = SceneObject::Create("p");
    SceneObject& child = SceneObject::Create("c", &parent.GetTransform());
    Ref<SceneObject> childRef = &child;
    auto& self = SceneObject::Create("s").AddComponent<SelfDestroyer>();
    Ref<SelfDestroyer> selfRef = &self;
    Destroy(parent);
    FrameLoop::Step(kFrame);
    // A second frame shows that nothing still calls Update on the component that destroyed its
    // owner in the first.
    FrameLoop::Step(kFrame);
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(selfRef);
    EXPECT_EQ(SceneObject::LiveCount(), 0u);
}

TEST_F(RefTest, ComponentDestroyLeavesTheObjectAndTransformCannotGo) {
    SceneObject& object = SceneObject::Create("o");
    Marker& marker = object.AddComponent<Marker>();
    Ref<Marker> ref = &marker;
    Destroy(marker);
    FrameLoop::Step(kFrame);
    EXPECT_FALSE(ref);
    EXPECT_EQ(object.GetComponent<Marker>(), nullptr);
    // An object cannot exist without its transform, so destroying the transform alone is refused.
    EXPECT_THROW(Destroy(object.GetTransform()), InvalidOperation);
}

}  // namespace
}  // namespace Engine
