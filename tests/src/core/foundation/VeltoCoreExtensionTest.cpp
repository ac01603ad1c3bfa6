/*
 * Tests a collection of static helpers in two groups. The first covers plain calls: array and list
 * editing, searching, checked byte copies, reinterpreting memory, scene object lookup and Chinese
 * duration texts. The second covers WaitForTaskEnd, a routine that runs until a task has finished;
 * there a TaskCompletionSource decides the outcome and StepFrames advances the engine so that
 * routines and task results can progress. Invalid arguments are expected to raise exceptions,
 * whereas a failed search reports a miss and resets its output.
 */
#include "src/core/foundation/VeltoCoreExtension.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/Routine.h"
#include "engine/tasks/TaskCompletionSource.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

using namespace std::chrono_literals;
using Ext = VeltoCoreExtension;

class VeltoCoreExtensionTest : public Engine::Testing::EngineFixture {};

TEST_F(VeltoCoreExtensionTest, ExpandOfAnEmptyArrayGivesOneElement) {
    EXPECT_EQ(Ext::Expand(std::vector<int>{}, 4), std::vector<int>{4});
    EXPECT_EQ(Ext::Expand(std::vector<int>{1, 2}, 3), (std::vector<int>{1, 2, 3}));
}

TEST_F(VeltoCoreExtensionTest, Resize) {
    std::vector<std::string> grow{"a", "b", "c"};
    // Growing keeps the old elements and fills the new slots with default values, here empty
    // strings.
    Ext::Resize(grow, 5);
    EXPECT_EQ(grow, (std::vector<std::string>{"a", "b", "c", "", ""}));
    std::vector<int> shrink{1, 2, 3};
    Ext::Resize(shrink, 2);
    EXPECT_EQ(shrink, (std::vector<int>{1, 2}));
    std::vector<int> same{1, 2, 3};
    const int* storage = same.data();
    // With an unchanged size the call returns the very vector it was given, and the data pointer
    // shows that its storage was not reallocated.
    EXPECT_EQ(&Ext::Resize(same, 3), &same);
    EXPECT_EQ(same.data(), storage);
    EXPECT_THROW(Ext::Resize(same, -1), ArgumentOutOfRangeError);
}

TEST_F(VeltoCoreExtensionTest, FastRemove) {
    struct Case {
        const char* name;
        std::vector<char> list;
        char element;
        std::vector<char> expected;
    };
    // The last element moves into the gap, so removal does not preserve order: taking 'a' from a,
    // b, c leaves c, b. With equal elements only the first match goes, and an absent one leaves
    // the list untouched.
    const Case cases[] = {
        {"middle by value", {'a', 'b', 'c'}, 'b', {'a', 'c'}},
        {"first by value", {'a', 'b', 'c'}, 'a', {'c', 'b'}},
        {"last by value", {'a', 'b', 'c'}, 'c', {'a', 'b'}},
        {"absent", {'a', 'b'}, 'z', {'a', 'b'}},
        {"first of two equal", {'a', 'b', 'a', 'd'}, 'a', {'d', 'b', 'a'}},
    };
    // The case is taken by value because FastRemove edits the list in place and the table is
    // const.
    for (Case c : cases) {
        Ext::FastRemove(c.list, c.element);
        EXPECT_EQ(c.list, c.expected) << c.name;
    }
    std::vector<int> byIndex{1, 2, 3};
    Ext::FastRemoveAt(byIndex, 0);
    EXPECT_EQ(byIndex, (std::vector<int>{3, 2}));
    std::vector<int> empty;
    EXPECT_THROW(Ext::FastRemoveAt(empty, 0), ArgumentOutOfRangeError);
}

TEST_F(VeltoCoreExtensionTest, FindIndices) {
    const std::vector<int> values{1, 2, 3, 2};
    int element = -1;
    // The value 2 sits at indices 1 and 3, so the search from the end and the one from the start
    // must give different answers.
    EXPECT_EQ(Ext::FindLastIndex(values, [](int v) { return v == 2; }, element), 3);
    EXPECT_EQ(element, 2);
    EXPECT_EQ(Ext::FindFirstIndex(values, [](int v) { return v == 2; }, element), 1);
    EXPECT_EQ(Ext::FindFirstIndex(values, [](int v) { return v > 9; }, element), -1);
    // A miss returns -1 and also resets the output element, so the 2 found earlier is gone.
    EXPECT_EQ(element, 0);
    EXPECT_EQ(Ext::FindLastIndex(std::span<const int>{}, [](int) { return true; }, element), -1);
}

TEST_F(VeltoCoreExtensionTest, GetDataWithinRangeClamps) {
    const std::vector<int> values{10, 20, 30};
    // Indices outside the range are clamped to the nearest end: -3 gives the first element and 99
    // the last. An empty array has no nearest element, so it throws.
    EXPECT_EQ(Ext::GetDataWithinRange(values, -3), 10);
    EXPECT_EQ(Ext::GetDataWithinRange(values, 1), 20);
    EXPECT_EQ(Ext::GetDataWithinRange(values, 99), 30);
    EXPECT_THROW((void)Ext::GetDataWithinRange(std::vector<int>{}, 0), Engine::InvalidOperation);
}

TEST_F(VeltoCoreExtensionTest, RemoveY) {
    EXPECT_EQ(Ext::RemoveY(glm::vec3(1, 2, 3)), glm::vec3(1, 0, 3));
    // With the flag set, y becomes 0.0001 instead of exactly 0; the other two components are
    // unchanged.
    EXPECT_EQ(Ext::RemoveY(glm::vec3(1, 2, 3), true), glm::vec3(1, 0.0001f, 3));
    EXPECT_EQ(Ext::RemoveY(glm::vec3(1, 2, 3), false), glm::vec3(1, 0, 3));
}

TEST_F(VeltoCoreExtensionTest, CopyFunctionsCheckTheLengthAgainstBothBuffers) {
    const std::vector<std::uint8_t> source{1, 2, 3, 4};
    Engine::NativeArray<std::uint8_t> target(3, Engine::Allocator::Temp);
    // Only two of the three target bytes are written, and the last one keeps its initial 0.
    Ext::CopyByteBufferIntoNativeArray(source, target, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(target.AsSpan().begin(), target.AsSpan().end()), (std::vector<std::uint8_t>{1, 2, 0}));
    EXPECT_THROW(Ext::CopyByteBufferIntoNativeArray(source, target, 4), ArgumentOutOfRangeError);  // target too short
    EXPECT_THROW(Ext::CopyByteBufferIntoNativeArray(std::span<const std::uint8_t>(source).first(1), target, 2),
                 ArgumentOutOfRangeError);  // source too short

    Engine::NativeArray<std::uint8_t> native(4, Engine::Allocator::Temp);
    Ext::CopyByteBufferIntoNativeArray(source, native, 4);
    std::vector<std::uint8_t> wide(8, 0);
    std::vector<std::uint8_t> narrow(2, 0);
    // Both lengths are checked separately: 3 bytes do not fit the destination of 2, and the next
    // call asks for 5 from a source of 4.
    EXPECT_THROW(Ext::CopyNativeArrayIntoDestinationBuffer(narrow, native, 3), ArgumentOutOfRangeError);  // destination too short
    EXPECT_THROW(Ext::CopyNativeArrayIntoDestinationBuffer(wide, native, 5), ArgumentOutOfRangeError);    // source too short
    EXPECT_THROW(Ext::CopyNativeSliceIntoDestinationBuffer(wide, source, -1), ArgumentOutOfRangeError);
    EXPECT_THROW(Ext::CopyNativeSliceIntoDestinationBuffer(narrow, source, 3), ArgumentOutOfRangeError);
    Ext::CopyNativeArrayIntoDestinationBuffer(wide, native, 4);
    // Writes the source's bytes 3 and 4 over the start of wide, which held 1, 2, 3, 4 after the
    // copy before. The first half therefore ends as 3, 4, 3, 4.
    Ext::CopyNativeSliceIntoDestinationBuffer(wide, native.AsSpan().subspan(2), 2);
    EXPECT_EQ(wide, (std::vector<std::uint8_t>{3, 4, 3, 4, 0, 0, 0, 0}));
    // An array that was never allocated is acceptable as long as nothing is to be copied.
    Engine::NativeArray<std::uint8_t> none;
    Ext::CopyByteBufferIntoNativeArray({}, none, 0);
}

TEST_F(VeltoCoreExtensionTest, AsReinterpretsTheSameMemory) {
    std::vector<std::uint32_t> words{0x01020304u, 0x05060708u};
    // The span is a view and not a copy: two 4-byte words appear as 8 bytes at the same address.
    std::span<std::uint8_t> bytes = Ext::As<std::uint8_t>(std::span<std::uint32_t>(words));
    EXPECT_EQ(bytes.size(), 8u);
    EXPECT_EQ(static_cast<void*>(bytes.data()), static_cast<void*>(words.data()));
    Engine::NativeArray<std::uint16_t> shorts(6, Engine::Allocator::Persistent);
    // Six 2-byte elements are 12 bytes, which makes three 4-byte ones.
    EXPECT_EQ(Ext::As<std::uint32_t>(shorts).size(), 3u);
    std::vector<std::uint8_t> odd(6);
    // Six bytes are no multiple of 4, so there is no whole number of elements to return.
    EXPECT_THROW((void)Ext::As<std::uint32_t>(std::span<std::uint8_t>(odd)), std::invalid_argument);
}

TEST_F(VeltoCoreExtensionTest, ToNativeArrayCopiesTheListInOrder) {
    auto list = VeltoAutoDisposeList<int>::Get();
    list->AddRange(std::vector<int>{3, 1, 2});
    Engine::NativeArray<int> array = Ext::ToNativeArray(*list, Engine::Allocator::TempJob);
    EXPECT_EQ(std::vector<int>(array.AsSpan().begin(), array.AsSpan().end()), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(array.AllocatorKind(), Engine::Allocator::TempJob);
    auto empty = VeltoAutoDisposeList<int>::Get();
    Engine::NativeArray<int> none = Ext::ToNativeArray(*empty);
    // An empty list still yields a created array of length 0, which callers can treat like any
    // other.
    EXPECT_TRUE(none.IsCreated());
    EXPECT_EQ(none.Length(), 0u);
    EXPECT_EQ(none.AllocatorKind(), Engine::Allocator::Temp);
}

TEST_F(VeltoCoreExtensionTest, SceneObjectLookupByInstanceId) {
    Engine::SceneObject& object = Engine::SceneObject::Create("Target");
    Engine::Ref<Engine::SceneObject> found;
    EXPECT_TRUE(Ext::TryFindSceneObjectByInstanceIdSlow(object.InstanceId(), found));
    EXPECT_EQ(found.Get(), &object);
    // The id of a component (its transform) is no scene object.
    EXPECT_FALSE(Ext::TryFindSceneObjectByInstanceIdSlow(object.GetTransform().InstanceId(), found));
    // found still pointed at the object from the first lookup, so a failed lookup has to clear it.
    EXPECT_TRUE(found.IsEmpty());
    EXPECT_FALSE(Ext::TryFindSceneObjectByInstanceIdSlow(-12345, found));
    // The id is read beforehand because the reference must not be used once the object has been
    // destroyed.
    const std::int32_t id = object.InstanceId();
    Engine::DestroyImmediate(object);
    EXPECT_FALSE(Ext::TryFindSceneObjectByInstanceIdSlow(id, found));
    Ext::ResetValueInEditor();
}

TEST_F(VeltoCoreExtensionTest, NotNullReferenceHoldsForDestroyedObjects) {
    Engine::SceneObject& object = Engine::SceneObject::Create("Gone");
    Engine::Ref<Engine::SceneObject> handle(object);
    Engine::DestroyImmediate(object);
    // Comparing with nullptr treats a destroyed object as null, while NotNullReference asks only
    // whether the handle was ever given an object. The two answers differ exactly in this state.
    EXPECT_TRUE(handle == nullptr);
    EXPECT_TRUE(Ext::NotNullReference(handle));
    EXPECT_FALSE(Ext::NotNullReference(Engine::Ref<Engine::SceneObject>()));
}

TEST_F(VeltoCoreExtensionTest, MoveToScene) {
    Engine::Scene& other = Engine::SceneManager::LoadScene("scene/other", Engine::LoadSceneMode::Additive);
    Engine::SceneObject& object = Engine::SceneObject::Create("Mover");
    Ext::MoveToScene(object, other);
    EXPECT_EQ(&object.OwningScene(), &other);
}

TEST_F(VeltoCoreExtensionTest, ChineseDurations) {
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    // Units that are zero or switched off are left out, and "0秒" appears when nothing remains,
    // even with seconds off. Days are dropped, so 26 hours give 2. The float variant takes
    // seconds: 125 is 2 minutes 5 seconds, and 59.9996 rounds to 60000 milliseconds, hence one
    // full minute. The optional flags switch minutes, seconds and milliseconds, in that order.
    const Case cases[] = {
        {"hours and minutes", Ext::ToChineseString(1h + 5min), "1时5分"},
        {"nothing", Ext::ToChineseString(0s), "0秒"},
        {"whole days are not shown", Ext::ToChineseString(26h), "2时"},
        {"seconds off", Ext::ToChineseString(59s, true, false), "0秒"},
        {"minutes off", Ext::ToChineseString(2min + 3s, false), "3秒"},
        {"milliseconds on", Ext::ToChineseString(1500ms, true, true, true), "1秒500毫秒"},
        {"milliseconds off by default", Ext::ToChineseString(1500ms), "1秒"},
        {"negative", Ext::ToChineseString(-5s), "0秒"},
        {"all", Ext::ToChineseString(3h + 2min + 1s + 7ms, true, true, true), "3时2分1秒7毫秒"},
        {"time text", Ext::ToChineseTimeString(125.0f), "2分5秒"},
        {"time text rounds to milliseconds", Ext::ToChineseTimeString(59.9996f), "1分"},
        {"time text without seconds", Ext::ToChineseTimeString(3725.0f, true, false), "1时2分"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
    EXPECT_THROW((void)Ext::ToChineseTimeString(std::numeric_limits<float>::quiet_NaN()), std::invalid_argument);
    // The value is finite but far too large for a duration, so it gets a different exception from
    // NaN.
    EXPECT_THROW((void)Ext::ToChineseTimeString(1e30f), std::overflow_error);
}

// An empty component, needed because StartRoutine takes a component as the owner of the routine.
class Owner : public Engine::Component {};

class VeltoCoreExtensionTaskTest : public Engine::Testing::EngineFixture {
protected:
    Owner& NewOwner() { return Engine::SceneObject::Create("owner").AddComponent<Owner>(); }
};

TEST_F(VeltoCoreExtensionTaskTest, WaitForTaskEndRunsWhilePendingAndEndsOnAnyOutcome) {
    struct Case {
        const char* name;
        std::function<void(Engine::TaskCompletionSource<int>&)> finish;
    };
    // Failure and cancellation must end the wait just like success; the exception set on the task
    // is not expected to come out of the waiting routine.
    const Case cases[] = {
        {"succeeded", [](Engine::TaskCompletionSource<int>& s) { s.SetResult(3); }},
        {"faulted", [](Engine::TaskCompletionSource<int>& s) { s.SetException(std::make_exception_ptr(std::runtime_error("x"))); }},
        {"canceled", [](Engine::TaskCompletionSource<int>& s) { s.SetCanceled(); }},
    };
    for (const Case& c : cases) {
        Engine::TaskCompletionSource<int> source;
        Engine::Task<int> task = source.GetTask();
        Engine::RoutineHandle waiting = Engine::StartRoutine(NewOwner(), Ext::WaitForTaskEnd(task));
        StepFrames(3);
        EXPECT_TRUE(waiting.IsRunning()) << c.name;
        c.finish(source);
        StepFrames(2);
        EXPECT_NE(task.Status(), Engine::TaskStatus::Pending) << c.name;
        EXPECT_FALSE(waiting.IsRunning()) << c.name;
    }
}

TEST_F(VeltoCoreExtensionTaskTest, FinishedTaskEndsTheRoutineAtItsFirstStep) {
    Engine::TaskCompletionSource<void> source;
    Engine::Task<> task = source.GetTask();
    source.SetResult();
    // Lets the result reach the task before the routine starts; the assertion after it stops the
    // test if the task is still pending, since the check would then mean nothing.
    StepFrames(1);
    ASSERT_NE(task.Status(), Engine::TaskStatus::Pending);
    Engine::RoutineHandle waiting = Engine::StartRoutine(NewOwner(), Ext::WaitForTaskEnd(task));
    // No frame is stepped in between, so StartRoutine itself must have run the first step and
    // found the task finished.
    EXPECT_FALSE(waiting.IsRunning());
}

TEST_F(VeltoCoreExtensionTaskTest, TheResultIsLeftForTheTasksOwner) {
    Engine::TaskCompletionSource<std::string> source;
    Engine::Task<std::string> task = source.GetTask();
    Owner& owner = NewOwner();
    Engine::RoutineHandle waiting = Engine::StartRoutine(owner, Ext::WaitForTaskEnd(task));
    source.SetResult("kept");
    StepFrames(2);
    EXPECT_FALSE(waiting.IsRunning());
    std::string result;
    // A coroutine lambda keeps its captures in the lambda object and not in the coroutine frame.
    // The lambda is therefore a named local that outlives the routine. Its co_await must still
    // receive the text, although WaitForTaskEnd has already watched the same task finish.
    auto take = [&]() -> Engine::Routine { result = co_await task; };
    Engine::StartRoutine(owner, take());
    StepFrames(1);
    EXPECT_EQ(result, "kept");
}

TEST_F(VeltoCoreExtensionTaskTest, AWaitCannotBeStartedTwice) {
    Engine::TaskCompletionSource<int> source;
    Engine::Task<int> task = source.GetTask();
    Owner& owner = NewOwner();
    Engine::Routine waiting = Ext::WaitForTaskEnd(task);
    Engine::RoutineHandle first = Engine::StartRoutine(owner, std::move(waiting));
    // The first start moved the routine out, so waiting is empty here, and starting an empty
    // routine is expected to throw.
    EXPECT_THROW(Engine::StartRoutine(owner, std::move(waiting)), Engine::InvalidOperation);
    // The task never gets a result in this test, so the first routine would otherwise go on
    // waiting.
    first.Stop();
}

TEST_F(VeltoCoreExtensionTaskTest, NestedInARoutineItResumesTheCallerOnceTheTaskEnds) {
    Engine::TaskCompletionSource<int> source;
    Engine::Task<int> task = source.GetTask();
    std::vector<std::int64_t> frames;
    auto caller = [&]() -> Engine::Routine {
        co_await Ext::WaitForTaskEnd(task);
        // Reached only after the nested wait has ended. One entry at the end of the test shows
        // that the caller was resumed, and only once.
        frames.push_back(Engine::Time::FrameCount());
    };
    Engine::StartRoutine(NewOwner(), caller());
    StepFrames(2);
    EXPECT_TRUE(frames.empty());
    source.SetResult(1);
    StepFrames(2);
    EXPECT_EQ(frames.size(), 1u);
}

}  // namespace
}  // namespace GameCode::Core
