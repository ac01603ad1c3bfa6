#pragma once
// A hash set borrowed from the engine's collection pool for short-lived use. The wrapper is a
// move-only value: Get borrows the inner set, Dispose (or the end of the wrapper's scope) gives
// it back cleared. Get and Dispose are safe from any thread; one wrapper is used by one thread
// at a time.
//
//     auto seen = GameCode::Core::VeltoAutoDisposeHashSet<int>::Get();
//     seen.AddRange(ids);
//     if (seen.Contains(7)) ...
#include <atomic>
#include <ranges>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "engine/core/CollectionPool.h"
#include "engine/core/Errors.h"
#include "src/core/foundation/VeltoAutoDisposeList.h"

namespace GameCode::Core {

template <typename T>
class VeltoAutoDisposeHashSet {
public:
    using HashSet = std::unordered_set<T>;
    using Pool = Engine::CollectionPool<HashSet>;
    /// Above this many sets out on loan, every Get logs a possible leak.
    static constexpr int kLeakThreshold = 20;
    static constexpr std::string_view kLeakText = "Possible memory leak of auto dispose hash set..";

    /// A wrapper without a set; usable wrappers come from Get.
    VeltoAutoDisposeHashSet() = default;
    VeltoAutoDisposeHashSet(VeltoAutoDisposeHashSet&& other) noexcept
        : internalHashSet(std::exchange(other.internalHashSet, nullptr)) {}
    VeltoAutoDisposeHashSet& operator=(VeltoAutoDisposeHashSet&& other) noexcept {
        if (this != &other) {
            Dispose();
            internalHashSet = std::exchange(other.internalHashSet, nullptr);
        }
        return *this;
    }
    VeltoAutoDisposeHashSet(const VeltoAutoDisposeHashSet&) = delete;
    VeltoAutoDisposeHashSet& operator=(const VeltoAutoDisposeHashSet&) = delete;
    ~VeltoAutoDisposeHashSet() { Dispose(); }

    /// Borrows an empty set from the engine's pool.
    [[nodiscard]] static VeltoAutoDisposeHashSet Get() {
        const int count = borrowedCount.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (count > kLeakThreshold) Detail::LogPossibleLeak(kLeakText, count);
        VeltoAutoDisposeHashSet wrapper;
        wrapper.internalHashSet = Pool::Get();
        return wrapper;
    }
    /// Gives the set back (cleared); a second call does nothing.
    void Dispose() {
        if (internalHashSet == nullptr) return;
        borrowedCount.fetch_sub(1, std::memory_order_acq_rel);
        Pool::Release(std::exchange(internalHashSet, nullptr));
    }
    /// Sets of this element type out on loan now.
    static int BorrowedCount() { return borrowedCount.load(std::memory_order_acquire); }
    /// False once given back (every other operation then throws Engine::InvalidOperation).
    bool IsBorrowed() const { return internalHashSet != nullptr; }

    HashSet& GetInternalHashSet() { return Inner(); }
    const HashSet& GetInternalHashSet() const { return Inner(); }
    void Add(const T& value) { Inner().insert(value); }
    void Remove(const T& value) { Inner().erase(value); }
    int Count() const { return static_cast<int>(Inner().size()); }
    bool Contains(const T& value) const { return Inner().contains(value); }
    /// Adds every element of the sequence in order.
    template <std::ranges::input_range R>
    void AddRange(R&& values) {
        HashSet& set = Inner();
        for (auto&& value : values) set.insert(value);
    }

private:
    static inline std::atomic<int> borrowedCount{0};

    HashSet& Inner() const {
        if (internalHashSet == nullptr) {
            throw Engine::InvalidOperation("VeltoAutoDisposeHashSet used without a set (given back or never borrowed)");
        }
        return *internalHashSet;
    }

    HashSet* internalHashSet = nullptr;
};

}  // namespace GameCode::Core
