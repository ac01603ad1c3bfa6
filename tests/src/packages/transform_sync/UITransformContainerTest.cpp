/*
 * Exercises the container that holds the followed UI elements, calling its Sync directly instead
 * of stepping frames. Elements are filed under a counted list of parents, and each one stores an
 * index into that list, so adding, removing, reparenting and destroying must keep counts and
 * indices in step. The tests change the hierarchy, then read the list back or call Sync and
 * compare world positions. Sync also drops entries whose element or recorded parent has died, and
 * the tests check when it skips one element and when it skips the whole frame.
 */
#include <glm/gtc/quaternion.hpp>

#include "engine/core/LogCapture.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"
#include "src/packages/transform_sync/UITransformContainer.h"
#include "tests/src/packages/transform_sync/TransformSyncFixture.h"

namespace VorirUvazu::TransformSync::Testing {
namespace {

using Container = UITransformJobUtility::UITransformContainer;
using Engine::Transform;

/// A 90-degree 1920 x 1080 camera at the origin looking along +Z, a matching canvas, and targets
/// straight ahead that project to the screen centre.
class UITransformContainerTest : public TransformSyncFixture {
protected:
    void SetUp() override {
        TransformSyncFixture::SetUp();
        camera = &Engine::SceneObject::Create("camera").AddComponent<Engine::Camera>();
        camera->fieldOfView = 90.0f;
        canvas = &Engine::SceneObject::Create("canvas").AddComponent<Engine::Canvas>();
    }

    Transform& Parent(const std::string& name) { return Make(name, glm::vec3(0.0f), &canvas->GetTransform()); }
    // The start at (-1, -1, -1) marks an element that has not been moved: a placed element gets z
    // = 0, so the two cannot be confused.
    Transform& Element(const std::string& name, Transform& parent) { return Make(name, {-1, -1, -1}, &parent); }
    void Sync() { container.Sync(camera, canvas); }

    Container container{32};
    Engine::Camera* camera = nullptr;
    Engine::Canvas* canvas = nullptr;
};

// Sync has to turn the screen point into the parent's local space. For the rotated, scaled parent,
// (960, 540) minus (300, 20) is (660, 520), turning back by 90 degrees gives (520, -660), and
// dividing by the scale (2, 0.5) gives the local position (260, -1320).
TEST_F(UITransformContainerTest, ElementsLandOnTheTargetsScreenPointUnderAnyParentPose) {
    struct Row {
        const char* name;
        glm::vec3 parentPosition;
        glm::quat parentRotation;
        glm::vec3 parentScale;
        glm::vec3 target;
        glm::vec3 offset;
        glm::vec3 expectedWorld;
    };
    const float aspect = 1920.0f / 1080.0f;
    const glm::quat turned = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    // In the last row the offset is added to the target in world space, before projection: (aspect
    // * 5, 5, 10) lies halfway to the right and top edges, which gives (1440, 810). The parent's
    // turn and scale must not affect the offset.
    const Row rows[] = {
        {"identity parent, centre", {0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1}, {0, 0, 10}, {0, 0, 0}, {960, 540, 0}},
        {"moved parent", {100, 50, 0}, {1, 0, 0, 0}, {1, 1, 1}, {0, 0, 10}, {0, 0, 0}, {960, 540, 0}},
        {"rotated, scaled parent", {300, 20, 0}, turned, {2, 0.5f, 1}, {0, 0, 10}, {0, 0, 0}, {960, 540, 0}},
        {"offset target", {10, 10, 0}, turned, {3, 3, 3}, {0, 0, 10}, {aspect * 5, 5, 0}, {1440, 810, 0}},
    };
    std::vector<Transform*> elements;
    for (const Row& row : rows) {
        Transform& parent = Parent(row.name);
        parent.SetLocalPosition(row.parentPosition);
        parent.SetLocalRotation(row.parentRotation);
        parent.SetLocalScale(row.parentScale);
        Transform& element = Element("element", parent);
        container.Add(&element, &Make("target", row.target), row.offset, true);
        elements.push_back(&element);
    }
    // One Sync handles all rows together, so each element must be converted with its own parent's
    // pose and not with that of a neighbour.
    Sync();
    // Elements were pushed in row order, so index i names the same case in both lists.
    for (std::size_t i = 0; i < elements.size(); ++i) ExpectNear(elements[i]->Position(), rows[i].expectedWorld, rows[i].name);
}

// The parents start as p0, p1, p2 with counts 1, 1 and 2. Removing b empties p1, so p2 moves from
// index 2 to 1, and the indices stored for c and d must drop with it while a keeps 0.
TEST_F(UITransformContainerTest, RemovingTheLastElementOfAParentLowersLaterParentIndices) {
    Transform& p0 = Parent("p0");
    Transform& p1 = Parent("p1");
    Transform& p2 = Parent("p2");
    Transform& target = Make("target", {0, 0, 10});
    Transform& a = Element("a", p0);
    Transform& b = Element("b", p1);
    Transform& c = Element("c", p2);
    Transform& d = Element("d", p2);
    for (Transform* e : {&a, &b, &c, &d}) container.Add(e, &target, glm::vec3(0.0f), true);
    ASSERT_EQ(container.Parents().size(), 3u);
    EXPECT_EQ(container.Parents()[2].count, 2);

    container.Remove(&b);
    ASSERT_EQ(container.Parents().size(), 2u);
    EXPECT_EQ(container.Parents()[1].transform.Get(), &p2);
    // The element's index is looked up again after the removal, since an index taken before it may
    // no longer name the same element.
    EXPECT_EQ(container.ParentIndexOf(static_cast<std::size_t>(container.IndexOf(&c))), 1);
    EXPECT_EQ(container.ParentIndexOf(static_cast<std::size_t>(container.IndexOf(&d))), 1);
    EXPECT_EQ(container.ParentIndexOf(static_cast<std::size_t>(container.IndexOf(&a))), 0);

    container.Remove(&c);
    EXPECT_EQ(container.Parents()[1].count, 1) << "a shared parent only loses one count";
    // Placing d uses its lowered parent index, so an index left at 2 would point past the two
    // remaining parents.
    Sync();
    ExpectNear(d.Position(), {960, 540, 0}, "the remaining element still moves");
}

TEST_F(UITransformContainerTest, RefusesAnElementWithoutParentAndKeepsOneEntryPerElement) {
    // The capture has to exist before the refused Add, so that it sees the error line.
    Engine::LogCapture capture;
    Transform& target = Make("target", {0, 0, 10});
    Transform& orphan = Make("orphan");
    container.Add(&orphan, &target, glm::vec3(0.0f), true);
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Error, "Follower必须至少具有一个父节点"));
    EXPECT_EQ(container.Count(), 0u);
    container.Add(nullptr, &target, glm::vec3(0.0f), true);
    EXPECT_EQ(container.Count(), 0u);

    Transform& p0 = Parent("p0");
    Transform& element = Element("element", p0);
    container.Add(&element, &Make("elsewhere", {0, 0, 10}), glm::vec3(0.0f), true);
    // The second Add names another target and offset for the same element. It must replace the
    // entry without counting the parent twice: with a count of 2, the single Remove below would
    // leave p0 in the list.
    container.Add(&element, &target, {0, 0, 1}, true);
    EXPECT_EQ(container.Count(), 1u);
    EXPECT_EQ(container.Parents()[0].count, 1);
    container.Remove(&element);
    EXPECT_EQ(container.Count(), 0u);
    EXPECT_TRUE(container.Parents().empty()) << "no entry left behind to keep the parent";
}

TEST_F(UITransformContainerTest, AReparentedElementIsCountedUnderTheParentItWasAddedUnder) {
    Transform& p0 = Parent("p0");
    Transform& p1 = Parent("p1");
    Transform& target = Make("target", {0, 0, 10});
    Transform& moved = Element("moved", p0);
    Transform& other = Element("other", p1);
    container.Add(&moved, &target, glm::vec3(0.0f), true);
    container.Add(&other, &target, glm::vec3(0.0f), true);

    // The container is not told about this move. Remove must therefore go by the parent recorded
    // at Add. Going by the current parent would take the count from p1, which other still uses,
    // and leave p0 behind with no element.
    moved.SetParent(&p1);
    container.Remove(&moved);
    ASSERT_EQ(container.Parents().size(), 1u) << "p0 lost its only element";
    EXPECT_EQ(container.Parents()[0].transform.Get(), &p1);
    EXPECT_EQ(container.Parents()[0].count, 1);

    // Adding again after a move re-files the element under its new parent.
    Transform& p2 = Parent("p2");
    other.SetParent(&p2);
    // The element is already registered under p1, so this Add must release that count, which
    // empties p1, and then file the element under p2.
    container.Add(&other, &target, glm::vec3(0.0f), true);
    ASSERT_EQ(container.Parents().size(), 1u);
    EXPECT_EQ(container.Parents()[0].transform.Get(), &p2);
}

// Two different rules: an inactive parent makes Sync skip the whole frame, even for elements under
// other parents, while a dead one is dropped and the others still move.
TEST_F(UITransformContainerTest, AnInactiveParentSkipsTheFrameAndADeadOneNeverFreezesTheRest) {
    Transform& p0 = Parent("p0");
    Transform& p1 = Parent("p1");
    Transform& p2 = Parent("p2");
    Transform& target = Make("target", {0, 0, 10});
    Transform& a = Element("a", p0);
    Transform& b = Element("b", p1);
    Transform& c = Element("c", p2);
    Transform& strayed = Element("strayed", p2);
    for (Transform* e : {&a, &b, &c, &strayed}) container.Add(e, &target, glm::vec3(0.0f), true);

    p1.Owner().SetActive(false);
    Sync();
    ExpectNear(a.Position(), {-1, -1, -1}, "an inactive parent skips every element");
    p1.Owner().SetActive(true);

    // b dies with its parent; strayed left p2 for p0 before p2 died.
    strayed.SetParent(&p0);
    Engine::DestroyImmediate(p1.Owner());
    Engine::DestroyImmediate(p2.Owner());
    Sync();
    ExpectNear(a.Position(), {960, 540, 0}, "dead elements and parents leave; the rest move");
    // Only a is left: b and c died with their parents, and strayed lost its entry together with
    // its recorded parent. Its new place under p0 was never registered, which is why p0 still
    // counts 1.
    EXPECT_EQ(container.Count(), 1u);
    ASSERT_EQ(container.Parents().size(), 1u);
    EXPECT_EQ(container.Parents()[0].transform.Get(), &p0);
    EXPECT_EQ(container.Parents()[0].count, 1);
}

TEST_F(UITransformContainerTest, AnInvalidTargetFreezesOnlyItsElementAndNoCameraSkipsAll) {
    Transform& p0 = Parent("p0");
    Transform& target = Make("target", {0, 0, 10});
    Transform& lost = Make("lost", {0, 0, 10});
    Transform& a = Element("a", p0);
    Transform& b = Element("b", p0);
    container.Add(&a, &target, glm::vec3(0.0f), true);
    container.Add(&b, &lost, glm::vec3(0.0f), true);
    // The target dies after it was added, so the entry for b remains, now with a target that no
    // longer exists.
    Engine::DestroyImmediate(lost.Owner());

    container.Sync(nullptr, canvas);
    ExpectNear(a.Position(), {-1, -1, -1}, "no camera: nothing moves");
    Sync();
    ExpectNear(a.Position(), {960, 540, 0}, "");
    ExpectNear(b.Position(), {-1, -1, -1}, "frozen where it was");
    // A NaN last position means "no position yet" to the smoothing, so an element that gets a
    // valid target later jumps there instead of gliding from an old place.
    EXPECT_TRUE(std::isnan(container.SmoothnessAt(static_cast<std::size_t>(container.IndexOf(&b))).lastPos.x));
}

// The target is straight ahead, so the expected point is half the pixel size in use: 1920 x 1080
// at scale 0.5 is 960 x 540 with its centre at (480, 270), and the canvas of 1000 x 500 has its
// centre at (500, 250).
TEST_F(UITransformContainerTest, WithoutACanvasTheCamerasScaledPixelSizeIsUsed) {
    camera->renderScale = 0.5f;
    canvas->pixelWidth = 1000;
    canvas->pixelHeight = 500;
    Transform& p0 = Parent("p0");
    Transform& target = Make("target", {0, 0, 10});
    Transform& element = Element("element", p0);
    container.Add(&element, &target, glm::vec3(0.0f), true);
    container.Sync(camera, nullptr);
    ExpectNear(element.Position(), {480, 270, 0}, "half of 1920 x 1080, centred");
    Sync();
    ExpectNear(element.Position(), {500, 250, 0}, "the canvas's pixel size");
}

}  // namespace
}  // namespace VorirUvazu::TransformSync::Testing
