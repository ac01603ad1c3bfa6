#pragma once
// Helper functions of the core for arrays, lists, byte buffers, vectors, scene objects, tasks
// and durations. Stateless; the array, list and copy functions are safe on any thread, everything
// that touches scene objects is main thread only.
//
//     using GameCode::Core::VeltoCoreExtension;
//     std::vector<int> grown = VeltoCoreExtension::Expand(ids, 9);
//     VeltoCoreExtension::FastRemove(enemies, dead);              // order not kept
//     std::string left = VeltoCoreExtension::ToChineseTimeString(125.0f);   // "2分5秒"
//
// Arrays are std::vector (functions that only read take a span); native arrays are
// Engine::NativeArray, and native slices spans.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Errors.h"
#include "engine/core/Ref.h"
#include "engine/jobs/NativeArray.h"
#include "engine/tasks/Routine.h"
#include "engine/tasks/Task.h"
#include "engine/tasks/TaskWaits.h"
#include "src/core/foundation/VeltoArgumentErrors.h"
#include "src/core/foundation/VeltoAutoDisposeList.h"

namespace Engine {
class Scene;
class SceneObject;
}  // namespace Engine

namespace GameCode::Core {

/// A duration in the 100-nanosecond ticks of the game's time spans (whole seconds, minutes and
/// hours convert to it implicitly).
using TimeSpanTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;

class VeltoCoreExtension {
public:
    VeltoCoreExtension() = delete;

    /// Forgets cached engine lookups. The object lookup here reads the engine's live-object
    /// registry directly and caches nothing, so there is nothing to forget.
    static void ResetValueInEditor() {}

    /// The same memory viewed as elements of U; the byte length must be a multiple of U's size
    /// and the start suitably aligned (otherwise std::invalid_argument).
    template <typename U, typename T>
        requires std::is_trivially_copyable_v<T> && std::is_trivially_copyable_v<U>
    static std::span<U> As(std::span<T> array) {
        const std::size_t bytes = array.size_bytes();
        if (bytes % sizeof(U) != 0) throw std::invalid_argument("As: the byte length is not a multiple of the new element size");
        if (reinterpret_cast<std::uintptr_t>(array.data()) % alignof(U) != 0) {
            throw std::invalid_argument("As: the memory is not aligned for the new element type");
        }
        return {reinterpret_cast<U*>(array.data()), bytes / sizeof(U)};
    }
    template <typename U, typename T>
    static std::span<U> As(Engine::NativeArray<T>& array) {
        return As<U>(array.AsSpan());
    }

    /// True when the handle names an object at all, also one that was destroyed since (unlike the
    /// engine's own null test).
    template <typename T>
    static bool NotNullReference(const Engine::Ref<T>& reference) {
        return !reference.IsEmpty();
    }

    /// A new array one longer: the old elements in order, then newElement.
    template <typename T>
    static std::vector<T> Expand(const std::vector<T>& array, T newElement) {
        std::vector<T> expanded;
        expanded.reserve(array.size() + 1);
        expanded.insert(expanded.end(), array.begin(), array.end());
        expanded.push_back(std::move(newElement));
        return expanded;
    }

    /// Resizes in place: the first min(old, new) elements stay, new ones are default values; an
    /// array already of that size is left untouched (same storage). A negative size throws
    /// ArgumentOutOfRangeError("newSize").
    template <typename T>
    static std::vector<T>& Resize(std::vector<T>& array, int newSize) {
        if (newSize < 0) throw ArgumentOutOfRangeError("newSize");
        if (array.size() != static_cast<std::size_t>(newSize)) array.resize(static_cast<std::size_t>(newSize));
        return array;
    }

    /// Index and element of the first element for which predicate holds; -1 and the default
    /// element when none does (or the array is empty).
    template <typename T, typename Predicate>
    static int FindFirstIndex(std::span<const T> array, Predicate predicate, T& element) {
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (predicate(array[i])) {
                element = array[i];
                return static_cast<int>(i);
            }
        }
        element = T{};
        return -1;
    }
    template <typename T, typename Predicate>
    static int FindFirstIndex(const std::vector<T>& array, Predicate predicate, T& element) {
        return FindFirstIndex(std::span<const T>(array), predicate, element);
    }
    /// As FindFirstIndex, searched from the last index down.
    template <typename T, typename Predicate>
    static int FindLastIndex(std::span<const T> array, Predicate predicate, T& element) {
        for (std::size_t i = array.size(); i-- > 0;) {
            if (predicate(array[i])) {
                element = array[i];
                return static_cast<int>(i);
            }
        }
        element = T{};
        return -1;
    }
    template <typename T, typename Predicate>
    static int FindLastIndex(const std::vector<T>& array, Predicate predicate, T& element) {
        return FindLastIndex(std::span<const T>(array), predicate, element);
    }

    /// Removes the first element equal to element by moving the last element into its place;
    /// nothing when absent. The order is not kept.
    template <typename T>
    static void FastRemove(std::vector<T>& list, const std::type_identity_t<T>& element) {
        const auto found = std::find(list.begin(), list.end(), element);
        if (found != list.end()) FastRemoveAt(list, static_cast<int>(found - list.begin()));
    }
    /// Moves the last element into index and drops the last position (index must be valid,
    /// otherwise ArgumentOutOfRangeError("index")).
    template <typename T>
    static void FastRemoveAt(std::vector<T>& list, int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= list.size()) throw ArgumentOutOfRangeError("index");
        const std::size_t last = list.size() - 1;
        if (static_cast<std::size_t>(index) != last) list[static_cast<std::size_t>(index)] = std::move(list[last]);
        list.pop_back();
    }

    static glm::vec3 RemoveY(glm::vec3 vector) { return {vector.x, 0.0f, vector.z}; }
    /// y = 0.0001 when _notEmpty, else 0.
    static glm::vec3 RemoveY(glm::vec3 vector, bool _notEmpty) { return {vector.x, _notEmpty ? 0.0001f : 0.0f, vector.z}; }

    /// Moves the scene object into the given loaded scene.
    static void MoveToScene(Engine::SceneObject& sceneObject, Engine::Scene& scene);

    /// Copies length bytes from the start of sourceBuffer to the start of target. A length that
    /// is negative or longer than either buffer throws ArgumentOutOfRangeError("length").
    static void CopyByteBufferIntoNativeArray(std::span<const std::uint8_t> sourceBuffer, Engine::NativeArray<std::uint8_t>& target,
                                              int length);
    /// Copies length bytes from the start of source to the start of destinationBuffer (checked as above).
    static void CopyNativeArrayIntoDestinationBuffer(std::span<std::uint8_t> destinationBuffer,
                                                     const Engine::NativeArray<std::uint8_t>& source, int length);
    static void CopyNativeSliceIntoDestinationBuffer(std::span<std::uint8_t> destinationBuffer, std::span<const std::uint8_t> source,
                                                     int length);

    /// The live scene object with this instance id; false (and an empty handle) when there is
    /// none or the id belongs to something else (a component). For debugging and rare lookups.
    static bool TryFindSceneObjectByInstanceIdSlow(std::int32_t instanceId, Engine::Ref<Engine::SceneObject>& sceneObject);

    /// The element at index clamped to 0 .. size - 1; an empty list throws Engine::InvalidOperation.
    template <typename T>
    static const T& GetDataWithinRange(std::span<const T> list, int index) {
        if (list.empty()) throw Engine::InvalidOperation("GetDataWithinRange on an empty list");
        const int last = static_cast<int>(list.size()) - 1;
        return list[static_cast<std::size_t>(std::clamp(index, 0, last))];
    }
    template <typename T>
    static const T& GetDataWithinRange(const std::vector<T>& list, int index) {
        return GetDataWithinRange(std::span<const T>(list), index);
    }

    /// A new native array of the list's count (zero-filled), then the list's elements copied in
    /// order; the caller owns it.
    template <typename T>
        requires std::is_trivially_copyable_v<T>
    static Engine::NativeArray<T> ToNativeArray(const VeltoAutoDisposeList<T>& list,
                                                Engine::Allocator allocator = Engine::Allocator::Temp) {
        Engine::NativeArray<T> array(static_cast<std::size_t>(list.Count()), allocator);
        std::copy(list.begin(), list.end(), array.AsSpan().begin());
        return array;
    }

    /// A routine that ends once task has ended in any way (succeeded, faulted or canceled),
    /// checking once a step (a frame) and yielding while it is pending; it looks neither at the
    /// result nor at the failure. The task must outlive the routine. A routine runs only once:
    /// starting it again throws Engine::InvalidOperation.
    ///
    ///     co_await VeltoCoreExtension::WaitForTaskEnd(loading);      // inside a routine
    ///     Engine::StartRoutine(*this, VeltoCoreExtension::WaitForTaskEnd(loading));
    template <typename T>
    static Engine::Routine WaitForTaskEnd(const Engine::Task<T>& task) {
        while (task.Status() == Engine::TaskStatus::Pending) co_await Engine::NextFrame();
    }

    /// Hours (0 to 23, whole days not shown) "时", minutes "分", seconds "秒", milliseconds "毫秒",
    /// each only when above 0 and shown; "0秒" when nothing was written.
    static std::string ToChineseString(TimeSpanTicks duration, bool showMinutes = true, bool showSeconds = true,
                                       bool showMilliseconds = false);
    /// ToChineseString of totalSeconds rounded to the nearest millisecond, milliseconds not shown.
    /// Not a number throws std::invalid_argument, a duration beyond the time-span range std::overflow_error.
    static std::string ToChineseTimeString(float totalSeconds, bool showMinutes = true, bool showSeconds = true);
};

}  // namespace GameCode::Core
