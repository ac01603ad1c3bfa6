/*
 * Pins down the order in which the frame loop calls component callbacks, also when objects are
 * spawned, destroyed, moved or switched in the middle of a frame. Recorder components write
 * entries such as "a.Update@1" (tag, callback, frame count) to one shared journal. TakeJournal
 * returns the entries and empties it, so a comparison covers only what happened since the last
 * take. Tests put work inside a frame through the onUpdate hook.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/LogCapture.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

// One list for all recorders, so entries from different objects keep their true order. It holds
// plain strings, which stay readable after the recorder that wrote them is destroyed.
std::vector<std::string>& Journal() {
    static std::vector<std::string> journal;
    return journal;
}

// Notes each callback it receives. The order given to the constructor is what ExecutionOrder
// reports.
class Recorder : public Component {
public:
    explicit Recorder(std::string tag = "r", int order = 0) : tag_(std::move(tag)), order_(order) {}
    int ExecutionOrder() const override { return order_; }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override {
        // Noted before the hook runs, so the entry is there even if the hook throws, and entries
        // the hook causes come after it.
        Note("Update");
        if (onUpdate) onUpdate();
    }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnBeforeTransformParentChanged() override { Note("BeforeParent"); }
    void OnTransformParentChanged() override { Note("AfterParent"); }

    // Empty unless a test sets it, then called in each Update. Whatever it captures by reference
    // must live as long as frames are stepped.
    std::function<void()> onUpdate;

private:
    void Note(const char* what) {
        // The count is read at the moment of the call: an entry made between frames carries the
        // number of the last frame, and 0 before the first.
        Journal().push_back(tag_ + "." + what + "@" + std::to_string(Time::FrameCount()));
    }
    std::string tag_;
    int order_;
};

class LifecycleTest : public Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Journal().clear();
    }
    // Leaves an empty journal behind, so two takes in a row give the entries once.
    static std::vector<std::string> TakeJournal() { return std::exchange(Journal(), {}); }
};

TEST_F(LifecycleTest, OrderOfCallbacksAcrossFrames) {
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"added between frames starts and updates in the next frame",
         [] { SceneObject::Create("a").AddComponent<Recorder>("a"); FrameLoop::Step(0.1f); },
         {"a.Awake@0", "a.OnEnable@0", "a.Start@1", "a.Update@1", "a.LateUpdate@1"}},
        {"added to an inactive object wakes on activation",
         [] {
             SceneObject& o = SceneObject::Create("b");
             // Switched off before the component is added, so AddComponent does not wake it and
             // the first frame leaves no entry.
             o.SetActive(false);
             o.AddComponent<Recorder>("b");
             FrameLoop::Step(0.1f);
             // Awake and OnEnable run inside this call and carry frame 1; Start waits for frame 2.
             o.SetActive(true);
             FrameLoop::Step(0.1f);
         },
         {"b.Awake@1", "b.OnEnable@1", "b.Start@2", "b.Update@2", "b.LateUpdate@2"}},
        {"disabled before start: no start until enabled",
         [] {
             auto& r = SceneObject::Create("c").AddComponent<Recorder>("c");
             // Awake and OnEnable already ran in AddComponent, so this adds OnDisable, still in
             // frame 0. Start has not run yet and stays pending through frame 1.
             r.SetEnabled(false);
             FrameLoop::Step(0.1f);
             r.SetEnabled(true);
             FrameLoop::Step(0.1f);
         },
         {"c.Awake@0", "c.OnEnable@0", "c.OnDisable@0", "c.OnEnable@1", "c.Start@2", "c.Update@2",
          "c.LateUpdate@2"}},
        {"execution order sorts updates",
         [] {
             // Start follows the order of adding, so "late" starts first. Update and LateUpdate
             // follow the execution order, so -5 comes before 10.
             SceneObject::Create("late").AddComponent<Recorder>("late", 10);
             SceneObject::Create("early").AddComponent<Recorder>("early", -5);
             TakeJournal();
             FrameLoop::Step(0.1f);
         },
         {"late.Start@1", "early.Start@1", "early.Update@1", "late.Update@1", "early.LateUpdate@1",
          "late.LateUpdate@1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the frame count back to 0, which the expected numbers rely on. The journal is
        // emptied afterwards because the reset destroys the last case's recorders, and they note
        // that.
        FrameLoop::ResetWorld();
        TakeJournal();
        c.act();
        EXPECT_EQ(TakeJournal(), c.expected);
    }
}

TEST_F(LifecycleTest, ComponentAddedDuringUpdateFirstUpdatesNextFrame) {
    auto& spawner = SceneObject::Create("spawner").AddComponent<Recorder>("s");
    bool spawned = false;
    // The child wakes inside this hook, so its Awake and OnEnable stand between the spawner's
    // Update and LateUpdate of frame 1. It gets no LateUpdate in that frame, and its Start opens
    // frame 2.
    spawner.onUpdate = [&] {
        if (spawned) return;
        spawned = true;
        SceneObject::Create("child").AddComponent<Recorder>("n");
    };
    StepFrames(2);
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"s.Awake@0", "s.OnEnable@0", "s.Start@1", "s.Update@1",
                                                       "n.Awake@1", "n.OnEnable@1", "s.LateUpdate@1",
                                                       "n.Start@2", "s.Update@2", "n.Update@2", "s.LateUpdate@2",
                                                       "n.LateUpdate@2"}));
}

TEST_F(LifecycleTest, ObjectDestroyedDuringUpdateGoesAtTheEndOfTheFrame) {
    auto& victim = SceneObject::Create("victim").AddComponent<Recorder>("v", 5);
    // Order 0 runs before the victim's 5, so Destroy is called before the victim's own Update of
    // that frame.
    auto& killer = SceneObject::Create("killer").AddComponent<Recorder>("k", 0);
    // Becomes empty when the object is destroyed, so the hook finds no target in frame 3, where a
    // plain reference would dangle.
    Ref<SceneObject> victimObject = &victim.Owner();
    StepFrames(1);
    TakeJournal();
    killer.onUpdate = [&] {
        if (SceneObject* target = victimObject.Get()) Destroy(*target);
    };
    FrameLoop::Step(kFrame);
    // The victim still updates in the frame it was destroyed in; callbacks come at frame end.
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"k.Update@2", "v.Update@2", "k.LateUpdate@2",
                                                       "v.LateUpdate@2", "v.OnDisable@2", "v.OnDestroy@2"}));
    EXPECT_FALSE(victimObject);
    FrameLoop::Step(kFrame);
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"k.Update@3", "k.LateUpdate@3"}));
}

// Notes its index on Start, Update and OnDestroy; its Start may destroy another object at once.
class Numbered : public Component {
public:
    // Owned by the test and held by reference in each component, so it must outlive them.
    struct Trace {
        std::vector<int> started, updated, destroyed;
    };
    Numbered(Trace& log, int index) : log_(log), index_(index) {}
    void Start() override {
        log_.started.push_back(index_);
        if (SceneObject* target = victim.Get()) DestroyImmediate(*target);
    }
    void Update() override { log_.updated.push_back(index_); }
    void OnDestroy() override { log_.destroyed.push_back(index_); }

    // Empty by default, and then Start destroys nothing.
    Ref<SceneObject> victim;

private:
    Trace& log_;
    int index_;
};

TEST_F(LifecycleTest, ManyObjectsDestroyedInTheFrameTheyWereMadeNeverStart) {
    constexpr int kCount = 5000;
    Numbered::Trace log;
    std::vector<Numbered*> made;
    made.reserve(kCount);
    auto& spawner = SceneObject::Create("spawner").AddComponent<Recorder>("s");
    StepFrames(1);
    // Of every three: the first goes at frame end, the second at once, the third survives.
    spawner.onUpdate = [&] {
        // The spawner updates in every frame, but the objects are made only once.
        if (!made.empty()) return;
        for (int i = 0; i < kCount; ++i) made.push_back(&SceneObject::Create("n").AddComponent<Numbered>(log, i));
        for (int i = 0; i < kCount; i += 3) Destroy(made[static_cast<std::size_t>(i)]->Owner());
        // These go while the hook is still running, so they are logged before the ones passed to
        // Destroy above, which wait for the end of the frame.
        for (int i = 1; i < kCount; i += 3) DestroyImmediate(made[static_cast<std::size_t>(i)]->Owner());
    };
    FrameLoop::Step(kFrame);
    // Survivor 2's Start destroys survivor 5, still waiting to start; survivor 8's destroys 2,
    // started but not yet updating.
    made[2]->victim = &made[5]->Owner();
    made[8]->victim = &made[2]->Owner();

    std::vector<int> destroyed;
    // Expected order: 1, 4, 7 and so on at once, then 0, 3, 6 and so on at the frame's end.
    for (int i = 1; i < kCount; i += 3) destroyed.push_back(i);
    for (int i = 0; i < kCount; i += 3) destroyed.push_back(i);
    EXPECT_EQ(log.destroyed, destroyed);
    // The survivors were made during Update, so they too have not started yet.
    EXPECT_TRUE(log.started.empty());

    FrameLoop::Step(kFrame);
    StepFrames(1);
    std::vector<int> started;
    std::vector<int> updated;
    // Survivors start in index order: 2 starts and removes 5, then 8 starts and removes 2. So 5 is
    // in neither list, and 2 has started but never updates.
    for (int i = 2; i < kCount; i += 3) {
        if (i != 5) started.push_back(i);
        if (i != 5 && i != 2) updated.push_back(i);
    }
    EXPECT_EQ(log.started, started);
    // Two frames were stepped, so the log should hold the list twice: the first half is compared
    // by value, the whole by its size.
    EXPECT_EQ(std::vector<int>(log.updated.begin(), log.updated.begin() + static_cast<std::ptrdiff_t>(updated.size())),
              updated);
    EXPECT_EQ(log.updated.size(), 2 * updated.size());
    // 5 goes before 2, because survivor 2 starts before survivor 8.
    destroyed.push_back(5);
    destroyed.push_back(2);
    EXPECT_EQ(log.destroyed, destroyed);
    FrameLoop::ResetWorld();  // the survivors' OnDestroy writes to log
}

TEST_F(LifecycleTest, ReparentingNotifiesTheWholeMovedSubtree) {
    SceneObject& parent = SceneObject::Create("p");
    SceneObject& moved = SceneObject::Create("m");
    // The child's recorder is added before its parent's, so the expected order below shows a walk
    // from the top down and not one by age.
    SceneObject::Create("c", &moved.GetTransform()).AddComponent<Recorder>("c");
    moved.AddComponent<Recorder>("m");
    TakeJournal();
    moved.GetTransform().SetParent(&parent.GetTransform());
    // The whole subtree hears the "before" call ahead of the first "after" call.
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"m.BeforeParent@0", "c.BeforeParent@0", "m.AfterParent@0",
                                                       "c.AfterParent@0"}));
}

// Re-parenting between active and inactive parents switches the moved subtree; between parents
// of the same activity, or for an object switched off itself, it switches nothing.
TEST_F(LifecycleTest, ReparentingFollowsTheNewParentsActivity) {
    Transform& active = SceneObject::Create("active").GetTransform();
    SceneObject& inactive = SceneObject::Create("inactive");
    inactive.SetActive(false);
    SceneObject& moved = SceneObject::Create("m");
    SceneObject& child = SceneObject::Create("c", &moved.GetTransform());
    child.AddComponent<Recorder>("c");
    TakeJournal();
    // What the child notes when the move does not change its activity: both parent calls and no
    // switch.
    const std::vector<std::string> untouched{"c.BeforeParent@0", "c.AfterParent@0"};
    moved.GetTransform().SetParent(&active);
    EXPECT_EQ(TakeJournal(), untouched);
    moved.GetTransform().SetParent(&inactive.GetTransform());
    // The switch falls between the two parent calls.
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"c.BeforeParent@0", "c.OnDisable@0", "c.AfterParent@0"}));
    EXPECT_FALSE(child.ActiveInHierarchy());
    // Without a parent an object counts as being under an active one, so the child is switched on
    // again.
    moved.GetTransform().SetParent(nullptr);
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"c.BeforeParent@0", "c.OnEnable@0", "c.AfterParent@0"}));
    EXPECT_TRUE(child.ActiveInHierarchy());
    // Now the object's own switch is off. The child's OnDisable from this is dropped, and an
    // active parent must not bring either of them back.
    moved.SetActive(false);
    TakeJournal();
    moved.GetTransform().SetParent(&active);
    EXPECT_EQ(TakeJournal(), untouched);
    EXPECT_FALSE(moved.ActiveInHierarchy());
    EXPECT_FALSE(child.ActiveInHierarchy());
}

// A callback of the first child switched on moves its siblings under a switched-off object: they
// follow their new parent and are not switched on by the walk that found them under the old one.
// Few children and many, as the walk copies them in two ways.
TEST_F(LifecycleTest, SwitchingOnLeavesChildrenThatACallbackMovedAway) {
    for (const int count : {3, 20}) {
        SCOPED_TRACE(count);
        SceneObject& parent = SceneObject::Create("p");
        SceneObject& elsewhere = SceneObject::Create("elsewhere");
        elsewhere.SetActive(false);
        std::vector<SceneObject*> children;
        for (int i = 0; i < count; ++i) children.push_back(&SceneObject::Create("c", &parent.GetTransform()));
        // Switched off before the components are added, so OnEnable waits for SetActive(true)
        // below. By then siblings and to are set; earlier, Mover would read through a null
        // pointer.
        parent.SetActive(false);
        struct Mover : Component {
            std::vector<SceneObject*>* siblings = nullptr;
            Transform* to = nullptr;
            void OnEnable() override {
                // Starts at 1, as entry 0 is the mover's own object, which stays under the old
                // parent.
                for (std::size_t i = 1; i < siblings->size(); ++i) (*siblings)[i]->GetTransform().SetParent(to);
            }
        };
        Mover& mover = children[0]->AddComponent<Mover>();
        mover.siblings = &children;
        mover.to = &elsewhere.GetTransform();
        for (int i = 1; i < count; ++i) children[static_cast<std::size_t>(i)]->AddComponent<Recorder>("moved");
        TakeJournal();
        parent.SetActive(true);
        EXPECT_TRUE(children[0]->ActiveInHierarchy());
        for (int i = 1; i < count; ++i) {
            EXPECT_EQ(children[static_cast<std::size_t>(i)]->GetTransform().Parent(), &elsewhere.GetTransform());
            EXPECT_FALSE(children[static_cast<std::size_t>(i)]->ActiveInHierarchy());
        }
        for (const std::string& line : TakeJournal()) EXPECT_EQ(line.find("OnEnable"), std::string::npos) << line;
    }
}

TEST_F(LifecycleTest, ThrowingCallbackIsLoggedAndTheFrameGoesOn) {
    LogCapture capture;
    // Order 0 against 1, so the second recorder's update comes after the throw and shows that the
    // frame went on.
    auto& thrower = SceneObject::Create("t").AddComponent<Recorder>("t", 0);
    SceneObject::Create("after").AddComponent<Recorder>("a", 1);
    thrower.onUpdate = [] { throw std::runtime_error("update failed"); };
    StepFrames(1);
    EXPECT_TRUE(capture.Contains(LogLevel::Exception, "update failed"));
    const auto journal = TakeJournal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "a.Update@1"), journal.end());
}

TEST_F(LifecycleTest, InactiveParentDisablesChildrenAndTheirUpdates) {
    SceneObject& parent = SceneObject::Create("p");
    auto& child = SceneObject::Create("c", &parent.GetTransform()).AddComponent<Recorder>("c");
    StepFrames(1);
    TakeJournal();
    parent.SetActive(false);
    StepFrames(1);
    EXPECT_FALSE(child.Owner().ActiveInHierarchy());
    // The parent's switch leaves the child's own one alone; only its state in the hierarchy
    // changes.
    EXPECT_TRUE(child.Owner().ActiveSelf());
    // Frame 2 passed with the parent off and added nothing, so the only entry is from the switch
    // itself.
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"c.OnDisable@1"}));
    parent.SetActive(true);
    // OnEnable comes again, but Start does not: it already ran in frame 1.
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"c.OnEnable@2"}));
}

TEST_F(LifecycleTest, RunHandsTheTimeBetweenFramesToTheIdleWaitAndStepDoesNot) {
    using Clock = std::chrono::steady_clock;
    struct Call {
        Clock::time_point at, deadline;
        FramePhase phase;
        std::int64_t frame;
    };
    std::vector<Call> calls;
    // The wait returns at once, so keeping the frame rate is left to Run.
    FrameLoop::SetIdleWait([&](Clock::time_point deadline) {
        calls.push_back({Clock::now(), deadline, FrameLoop::CurrentPhase(), Time::FrameCount()});
    });
    const int rate = Application::TargetFrameRate();
    // 100 frames a second give each frame 10 ms, the bound checked below.
    Application::SetTargetFrameRate(100);
    FrameLoop::Step(0.01f);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(FrameLoop::Run(3), 0);
    // The hook refers to the local list of calls, so it must be taken out before the test ends.
    // The frame rate is a shared setting and goes back as well.
    FrameLoop::SetIdleWait({});
    Application::SetTargetFrameRate(rate);

    ASSERT_EQ(calls.size(), 3u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].phase, FramePhase::Idle);
        // Step made frame 1, so the three frames of Run are 2, 3 and 4.
        EXPECT_EQ(calls[i].frame, static_cast<std::int64_t>(i) + 2);  // after each frame, not before
        // Less than 10 ms may be left, as the frame's own work uses up part of it.
        EXPECT_LE(calls[i].deadline - calls[i].at, std::chrono::milliseconds(10));
        // Run sleeps out whatever the wait leaves, so the next frame starts no earlier.
        if (i > 0) {
            EXPECT_GE(calls[i].at, calls[i - 1].deadline);
        }
    }
}

// Message handlers are kept beside their component; a component made later in the same memory
// must not answer for a destroyed one.
TEST_F(LifecycleTest, MessageHandlersBelongToTheirComponentAndGoWithIt) {
    class Listener : public Component {
    public:
        explicit Listener(std::string method) {
            // The handler captures this, so it must not outlive the component.
            AddMessageHandler(std::move(method), [this](std::string_view text) { heard += std::string(text); });
        }
        std::string heard;
    };
    SceneObject& object = SceneObject::Create("o");
    auto& listener = object.AddComponent<Listener>("Ping");
    EXPECT_TRUE(object.SendMessage("Ping", "a"));
    EXPECT_FALSE(object.SendMessage("Pong", "b"));
    EXPECT_EQ(listener.heard, "a");
    Destroy(listener);
    StepFrames(2);  // destroyed and reclaimed
    // Several, to make it likely that one lands in the freed memory. They answer only to "Pong",
    // so a "Ping" that still finds a handler would be the destroyed listener's.
    for (int i = 0; i < 4; ++i) object.AddComponent<Listener>("Pong");
    EXPECT_FALSE(object.SendMessage("Ping", "c"));
    EXPECT_TRUE(object.SendMessage("Pong", "d"));
}

}  // namespace
}  // namespace Engine
