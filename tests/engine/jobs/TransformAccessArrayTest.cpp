#include "engine/jobs/TransformAccessArray.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/SceneObject.h"
#include "engine/jobs/NativeArray.h"
#include "engine/jobs/TransformParallelFor.h"
#include "tests/engine/jobs/JobsFixture.h"
#include "tests/support/EngineFixture.h"

namespace {

using Engine::Allocator;
using Engine::JobHandle;
using Engine::NativeArray;
using Engine::SceneObject;
using Engine::Transform;
using Engine::TransformAccess;
using Engine::TransformAccessArray;
using Engine::TransformParallelFor;

Transform& Make(const char* name, Transform* parent = nullptr, glm::vec3 local = {}) {
    Transform& t = SceneObject::Create(name, parent).GetTransform();
    t.SetLocalPosition(local);
    return t;
}

// The test parameter is the worker count, so one body covers inline and threaded execution. It
// must hold for both: it cannot count on a particular thread or on an order between different
// roots.
class TransformAccessArrayTest : public Engine::Testing::EngineFixture,
                                 public ::testing::WithParamInterface<int> {
protected:
    JobsTest::WorkerCountGuard workers_{GetParam()};
};

// For tests that compare the complete order of Execute calls. With zero workers the entries run
// one after another, which also lets their jobs push into a plain std::vector without a lock.
class TransformAccessArrayInlineTest : public Engine::Testing::EngineFixture {
protected:
    JobsTest::WorkerCountGuard workers_{0};
};

// A fixed-seed sequence of picks below a bound, so that a shuffled run is the same every time.
struct Shuffler {
    std::uint32_t seed;
    std::uint32_t operator()(std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    }
};

// Copies each entry's pose into slot i of three arrays. The arrays act as handles: the job is
// passed by value, yet the test reads the results through its own copies. Each call writes only
// its own index, so parallel calls need no lock, and the arrays need at least as many elements as
// there are entries.
struct ReadPose {
    NativeArray<glm::vec3> positions;
    NativeArray<glm::quat> rotations;
    NativeArray<int> valid;
    void Execute(int i, TransformAccess t) {
        const auto at = static_cast<std::size_t>(i);
        positions[at] = t.Position();
        rotations[at] = t.Rotation();
        valid[at] = t.IsValid() ? 1 : 0;
    }
};

TEST_P(TransformAccessArrayTest, EditsOnTheMainThread) {
    Transform& a = Make("a");
    Transform& b = Make("b");
    Transform& c = Make("c");
    TransformAccessArray array(2);
    array.Add(&a);
    array.Add(nullptr);
    array.Add(&b);
    array.Add(&c);
    ASSERT_EQ(array.Length(), 4u);
    EXPECT_TRUE(array.Get(1).IsEmpty());
    array.Set(1, &c);
    EXPECT_EQ(array.Get(1).Get(), &c);
    // Traced through: [a, c, b, c] becomes [c, c, b], because the last entry fills the hole and
    // the order is not kept. Removing index 2 then leaves [c, c], which makes 2 the first index
    // out of range for the checks below.
    array.RemoveAtSwapBack(0);  // c moves from 3 to 0
    EXPECT_EQ(array.Get(0).Get(), &c);
    EXPECT_EQ(array.Length(), 3u);
    array.RemoveAtSwapBack(2);  // the last: nothing moves
    EXPECT_EQ(array.Get(1).Get(), &c);
    EXPECT_THROW((void)array.Get(2), std::out_of_range);
    EXPECT_THROW(array.Set(5, &a), std::out_of_range);
    EXPECT_THROW(array.RemoveAtSwapBack(2), std::out_of_range);
    array.Clear();
    EXPECT_EQ(array.Length(), 0u);
    struct Count {
        int* calls;
        void Execute(int, TransformAccess) { ++*calls; }
    };
    int calls = 0;
    TransformParallelFor::Schedule(Count{&calls}, array).Complete();
    TransformParallelFor::ScheduleReadOnly(Count{&calls}, array, 0).Complete();
    EXPECT_EQ(calls, 0) << "an empty array is a legal job of no entries";

    // A copy shares its storage with the source, so disposing through one makes the other report
    // that it is not created, and editing or scheduling through it throws.
    TransformAccessArray view = array;
    array.Dispose();
    EXPECT_FALSE(view.IsCreated());
    EXPECT_THROW(view.Add(&a), Engine::InvalidOperation);
    struct Nothing {
        void Execute(int, TransformAccess) {}
    };
    EXPECT_THROW(TransformParallelFor::Schedule(Nothing{}, view), Engine::InvalidOperation);
    EXPECT_THROW(TransformParallelFor::ScheduleReadOnly(Nothing{}, view, 4), Engine::InvalidOperation);
    TransformAccessArray fresh(1);
    EXPECT_THROW(TransformParallelFor::ScheduleReadOnly(Nothing{}, fresh, -1), std::invalid_argument);
}

TEST_P(TransformAccessArrayTest, InvalidEntriesReadZeroAndIgnoreWrites) {
    Transform& parent = Make("parent", nullptr, {5, 0, 0});
    parent.SetLocalRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    Transform& child = Make("child", &parent, {1, 2, 3});
    Transform& doomed = Make("doomed", nullptr, {7, 7, 7});
    TransformAccessArray array(4);
    array.Add(&child);
    array.Add(nullptr);
    array.Add(&doomed);
    // Destroyed after it was added, so the entry stays in the array and keeps its index. Entries 1
    // and 2 thus cover two ways of being invalid: null from the start and gone later.
    Engine::DestroyImmediate(doomed.Owner());

    NativeArray<glm::vec3> positions(3, Allocator::TempJob);
    NativeArray<glm::quat> rotations(3, Allocator::TempJob);
    NativeArray<int> valid(3, Allocator::TempJob);
    TransformParallelFor::ScheduleReadOnly(ReadPose{positions, rotations, valid}, array, 1).Complete();
    EXPECT_EQ(valid[0], 1);
    EXPECT_EQ(positions[0], child.Position());
    EXPECT_EQ(rotations[0], child.Rotation());
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(valid[i], 0);
        EXPECT_EQ(positions[i], glm::vec3(0.0f));
        EXPECT_EQ(rotations[i], glm::quat(1, 0, 0, 0));
    }

    // Reads before it writes, so `parents` and `locals` hold the state from before the job. For an
    // invalid entry the reads give an identity matrix and a zero vector.
    struct WriteAll {
        NativeArray<glm::mat4> parents;
        NativeArray<glm::vec3> locals;
        void Execute(int i, TransformAccess t) {
            parents[static_cast<std::size_t>(i)] = t.ParentWorldToLocalMatrix();
            locals[static_cast<std::size_t>(i)] = t.LocalPosition();
            t.SetPosition({1, 1, 1});
            t.SetRotation(glm::quat(0, 1, 0, 0));
            t.SetLocalPosition(t.LocalPosition() + glm::vec3(0, 10, 0));
        }
    };
    NativeArray<glm::mat4> parents(3, Allocator::TempJob);
    NativeArray<glm::vec3> locals(3, Allocator::TempJob);
    TransformParallelFor::Schedule(WriteAll{parents, locals}, array).Complete();
    EXPECT_EQ(parents[0], parent.WorldToLocalMatrix());
    EXPECT_EQ(locals[0], glm::vec3(1, 2, 3));
    EXPECT_EQ(parents[1], glm::mat4(1.0f));
    EXPECT_EQ(locals[1], glm::vec3(0.0f));
    // SetPosition puts the child at world (1, 1, 1), then 10 is added to its local y. The parent
    // is turned about the y axis, so local y is still world y and the result is (1, 11, 1). The
    // child's own rotation plays no part, since a local position is measured in the parent's
    // space. Going through the parent's transform brings rounding, hence the tolerance.
    EXPECT_NEAR(glm::distance(child.Position(), glm::vec3(1, 11, 1)), 0.0f, 1e-4f);
}

TEST_P(TransformAccessArrayTest, ReadOnlyJobsCannotWrite) {
    Transform& t = Make("t", nullptr, {1, 0, 0});
    TransformAccessArray array(1);
    array.Add(&t);
    struct Sneaky {
        void Execute(int, TransformAccess access) { access.SetPosition({9, 9, 9}); }
    };
    // Complete belongs inside the expectation: the write is attempted only when Execute runs,
    // possibly on a worker, and the error then has to reach the calling thread.
    EXPECT_THROW(TransformParallelFor::ScheduleReadOnly(Sneaky{}, array, 1).Complete(), Engine::InvalidOperation);
    EXPECT_EQ(t.Position(), glm::vec3(1, 0, 0));
}

// Sixteen hierarchies of root, child and grandchild, listed deepest first and interleaved. Each
// entry is moved to an absolute world position: that only holds for a descendant when its
// ancestors were moved before it, i.e. each root's entries ran in index order. The thread of
// each entry is recorded to show a root's entries shared one thread.
TEST_P(TransformAccessArrayTest, WritesUnderOneRootRunOnOneThreadInIndexOrder) {
    constexpr int kRoots = 16;
    std::vector<Transform*> roots;
    TransformAccessArray array(3 * kRoots);
    std::vector<Transform*> listed;
    for (int r = 0; r < kRoots; ++r) {
        Transform& root = Make("root", nullptr, {float(r), 0, 0});
        Transform& child = Make("child", &root, {0, 1, 0});
        Make("grandchild", &child, {0, 0, 1});
        roots.push_back(&root);
    }
    // Index order per root: root, then child, then grandchild, but roots interleaved.
    for (int level = 0; level < 3; ++level) {
        for (int r = 0; r < kRoots; ++r) {
            Transform* t = roots[static_cast<std::size_t>(r)];
            // Walks down `level` first children from the root. The entry index is level * 16 + r,
            // so the grandchild of root 3 is entry 2 * 16 + 3 = 35.
            for (int d = 0; d < level; ++d) t = &t->GetChild(0);
            array.Add(t);
            listed.push_back(t);
        }
    }
    // Each call takes a ticket from the shared counter, which gives one total order across
    // threads, and then moves its entry. Thread ids are stored as hashes, which are plain numbers;
    // the same thread gives the same hash.
    struct Place {
        NativeArray<glm::vec3> targets;
        NativeArray<std::size_t> threads;
        NativeArray<int> sequence;
        std::atomic<int>* clock;
        void Execute(int i, TransformAccess t) {
            const auto at = static_cast<std::size_t>(i);
            threads[at] = std::hash<std::thread::id>{}(std::this_thread::get_id());
            sequence[at] = clock->fetch_add(1);
            t.SetPosition(targets[at]);
        }
    };
    const std::size_t n = listed.size();
    NativeArray<glm::vec3> targets(n, Allocator::TempJob);
    // Targets differ for each entry, for example entry 10 goes to (110, 3, -10), so an entry
    // cannot pass just by following its parent.
    for (std::size_t i = 0; i < n; ++i) targets[i] = glm::vec3(100.0f + float(i), float(i % 7), -float(i));
    NativeArray<std::size_t> threads(n, Allocator::TempJob);
    NativeArray<int> sequence(n, Allocator::TempJob);
    std::atomic<int> clock{0};
    TransformParallelFor::Schedule(Place{targets, threads, sequence, &clock}, array).Complete();

    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(glm::distance(listed[i]->Position(), targets[i]), 0.0f, 1e-3f) << "entry " << i;
    }
    for (int r = 0; r < kRoots; ++r) {
        const std::size_t root = static_cast<std::size_t>(r);
        const std::size_t child = root + kRoots;
        const std::size_t grandchild = root + 2 * kRoots;
        EXPECT_EQ(threads[root], threads[child]);
        EXPECT_EQ(threads[root], threads[grandchild]);
        EXPECT_LT(sequence[root], sequence[child]);
        EXPECT_LT(sequence[child], sequence[grandchild]);
    }
}

TEST_F(TransformAccessArrayInlineTest, PermuteMovesEveryEntryOnceAndJobsSeeTheNewOrder) {
    Transform& a = Make("a", nullptr, {1, 0, 0});
    Transform& c = Make("c", nullptr, {3, 0, 0});
    TransformAccessArray array(3);
    array.Add(&a);
    array.Add(nullptr);
    array.Add(&c);
    NativeArray<glm::vec3> positions(3, Allocator::Persistent);
    NativeArray<glm::quat> rotations(3, Allocator::Persistent);
    NativeArray<int> valid(3, Allocator::Persistent);
    TransformParallelFor::ScheduleReadOnly(ReadPose{positions, rotations, valid}, array, 0).Complete();

    const int order[] = {2, 0, 1};
    array.Permute(order);
    EXPECT_EQ(array.Get(0).Get(), &c);
    EXPECT_EQ(array.Get(1).Get(), &a);
    EXPECT_TRUE(array.Get(2).IsEmpty());
    TransformParallelFor::ScheduleReadOnly(ReadPose{positions, rotations, valid}, array, 0).Complete();
    EXPECT_EQ(positions[0], glm::vec3(3, 0, 0)) << "the resolved entries follow the permutation";
    EXPECT_EQ(valid[2], 0);

    const int twice[] = {0, 0, 1};
    const int shortOrder[] = {1, 0};
    const int outside[] = {0, 1, 3};
    EXPECT_THROW(array.Permute(twice), std::invalid_argument);
    EXPECT_THROW(array.Permute(shortOrder), std::invalid_argument);
    EXPECT_THROW(array.Permute(outside), std::invalid_argument);
    EXPECT_EQ(array.Get(0).Get(), &c) << "a refused permutation changes nothing";
    positions.Dispose();
    rotations.Dispose();
    valid.Dispose();
}

// Inline, a writing job visits hierarchies in the order of their first entry, whatever their
// addresses: the same order on every run.
TEST_F(TransformAccessArrayInlineTest, WritesVisitHierarchiesByFirstEntry) {
    Transform& c = Make("c");  // made first: roots do not come in address order
    Transform& b = Make("b");
    Transform& a = Make("a");
    TransformAccessArray array(5);
    // The entries become 0 a0, 1 b0, 2 a1, 3 c0, 4 b1. Grouped by root, with groups ranked by
    // their lowest index, that is a {0, 2}, b {1, 4}, c {3}, hence the expected 0, 2, 1, 4, 3.
    for (Transform* t : {&Make("a0", &a), &Make("b0", &b), &Make("a1", &a), &Make("c0", &c), &Make("b1", &b)}) array.Add(t);
    struct Record {
        std::vector<int>* visited;
        void Execute(int i, TransformAccess) { visited->push_back(i); }
    };
    std::vector<int> visited;
    TransformParallelFor::Schedule(Record{&visited}, array).Complete();
    EXPECT_EQ(visited, (std::vector<int>{0, 2, 1, 4, 3}));
}

// The grouping is kept between runs; a re-parenting, a destruction or an edit of the entries
// must still regroup them before the next run.
TEST_F(TransformAccessArrayInlineTest, RegroupsAfterHierarchyOrEntriesChange) {
    Transform& a = Make("a");
    Transform& b = Make("b");
    Transform& c = Make("c");
    Transform& a1 = Make("a1", &a);
    TransformAccessArray array(3);
    for (Transform* t : {&Make("a0", &a), &Make("b0", &b), &a1}) array.Add(t);
    struct Record {
        std::vector<int>* visited;
        void Execute(int i, TransformAccess) { visited->push_back(i); }
    };
    // Completes the job before returning, since the job writes through a pointer to this call's
    // local vector.
    auto run = [&] {
        std::vector<int> visited;
        TransformParallelFor::Schedule(Record{&visited}, array).Complete();
        return visited;
    };
    EXPECT_EQ(run(), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(run(), (std::vector<int>{0, 2, 1})) << "unchanged";
    // Before this, a held {0, 2} and b held {1}. Now a holds {0}, b {1} and c {2}, so a regrouped
    // run follows plain index order, where the old grouping would still give 0, 2, 1.
    a1.SetParent(&c);
    EXPECT_EQ(run(), (std::vector<int>{0, 1, 2})) << "after a re-parenting";
    // Entry 1 moves from b's group to a's, giving a {0, 1} and c {2}.
    array.Set(1, &Make("a2", &a));
    EXPECT_EQ(run(), (std::vector<int>{0, 1, 2})) << "after an edit";
    c.SetParent(&b);  // a1 now sits under b, like no other entry
    EXPECT_EQ(run(), (std::vector<int>{0, 1, 2})) << "after an ancestor's re-parenting";
    b.SetParent(&a);  // every entry under a
    EXPECT_EQ(run(), (std::vector<int>{0, 1, 2}));
    Engine::DestroyImmediate(Make("x", &a1).Owner());
    EXPECT_EQ(run(), (std::vector<int>{0, 1, 2})) << "after a destruction";
}

// The grouping is kept up to date edit by edit and change by change; after any mix of edits,
// re-parentings, destructions and reclaimed memory, a run must visit exactly what a grouping
// built from scratch over the same entries visits, with the same entries invalid. The mix is
// run once with a run after every step and once with more changes between runs than the
// hierarchy's change record keeps.
TEST_F(TransformAccessArrayInlineTest, KeptGroupingMatchesOneBuiltFromScratch) {
    struct Record {
        std::vector<std::pair<int, bool>>* visited;
        void Execute(int i, TransformAccess t) { visited->emplace_back(i, t.IsValid()); }
    };
    auto visit = [](const TransformAccessArray& array) {
        std::vector<std::pair<int, bool>> visited;
        TransformParallelFor::Schedule(Record{&visited}, array).Complete();
        return visited;
    };
    auto fromScratch = [&](const TransformAccessArray& array) {
        TransformAccessArray fresh(array.Length());
        for (std::size_t i = 0; i < array.Length(); ++i) fresh.Add(array.Get(i));
        const auto visited = visit(fresh);
        fresh.Dispose();
        return visited;
    };
    for (const int changesBetweenRuns : {1, 5000}) {
        Engine::FrameLoop::ResetWorld();
        std::vector<Transform*> roots;
        std::vector<Transform*> nodes;
        for (int r = 0; r < 6; ++r) roots.push_back(&Make("root"));
        for (int n = 0; n < 24; ++n) nodes.push_back(&Make("node", roots[static_cast<std::size_t>(n % 6)]));
        TransformAccessArray array(8);
        for (int n = 0; n < 24; n += 2) array.Add(nodes[static_cast<std::size_t>(n)]);
        array.Add(nullptr);
        array.Add(roots[0]);
        // Only ever read: it keeps its transforms looked up without grouping them.
        TransformAccessArray reader(8);
        for (std::size_t i = 0; i < array.Length(); ++i) reader.Add(array.Get(i));
        Shuffler next{7};
        for (int step = 0; step < 300; ++step) {
            Transform* node = nodes[next(static_cast<std::uint32_t>(nodes.size()))];
            switch (next(6)) {
                case 0:
                    array.Add(node);
                    reader.Add(node);
                    break;
                case 1:
                    if (array.Length() > 0) {
                        const std::uint32_t at = next(static_cast<std::uint32_t>(array.Length()));
                        array.RemoveAtSwapBack(at);
                        reader.RemoveAtSwapBack(at);
                    }
                    break;
                case 2:
                    if (array.Length() > 0) {
                        const std::uint32_t at = next(static_cast<std::uint32_t>(array.Length()));
                        array.Set(at, node);
                        reader.Set(at, node);
                    }
                    break;
                case 3: {
                    Transform* parent = next(3) == 0 ? nullptr : nodes[next(static_cast<std::uint32_t>(nodes.size()))];
                    if (parent == nullptr || !parent->IsChildOf(*node)) node->SetParent(parent);
                    break;
                }
                case 4: {
                    // A destroyed node is replaced, so later steps keep live nodes to pick from.
                    Transform* parent = node->Parent();
                    Engine::DestroyImmediate(node->Owner());
                    for (Transform*& n : nodes) {
                        if (!n->Owner().IsAlive() || n->Owner().IsDestroyRequested()) n = &Make("node", parent);
                    }
                    break;
                }
                case 5: StepFrames(1); break;  // reclaims destroyed memory for reuse
            }
            if (changesBetweenRuns > 1 && step == 150) {
                for (int k = 0; k < changesBetweenRuns; ++k) node->SetParent(k % 2 == 0 ? roots[1] : roots[2]);
            }
            if (changesBetweenRuns == 1 || step % 50 == 49) {
                ASSERT_EQ(visit(array), fromScratch(array)) << "step " << step;
                NativeArray<glm::vec3> positions(reader.Length(), Allocator::TempJob);
                NativeArray<glm::quat> rotations(reader.Length(), Allocator::TempJob);
                NativeArray<int> valid(reader.Length(), Allocator::TempJob);
                TransformParallelFor::ScheduleReadOnly(ReadPose{positions, rotations, valid}, reader, 1).Complete();
                for (std::size_t i = 0; i < reader.Length(); ++i) {
                    ASSERT_EQ(valid[i] == 1, reader.Get(i).Get() != nullptr) << "step " << step << ", entry " << i;
                }
            }
        }
        array.Dispose();
        reader.Dispose();
    }
}

// Thousands of hierarchies of one entry each, coming and going in a shuffled order: the table
// from roots to groups grows, shrinks and reuses its cells, and every run must still visit each
// live entry once, by first entry.
TEST_F(TransformAccessArrayInlineTest, ManyHierarchiesComingAndGoingKeepTheirGroups) {
    struct Record {
        std::vector<int>* visited;
        void Execute(int i, TransformAccess) { visited->push_back(i); }
    };
    std::vector<Transform*> roots;
    for (int r = 0; r < 3000; ++r) roots.push_back(&Make("root"));
    TransformAccessArray array(roots.size());
    for (Transform* root : roots) array.Add(root);
    Shuffler next{11};
    for (int round = 0; round < 6; ++round) {
        for (int k = 0; k < 900; ++k) array.RemoveAtSwapBack(next(static_cast<std::uint32_t>(array.Length())));
        for (int k = 0; k < 600; ++k) array.Add(roots[next(static_cast<std::uint32_t>(roots.size()))]);
        std::vector<int> visited;
        TransformParallelFor::Schedule(Record{&visited}, array).Complete();
        // Entries sharing a transform share a hierarchy: each runs at its hierarchy's first entry.
        std::vector<int> expected;
        std::vector<bool> done(array.Length(), false);
        for (std::size_t i = 0; i < array.Length(); ++i) {
            if (done[i]) continue;
            for (std::size_t j = i; j < array.Length(); ++j) {
                if (!done[j] && array.Get(j).Get() == array.Get(i).Get()) {
                    expected.push_back(static_cast<int>(j));
                    done[j] = true;
                }
            }
        }
        ASSERT_EQ(visited, expected) << "round " << round;
    }
    array.Dispose();
}

// The entries' transforms are looked up once and kept between runs: one destroyed meanwhile
// (here with its parent, and its memory reclaimed by a frame) must read as invalid next run.
TEST_P(TransformAccessArrayTest, EntriesDestroyedBetweenRunsTurnInvalid) {
    Transform& parent = Make("parent");
    Transform& child = Make("child", &parent, {1, 0, 0});
    Transform& kept = Make("kept", nullptr, {0, 2, 0});
    TransformAccessArray array(2);
    array.Add(&child);
    array.Add(&kept);
    NativeArray<glm::vec3> positions(2, Allocator::TempJob);
    NativeArray<glm::quat> rotations(2, Allocator::TempJob);
    NativeArray<int> valid(2, Allocator::TempJob);
    struct Lift {
        void Execute(int, TransformAccess t) { t.SetLocalPosition(t.LocalPosition() + glm::vec3(0, 0, 1)); }
    };
    TransformParallelFor::Schedule(Lift{}, array).Complete();
    TransformParallelFor::ScheduleReadOnly(ReadPose{positions, rotations, valid}, array, 1).Complete();
    EXPECT_EQ(valid[0], 1);

    Engine::DestroyImmediate(parent.Owner());
    StepFrames(1);
    // Both kinds of job run over the dead entry: the write must be ignored and the read must give
    // zero. The kept entry is lifted a second time, from (0, 2, 1) to (0, 2, 2).
    TransformParallelFor::Schedule(Lift{}, array).Complete();
    TransformParallelFor::ScheduleReadOnly(ReadPose{positions, rotations, valid}, array, 1).Complete();
    EXPECT_EQ(valid[0], 0);
    EXPECT_EQ(positions[0], glm::vec3(0.0f));
    EXPECT_EQ(valid[1], 1);
    EXPECT_EQ(positions[1], glm::vec3(0, 2, 2));
}

// Sixteen hierarchies regrouped after a re-parenting: a root's entries still share one thread.
TEST_P(TransformAccessArrayTest, RegroupedWritesStayOnOneThreadPerRoot) {
    constexpr int kRoots = 16;
    std::vector<Transform*> roots;
    std::vector<Transform*> children;
    TransformAccessArray array(2 * kRoots);
    for (int r = 0; r < kRoots; ++r) roots.push_back(&Make("root", nullptr, {float(r), 0, 0}));
    // Children take entries 0 to 15 and the roots 16 to 31, so in index order a child comes before
    // its own root.
    for (int r = 0; r < kRoots; ++r) {
        children.push_back(&Make("child", roots[static_cast<std::size_t>(r)], {0, 1, 0}));
        array.Add(children.back());
    }
    for (Transform* root : roots) array.Add(root);
    struct Note {
        NativeArray<std::size_t> threads;
        NativeArray<int> sequence;
        std::atomic<int>* clock;
        void Execute(int i, TransformAccess t) {
            const auto at = static_cast<std::size_t>(i);
            threads[at] = std::hash<std::thread::id>{}(std::this_thread::get_id());
            sequence[at] = clock->fetch_add(1);
            t.SetLocalPosition({float(i), 0, 0});
        }
    };
    const std::size_t n = array.Length();
    NativeArray<std::size_t> threads(n, Allocator::TempJob);
    NativeArray<int> sequence(n, Allocator::TempJob);
    std::atomic<int> clock{0};
    TransformParallelFor::Schedule(Note{threads, sequence, &clock}, array).Complete();
    // Every child moves under the next root: the cached grouping no longer holds.
    for (int r = 0; r < kRoots; ++r) {
        children[static_cast<std::size_t>(r)]->SetParent(roots[static_cast<std::size_t>((r + 1) % kRoots)]);
    }
    // The arrays and the counter are reused: the first run took tickets 0 to 31, this one takes 32
    // to 63 and overwrites every slot, so the checks below see only the second run.
    TransformParallelFor::Schedule(Note{threads, sequence, &clock}, array).Complete();
    for (int r = 0; r < kRoots; ++r) {
        const auto child = static_cast<std::size_t>(r);
        // Roots start at entry 16 and child r now sits under root (r + 1) % 16: child 0 pairs with
        // entry 17, and child 15 wraps round to entry 16.
        const auto root = static_cast<std::size_t>(kRoots + (r + 1) % kRoots);
        EXPECT_EQ(threads[child], threads[root]) << "child " << r;
        EXPECT_LT(sequence[child], sequence[root]) << "child " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TransformAccessArrayTest, ::testing::Values(0, 8), JobsTest::ModeName);

}  // namespace
