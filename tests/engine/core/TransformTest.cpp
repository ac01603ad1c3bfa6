#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include <string>
#include <thread>
#include <vector>

#include "engine/core/SceneObject.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

// An absolute tolerance per axis, wide enough for float rounding at the coordinates used here,
// which stay below about twenty.
constexpr float kEpsilon = 1e-4f;

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, kEpsilon);
    EXPECT_NEAR(actual.y, expected.y, kEpsilon);
    EXPECT_NEAR(actual.z, expected.z, kEpsilon);
}

/// The transform's local pose as one matrix, built from its parts.
glm::mat4 LocalMatrix(const Transform& t) {
    return glm::translate(glm::mat4(1.0f), t.LocalPosition()) * glm::mat4_cast(t.LocalRotation()) *
           glm::scale(glm::mat4(1.0f), t.LocalScale());
}

class TransformTest : public Testing::EngineFixture {};

TEST_F(TransformTest, WorldPoseIsKeptOrLocalPoseIsKeptOnReparent) {
    SceneObject& parent = SceneObject::Create("parent");
    Transform& p = parent.GetTransform();
    p.SetLocalPosition({10, 0, 0});
    p.SetLocalRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    p.SetLocalScale({2, 2, 2});

    for (bool keepWorld : {true, false}) {
        SCOPED_TRACE(keepWorld ? "world stays" : "local stays");
        Transform& t = SceneObject::Create("t").GetTransform();
        t.SetLocalPosition({1, 2, 3});
        t.SetParent(&p, keepWorld);
        if (keepWorld) {
            ExpectNear(t.Position(), {1, 2, 3});
        } else {
            ExpectNear(t.LocalPosition(), {1, 2, 3});
            // The steps for (1,2,3): scaled by 2 it is (2,4,6), turned it is (6,4,-2), and the
            // parent's offset of 10 makes it (16,4,-2).
            ExpectNear(t.Position(), {10 + 2 * 3, 4, -2});  // rotate 90 about y: (x,z) -> (z,-x)
        }
        const glm::vec3 world = t.Position();
        // Detaching with the world pose kept must not move the object, and without a parent its
        // local position equals its world position.
        t.SetParent(nullptr, true);
        ExpectNear(t.Position(), world);
        ExpectNear(t.LocalPosition(), world);
    }
}

TEST_F(TransformTest, MovingAParentMovesDescendantsEagerly) {
    Transform& a = SceneObject::Create("a").GetTransform();
    Transform& b = SceneObject::Create("b", &a).GetTransform();
    Transform& c = SceneObject::Create("c", &b).GetTransform();
    b.SetLocalPosition({0, 1, 0});
    c.SetLocalPosition({0, 0, 1});
    a.SetPosition({5, 5, 5});
    // Without rotation or scale the offsets just add up: (5,5,5) + (0,1,0) + (0,0,1).
    ExpectNear(c.Position(), {5, 6, 6});
    ExpectNear(c.InverseTransformPoint(c.TransformPoint({1, 2, 3})), {1, 2, 3});
    ExpectNear(glm::vec3(c.WorldToLocalMatrix() * glm::vec4(c.Position(), 1)), {0, 0, 0});
    // A path starts at the children of a and names one level per part, so "c" alone finds nothing:
    // c is a grandchild.
    EXPECT_EQ(a.Find("b/c"), &c);
    EXPECT_EQ(a.Find("c"), nullptr);
    // c is below a, so accepting it as the parent would close the hierarchy into a loop.
    EXPECT_THROW(a.SetParent(&c), InvalidOperation);
}

TEST_F(TransformTest, WorldMatrixEqualsTheFullProductOfParentAndLocalPoses) {
    Transform& a = SceneObject::Create("a").GetTransform();
    Transform& b = SceneObject::Create("b", &a).GetTransform();
    a.SetLocalPositionAndRotation({1.5f, -2, 7}, glm::normalize(glm::quat(0.3f, 0.5f, -0.2f, 0.8f)));
    a.SetLocalScale({2, 0.5f, 3});
    b.SetLocalPositionAndRotation({-0.25f, 4, 1.125f}, glm::normalize(glm::quat(0.9f, -0.1f, 0.4f, 0.2f)));
    b.SetLocalScale({1.5f, 1.5f, 0.75f});
    const glm::mat4 expected = LocalMatrix(a) * LocalMatrix(b);
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(b.LocalToWorldMatrix()[column][row], expected[column][row]) << column << "," << row;
        }
    }
}

// Every re-parenting, with the world pose kept or the local one, must reach the moved subtree's
// caches: after each move the child's cached pose equals one computed from scratch, and its
// pose version has changed whenever its world matrix did.
TEST_F(TransformTest, ReparentingRefreshesTheMovedSubtree) {
    Transform& identity = SceneObject::Create("identity").GetTransform();
    Transform& moved = SceneObject::Create("moved").GetTransform();
    moved.SetLocalPositionAndRotation({1.5f, -2, 7}, glm::normalize(glm::quat(0.3f, 0.5f, -0.2f, 0.8f)));
    moved.SetLocalScale({2, 0.5f, 3});
    Transform& x = SceneObject::Create("x").GetTransform();
    x.SetLocalPositionAndRotation({3, 1, -2}, glm::normalize(glm::quat(0.9f, 0.1f, 0.3f, -0.2f)));
    Transform& child = SceneObject::Create("child", &x).GetTransform();
    child.SetLocalPosition({0, 2, 0});
    struct Move {
        const char* what;
        Transform* parent;
        bool worldPositionStays;
    };
    const Move moves[] = {
        {"under an identity parent, pose kept", &identity, true},
        {"back to the root, pose kept", nullptr, true},
        {"under a moved parent, pose kept", &moved, true},
        {"to the root, local pose kept", nullptr, false},
        {"under a moved parent, local pose kept", &moved, false},
        {"under an identity parent, local pose kept", &identity, false},
        {"to the root, local pose kept, nothing changes", nullptr, false},
    };
    auto fromScratch = [](const Transform& t) {
        glm::mat4 world(1.0f);
        for (const Transform* at = &t; at != nullptr; at = at->Parent()) world = LocalMatrix(*at) * world;
        return world;
    };
    for (const Move& move : moves) {
        const glm::mat4 before = child.LocalToWorldMatrix();
        const std::uint32_t version = child.PoseVersion();
        x.SetParent(move.parent, move.worldPositionStays);
        const glm::mat4 expected = fromScratch(child);
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 4; ++row) {
                EXPECT_NEAR(child.LocalToWorldMatrix()[column][row], expected[column][row], kEpsilon) << move.what;
            }
        }
        if (child.LocalToWorldMatrix() != before) {
            EXPECT_NE(child.PoseVersion(), version) << move.what;
        }
    }
}

// Re-parenting between parents at the world's origin keeps the local pose as it is; a parent
// that was at the origin when its pose was last read, and has moved since (itself or through an
// ancestor), must not count as one.
TEST_F(TransformTest, OnlyParentsAtTheOriginNowKeepTheLocalPoseAcrossAReparent) {
    struct Case {
        const char* what;
        void (*change)(Transform& parent, Transform& grand);
    };
    const Case cases[] = {
        {"still at the origin", [](Transform&, Transform&) {}},
        {"moved since", [](Transform& parent, Transform&) { parent.SetLocalPosition({0, 0, 4}); }},
        {"rotated since", [](Transform& parent, Transform&) { parent.SetLocalRotation(glm::angleAxis(1.0f, glm::vec3(0, 1, 0))); }},
        {"scaled since", [](Transform& parent, Transform&) { parent.SetLocalScale({2, 2, 2}); }},
        {"its parent moved since", [](Transform&, Transform& grand) { grand.SetLocalPosition({3, 0, 0}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transform& origin = SceneObject::Create("origin").GetTransform();
        Transform& grand = SceneObject::Create("grand").GetTransform();
        Transform& other = SceneObject::Create("other", &grand).GetTransform();
        Transform& moved = SceneObject::Create("moved", &origin).GetTransform();
        Transform& below = SceneObject::Create("below", &moved).GetTransform();
        moved.SetLocalPositionAndRotation({1, 2, 3}, glm::normalize(glm::quat(0.9f, 0.1f, 0.3f, -0.2f)));
        below.SetLocalPosition({0, 1, 0});
        (void)other.Position();  // fills the cache while at the origin
        const glm::vec3 world = moved.Position();
        const glm::vec3 belowWorld = below.Position();
        c.change(other, grand);
        moved.SetParent(&other, true);
        ExpectNear(moved.Position(), world);
        ExpectNear(below.Position(), belowWorld);
        ExpectNear(other.TransformPoint(moved.LocalPosition()), world);
        moved.SetParent(&origin, true);
        ExpectNear(moved.LocalPosition(), {1, 2, 3});
        ExpectNear(below.Position(), belowWorld);
    }
}

// A kept world pose is expressed through the new parent's inverse, whose rotation is kept with
// its inverse matrix: a parent (or an ancestor) changed after its inverse was last filled must
// give the inverse of its new pose, exactly as inverting its rotation would.
TEST_F(TransformTest, KeptWorldPoseUsesTheNewParentsCurrentInverse) {
    Transform& grand = SceneObject::Create("grand").GetTransform();
    Transform& p = SceneObject::Create("p", &grand).GetTransform();
    p.SetLocalPositionAndRotation({1, 2, 3}, glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0)));
    const glm::vec3 position{4, 5, 6};
    const glm::quat rotation = glm::normalize(glm::quat(0.9f, 0.1f, 0.3f, -0.2f));
    struct Change {
        const char* what;
        Transform* changed;
        glm::quat rotation;
    };
    const Change changes[] = {
        {"the parent turned", &p, glm::angleAxis(glm::radians(-70.0f), glm::vec3(1, 0, 0))},
        {"an ancestor turned", &grand, glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 0, 1))},
    };
    for (const Change& change : changes) {
        (void)p.WorldToLocalMatrix();  // the inverse is filled for the pose before the change
        change.changed->SetLocalRotation(change.rotation);
        Transform& t = SceneObject::Create("t").GetTransform();
        t.SetPositionAndRotation(position, rotation);
        t.SetParent(&p, true);
        EXPECT_EQ(t.LocalRotation(), glm::inverse(p.Rotation()) * rotation) << change.what;
        ExpectNear(t.Position(), position);
        ExpectNear(t.Forward(), rotation * glm::vec3(0, 0, 1));
        ExpectNear(t.Up(), rotation * glm::vec3(0, 1, 0));
    }
}

// World poses are computed on read: every path that makes them stale must reach the reader.
TEST_F(TransformTest, StalePosesAreRecomputedOnRead) {
    Transform& a = SceneObject::Create("a").GetTransform();
    Transform& b = SceneObject::Create("b", &a).GetTransform();
    Transform& c = SceneObject::Create("c", &b).GetTransform();
    b.SetLocalPosition({0, 1, 0});
    c.SetLocalPosition({0, 0, 1});
    ExpectNear(c.Position(), {0, 1, 1});
    // The version lets a reader notice that a pose has changed without comparing poses.
    const std::uint32_t seen = c.PoseVersion();

    a.SetLocalPosition({1, 0, 0});  // twice before any read: the second finds the subtree stale
    a.SetLocalRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    EXPECT_NE(c.PoseVersion(), seen);
    // The offset of c below a is (0,1,1). The turn sends it to (1,1,0), and a's own position adds
    // 1 in x.
    ExpectNear(c.Position(), {2, 1, 0});
    ExpectNear(c.Forward(), {1, 0, 0});
    ExpectNear(c.InverseTransformPoint({2, 1, 0}), {0, 0, 0});

    a.SetLocalScale({2, 2, 2});  // only the inverse and the matrix are read afterwards
    // Scale 2 stretches the turned offset (1,1,0) to (2,2,0), which puts c at (3,2,0); the inverse
    // must take that point back to the origin.
    ExpectNear(glm::vec3(c.WorldToLocalMatrix() * glm::vec4(3, 2, 0, 1)), {0, 0, 0});
    ExpectNear(glm::vec3(c.LocalToWorldMatrix()[3]), {3, 2, 0});

    // Re-parenting under a stale parent keeps the true world pose.
    Transform& d = SceneObject::Create("d").GetTransform();
    d.SetPosition({4, 4, 4});
    b.SetLocalPosition({0, 3, 0});  // b and c stale, not read
    d.SetParent(&c, true);
    ExpectNear(d.Position(), {4, 4, 4});
    // With b raised to 3 the offset is (0,3,1), turned (1,3,0), scaled (2,6,0), and a's position
    // makes it (3,6,0).
    ExpectNear(c.Position(), {3, 6, 0});
    d.SetParent(&b, false);  // local kept: the world pose follows the new parent
    ExpectNear(d.Position(), glm::vec3(b.LocalToWorldMatrix() * glm::vec4(d.LocalPosition(), 1)));

    // A subtree moved under a moved parent reads the new parent's pose.
    const std::uint32_t before = c.PoseVersion();
    Transform& e = SceneObject::Create("e").GetTransform();
    e.SetPosition({-10, 0, 0});
    c.SetParent(&e, false);
    EXPECT_NE(c.PoseVersion(), before);
    // c keeps its local (0,0,1) and e is neither turned nor scaled, so nothing of a's pose may
    // remain in the result.
    ExpectNear(c.Position(), {-10, 0, 1});
    ExpectNear(c.Rotation() * glm::vec3(0, 0, 1), {0, 0, 1});
}

// Threads reading one stale hierarchy at once (as read-only jobs do) all see the same poses.
TEST_F(TransformTest, ConcurrentReadsOfStalePosesAgree) {
    Transform& root = SceneObject::Create("root").GetTransform();
    Transform* at = &root;
    std::vector<Transform*> chain;
    for (int i = 0; i < 32; ++i) {
        at = &SceneObject::Create("link", at).GetTransform();
        at->SetLocalPosition({1, 0, 0});
        at->SetLocalRotation(glm::angleAxis(glm::radians(5.0f), glm::vec3(0, 0, 1)));
        chain.push_back(at);
    }
    for (int round = 0; round < 4; ++round) {
        // Moving the root makes the whole chain stale again, so the readers of each round meet
        // poses not yet computed.
        root.SetPosition({float(round), 0, 0});
        // One slot for each pair of reader and link, allocated before the threads start. No two
        // threads write the same element, so the vector needs no lock.
        std::vector<glm::vec3> seen(8 * chain.size());
        std::vector<std::thread> readers;
        for (std::size_t r = 0; r < 8; ++r) {
            // r is copied because the loop changes it while the thread runs; the captured
            // references stay valid because the threads are joined within the round.
            readers.emplace_back([&, r] {
                // Each reader walks the chain from another starting link.
                for (std::size_t k = 0; k < chain.size(); ++k) {
                    // Reader 1 starts at link 5 and reader 7 at 35 % 32 = 3, so the readers reach
                    // stale links from different depths.
                    const std::size_t i = (k + r * 5) % chain.size();
                    seen[r * chain.size() + i] = chain[i]->Position();
                }
            });
        }
        for (std::thread& reader : readers) reader.join();
        for (std::size_t i = 0; i < seen.size(); ++i) {
            // The first 32 values belong to reader 0 and serve as the reference: value 37 is
            // reader 1's link 5 and is compared with value 5.
            EXPECT_EQ(seen[i], seen[i % chain.size()]) << "round " << round << ", value " << i;
        }
        // A link's own rotation turns only what hangs below it, so the first link sits exactly 1
        // along x from the root.
        ExpectNear(chain[0]->Position(), {float(round) + 1, 0, 0});
    }
}

// Shared by both listener classes below and kept for the whole process, so a test clears it before
// counting on its contents.
std::vector<std::string>& ParentNotes() {
    static std::vector<std::string> notes;
    return notes;
}

// Overrides only the later callback, as BeforeParentOnly does only the earlier one, so a test can
// tell whether each kind is found without the other.
class AfterParentOnly : public Component {
public:
    void OnTransformParentChanged() override { ParentNotes().push_back(Name() + ".after"); }
};

class BeforeParentOnly : public Component {
public:
    void OnBeforeTransformParentChanged() override { ParentNotes().push_back(Name() + ".before"); }
};

TEST_F(TransformTest, ParentChangeReachesListenersAnywhereInTheMovedSubtree) {
    ParentNotes().clear();
    Transform& root = SceneObject::Create("root").GetTransform();
    Transform& middle = SceneObject::Create("middle", &root).GetTransform();
    SceneObject& leaf = SceneObject::Create("leaf", &middle);
    leaf.AddComponent<AfterParentOnly>();
    middle.Owner().AddComponent<BeforeParentOnly>();
    Transform& other = SceneObject::Create("other").GetTransform();
    root.SetParent(&other);
    // The moved root has no listener itself, so both calls must reach down the subtree, and the
    // earlier callback must come first.
    EXPECT_EQ(ParentNotes(), (std::vector<std::string>{"middle.before", "leaf.after"}));
    ParentNotes().clear();
    Transform& quiet = SceneObject::Create("quiet").GetTransform();
    SceneObject::Create("quietChild", &quiet);
    // The new parent carries a listener too, but it must stay silent because its own parent did
    // not change.
    quiet.SetParent(&leaf.GetTransform());  // a subtree without listeners: nobody is called
    EXPECT_EQ(ParentNotes(), (std::vector<std::string>{}));
}

// The listener counts of every ancestor follow adding and destroying listeners, moving
// subtrees and destroying them; a count left too high or too low would call listeners that are
// gone or skip ones that are there.
TEST_F(TransformTest, ListenerCountsFollowAttachDestroyAndReparent) {
    ParentNotes().clear();
    Transform& root = SceneObject::Create("root").GetTransform();
    Transform& a = SceneObject::Create("a", &root).GetTransform();
    Transform& b = SceneObject::Create("b", &a).GetTransform();
    Transform& other = SceneObject::Create("other").GetTransform();
    b.Owner().AddComponent<AfterParentOnly>();
    auto& onA = a.Owner().AddComponent<BeforeParentOnly>();
    struct Expected {
        const char* step;
        std::uint32_t root, a, b, other;
    };
    auto check = [&](const Expected& e) {
        EXPECT_EQ(root.ListenersInSubtree(), e.root) << e.step;
        EXPECT_EQ(a.ListenersInSubtree(), e.a) << e.step;
        EXPECT_EQ(b.ListenersInSubtree(), e.b) << e.step;
        EXPECT_EQ(other.ListenersInSubtree(), e.other) << e.step;
    };
    check({"attached", 2, 2, 1, 0});
    b.SetParent(&other);
    check({"b moved to other", 1, 1, 1, 1});
    DestroyImmediate(onA);
    check({"a's listener destroyed", 0, 0, 1, 1});
    root.SetParent(&other);
    check({"root moved under other", 0, 0, 1, 1});
    b.SetParent(&a);
    check({"b moved back under a", 1, 1, 1, 1});
    EXPECT_EQ(ParentNotes(), (std::vector<std::string>{"b.after", "b.after"}));  // root moved without listeners
    DestroyImmediate(a.Owner());
    EXPECT_EQ(root.ListenersInSubtree(), 0u);
    EXPECT_EQ(other.ListenersInSubtree(), 0u);
}

}  // namespace
}  // namespace Engine
