/*
 * Checks the lifetime of the analytics back end owned by a singleton manager: installing,
 * replacing, failing and releasing it. A recording back end writes each call into a journal shared
 * with the fixture, so the tests compare whole sequences of events and catch a wrong order as well
 * as a missing call. Warmup is a task that creates the manager if needed, installs the given back
 * end and waits for its init. The server flag and the singleton are static state, so the fixture
 * resets the flag around each test.
 */
#include "src/core/web/VeltoAnalysisManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/LogCapture.h"
#include "engine/tasks/TaskWaits.h"
#include "src/packages/singleton/VeltoSingletonSettings.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

using Engine::TaskStatus;
using Events = std::vector<std::string>;

// Writes what the manager does to it into a journal that outlives it.
class RecordingBackEnd : public VeltoAnalysisManager::PlatformCode {
public:
    // With initFrames at 0 the init ends without suspending; a larger number keeps it pending for
    // that many frames, which leaves time to replace the back end.
    RecordingBackEnd(std::string name, std::shared_ptr<Events> journal, int initFrames = 0, bool initFails = false)
        : name_(std::move(name)), journal_(std::move(journal)), initFrames_(initFrames), initFails_(initFails) {}
    // Noted apart from dispose, because a back end may have to live on for a while after it was
    // disposed.
    ~RecordingBackEnd() override { Note("destroyed"); }

    // The coroutine uses members after each wait, so the object must stay alive until the init has
    // ended.
    Engine::Task<void> InitAsync() override {
        Note("init");
        for (int i = 0; i < initFrames_; ++i) co_await Engine::NextFrame();
        // Thrown inside the coroutine, so it surfaces where the task is awaited; "ready" is then
        // never noted.
        if (initFails_) throw std::runtime_error(name_ + " could not reach its service");
        Note("ready");
    }
    void Dispose() override {
        // A replaced back end is disposed while it is still the installed one.
        VeltoAnalysisManager* manager = nullptr;
        // If no manager can be found, as when it is itself being released, the condition is false
        // and a plain "dispose" is noted.
        const bool replacedFirst = VeltoAnalysisManager::TryGetSingleton(manager) && manager->Code() != this;
        Note(replacedFirst ? "dispose after being replaced" : "dispose");
    }
    void StartLevel(const std::string& level) override { Note("start " + level); }
    void FinishLevel(const std::string& level) override { Note("finish " + level); }
    void FailLevel(const std::string& level) override { Note("fail " + level); }
    // Parameters are written in the dictionary's own order, so a test that compares the line
    // exactly should pass a single one.
    void CustomEvent(std::string_view key, const VeltoAutoDisposeDictionary<std::string, std::string>& parameters) override {
        std::string line = "event " + std::string(key);
        for (const auto& [name, value] : parameters) line += " " + name + "=" + value;
        Note(line);
    }

private:
    void Note(const std::string& what) { journal_->push_back(name_ + ": " + what); }

    std::string name_;
    std::shared_ptr<Events> journal_;
    int initFrames_;
    bool initFails_;
};

class VeltoAnalysisManagerTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        VorirUvazu::Singleton::VeltoSingletonSettings::AsServer = false;
    }
    // The world ends first, under the flag the test ran with, and the flag is reset after that.
    void TearDown() override {
        EngineFixture::TearDown();
        VorirUvazu::Singleton::VeltoSingletonSettings::AsServer = false;
    }

    std::unique_ptr<RecordingBackEnd> BackEnd(const std::string& name, int initFrames = 0, bool initFails = false) {
        return std::make_unique<RecordingBackEnd>(name, journal_, initFrames, initFails);
    }

    // Shared ownership keeps the journal valid for a back end that notes its destruction late.
    std::shared_ptr<Events> journal_ = std::make_shared<Events>();
    Engine::LogCapture capture_;
};

TEST_F(VeltoAnalysisManagerTest, WithoutABackEndFromTheModulesReportsGoNowhere) {
    VeltoAnalysisManager* manager = VeltoAnalysisManager::Warmup().GetResultBlocking(10);
    ASSERT_NE(manager, nullptr);
    VeltoAnalysisManager* found = nullptr;
    ASSERT_TRUE(VeltoAnalysisManager::TryGetSingleton(found));
    EXPECT_EQ(found, manager);
    VeltoAnalysisManager::PlatformCode* code = manager->Code();
    // Code() gives a usable object even when no back end was supplied, so callers need no null
    // check.
    ASSERT_NE(code, nullptr);
    code->StartLevel("farm");
    code->FinishLevel("farm");
    code->FailLevel("farm");
    {
        // The inner block ends the dictionary's life before the log is checked.
        auto parameters = VeltoAutoDisposeDictionary<std::string, std::string>::Get();
        parameters.Set("shop", "main");
        code->CustomEvent(VeltoAnalysisManager::CustomEvent_ViewedShop, parameters);
    }
    EXPECT_TRUE(capture_.Lines().empty()) << "the manager logs nothing";
}

TEST_F(VeltoAnalysisManagerTest, EachWarmupDisposesThePreviousBackEndAndInitialisesTheNewOne) {
    VeltoAnalysisManager* first = VeltoAnalysisManager::Warmup(BackEnd("A")).GetResultBlocking(10);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*journal_, (Events{"A: init", "A: ready"}));
    VeltoAnalysisManager* second = VeltoAnalysisManager::Warmup(BackEnd("B")).GetResultBlocking(10);
    // The second warmup reuses the manager and changes just its back end.
    EXPECT_EQ(second, first);
    // A is disposed and destroyed before B starts its init, so the two are not active side by
    // side.
    EXPECT_EQ(*journal_, (Events{"A: init", "A: ready", "A: dispose", "A: destroyed", "B: init", "B: ready"}));

    journal_->clear();
    auto parameters = VeltoAutoDisposeDictionary<std::string, std::string>::Get();
    parameters.Set("item", "7");
    second->Code()->CustomEvent(VeltoAnalysisManager::CustomEvent_PlayerDrawCacha, parameters);
    second->Code()->StartLevel("runner");
    EXPECT_EQ(*journal_, (Events{"B: event player_draw_cacha item=7", "B: start runner"}));
}

TEST_F(VeltoAnalysisManagerTest, ABackEndReplacedDuringItsInitIsDisposedAndOutlivesItsInit) {
    // Three frames of init leave A pending after the single step below.
    Engine::Task<VeltoAnalysisManager*> slow = VeltoAnalysisManager::Warmup(BackEnd("A", 3));
    StepFrames(1);  // the manager exists and A's init is under way
    ASSERT_EQ(slow.Status(), TaskStatus::Pending);
    std::unique_ptr<RecordingBackEnd> b = BackEnd("B");
    // The pointer is moved into Warmup next, so the address is kept for the comparison at the end.
    const RecordingBackEnd* installed = b.get();
    VeltoAnalysisManager* manager = VeltoAnalysisManager::Warmup(std::move(b)).GetResultBlocking(10);
    // The replaced warmup still ends normally and yields the manager, although its back end is no
    // longer installed.
    EXPECT_EQ(slow.GetResultBlocking(10), manager);
    // A is disposed at once, but its destruction waits for "A: ready"; destroying it earlier would
    // free members that the suspended init still uses.
    EXPECT_EQ(*journal_, (Events{"A: init", "A: dispose", "B: init", "B: ready", "A: ready", "A: destroyed"}));
    EXPECT_EQ(manager->Code(), installed);
}

TEST_F(VeltoAnalysisManagerTest, ReleasingTheManagerDisposesTheLastBackEndOnce) {
    VeltoAnalysisManager* manager = VeltoAnalysisManager::Warmup(BackEnd("A")).GetResultBlocking(10);
    ASSERT_NE(manager, nullptr);
    Engine::Destroy(manager->Owner());
    StepFrames(2);
    VeltoAnalysisManager* found = nullptr;
    EXPECT_FALSE(VeltoAnalysisManager::TryGetSingleton(found));
    // A second chance for a release to happen: the journal must still show one dispose and one
    // destruction.
    Engine::FrameLoop::ResetWorld();
    EXPECT_EQ(*journal_, (Events{"A: init", "A: ready", "A: dispose", "A: destroyed"}));
}

TEST_F(VeltoAnalysisManagerTest, AFailingInitEndsWarmupWithItsFailureAndStaysInstalled) {
    ASSERT_NE(VeltoAnalysisManager::Warmup(BackEnd("A")).GetResultBlocking(10), nullptr);
    // F waits one frame and then throws, so the failure arrives after Warmup has already installed
    // it.
    Engine::Task<VeltoAnalysisManager*> failing = VeltoAnalysisManager::Warmup(BackEnd("F", 1, true));
    try {
        failing.GetResultBlocking(10);
        // Reached when nothing was thrown; without it the test would pass silently.
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "F could not reach its service");
    }
    VeltoAnalysisManager* manager = nullptr;
    ASSERT_TRUE(VeltoAnalysisManager::TryGetSingleton(manager));
    // Separates the events of the warmup from the call below. No dispose of F appears on either
    // side, so it is still in use.
    journal_->push_back("--");
    manager->Code()->FailLevel("boss");
    EXPECT_EQ(*journal_, (Events{"A: init", "A: ready", "A: dispose", "A: destroyed", "F: init", "--", "F: fail boss"}));
}

TEST_F(VeltoAnalysisManagerTest, AMissingBackEndIsRefused) {
    // The exception may come from the call or from the task's result, as both are inside the
    // checked statement.
    EXPECT_THROW(VeltoAnalysisManager::Warmup(nullptr).GetResultBlocking(10), std::invalid_argument);
    VeltoAnalysisManager* manager = nullptr;
    EXPECT_FALSE(VeltoAnalysisManager::TryGetSingleton(manager)) << "refused before anything was created";
}

// The refusal lasts for the whole process, so it runs in a process of its own.
TEST_F(VeltoAnalysisManagerTest, OnTheServerWarmupFailsAndInstallsNothing) {
    // In this style the child process runs the test binary afresh instead of carrying on from a
    // fork, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VorirUvazu::Singleton::VeltoSingletonSettings::AsServer = true;
            bool failed = false;
            try {
                // The back end is built before the refusal and must be freed without init or
                // dispose, so the journal may hold nothing but "A: destroyed".
                VeltoAnalysisManager::Warmup(BackEnd("A")).GetResultBlocking(10);
            } catch (const Engine::InvalidOperation&) {
                // Expectations failing in the child would not be reported by the parent, so the
                // findings are combined into the exit code.
                failed = true;
            }
            VeltoAnalysisManager* manager = nullptr;
            const bool ok = failed && !VeltoAnalysisManager::TryGetSingleton(manager) && *journal_ == Events{"A: destroyed"};
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(VeltoAnalysisManagerTest, CustomEventNames) {
    const std::pair<std::string_view, const char*> names[] = {
        {VeltoAnalysisManager::CustomEvent_StartGameButtonClicked, "start_button_clicked"},
        {VeltoAnalysisManager::CustomEvent_PlayerLoggedIn, "player_logged_in"},
        {VeltoAnalysisManager::CustomEvent_PlayerStartForge, "player_start_forge"},
        {VeltoAnalysisManager::CustomEvent_PlayerDrift, "player_drift"},
        {VeltoAnalysisManager::CustomEvent_PlayerDrawCacha, "player_draw_cacha"},
        {VeltoAnalysisManager::CustomEvent_PlayerSignIn, "player_sign_in"},
        {VeltoAnalysisManager::CustomEvent_ViewedWorkshop, "viewed_workshop"},
        {VeltoAnalysisManager::CustomEvent_ViewedShop, "viewed_shop"},
        {VeltoAnalysisManager::CustomEvent_ViewedMap, "viewed_map"},
        {VeltoAnalysisManager::CustomEvent_ViewedMainMission, "viewed_main_mission"},
        {VeltoAnalysisManager::CustomEvent_ViewedGrowMission, "viewed_grow_mission"},
    };
    // Comparing a string_view with a C string compares the characters, not the addresses.
    for (const auto& [constant, text] : names) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace GameCode::Core
