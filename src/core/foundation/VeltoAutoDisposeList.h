#pragma once
// A pooled list for short-lived use: Get lends an empty list from a recycle stack (one stack per
// element type), Dispose gives it back with its grown capacity kept. The lease returned by Get
// disposes at the end of its scope. Get and Dispose are safe from any thread; one list is used by
// one thread at a time.
//
//     auto ids = GameCode::Core::VeltoAutoDisposeList<int>::Get();
//     ids->Add(7);
//     for (int id : *ids) Use(id);
//     // the lease gives the list back here (or earlier with ids.Dispose())
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <ranges>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Random.h"
#include "src/core/foundation/VeltoArgumentErrors.h"

namespace GameCode::Core {

namespace Detail {
/// Logs "<prefix><count>" at error level (the possible-leak line of the pooled collections).
void LogPossibleLeak(std::string_view prefix, int count);
}  // namespace Detail

template <typename T>
class VeltoAutoDisposeList {
public:
    static constexpr int kInitialCapacity = 64;
    /// Above this many lists out on loan, a Get that has to make a new list logs a possible leak.
    static constexpr int kLeakThreshold = 20;
    static constexpr std::string_view kLeakText = "Possible memory leak of auto dispose list..";

    class Lease;

    /// Borrows an empty list (recycled when one is free, else new with capacity 64).
    [[nodiscard]] static Lease Get();
    /// Gives the list back; a second call does nothing. Prefer the lease's Dispose.
    void Dispose() { DisposeLoan(loan_.load(std::memory_order_acquire) >> 1); }

    /// Lists of this element type out on loan now.
    static int BorrowedCount() { return borrowedCount.load(std::memory_order_acquire); }
    /// Lists of this element type waiting in the recycle stack.
    static int RecycledCount() {
        Tracks& stack = tracks();
        std::lock_guard lock(stack.lock);
        return static_cast<int>(stack.items.size());
    }

    auto begin() { return internalList.begin(); }
    auto end() { return internalList.end(); }
    auto begin() const { return internalList.begin(); }
    auto end() const { return internalList.end(); }
    std::vector<T>& GetInternalList() { return internalList; }
    const std::vector<T>& GetInternalList() const { return internalList; }

    void Add(const T& item) { internalList.push_back(item); }
    void Add(T&& item) { internalList.push_back(std::move(item)); }
    template <std::ranges::input_range R>
        requires(!std::is_same_v<std::remove_cvref_t<R>, VeltoAutoDisposeList>)
    void AddRange(R&& source) {
        for (auto&& item : source) internalList.push_back(item);
    }
    void AddRange(const VeltoAutoDisposeList& source) {
        const std::size_t count = source.internalList.size();  // a list may append itself
        internalList.reserve(internalList.size() + count);
        for (std::size_t i = 0; i < count; ++i) internalList.push_back(source.internalList[i]);
    }
    /// Removes every element; the capacity stays.
    void Clear() { internalList.clear(); }
    bool Contains(const T& item) const { return IndexOf(item) >= 0; }
    /// Copies every element into array from arrayIndex on; the elements must fit.
    void CopyTo(std::span<T> array, int arrayIndex) const {
        if (arrayIndex < 0 || static_cast<std::size_t>(arrayIndex) > array.size() ||
            array.size() - static_cast<std::size_t>(arrayIndex) < internalList.size()) {
            throw ArgumentOutOfRangeError("arrayIndex");
        }
        std::copy(internalList.begin(), internalList.end(), array.begin() + arrayIndex);
    }
    /// Removes the first equal element; false when there is none.
    bool Remove(const T& item) {
        const int index = IndexOf(item);
        if (index < 0) return false;
        internalList.erase(internalList.begin() + index);
        return true;
    }
    /// Sorts with a comparison giving negative, zero or positive; equal elements may change order.
    template <typename Comparison>
    void Sort(Comparison action) {
        std::sort(internalList.begin(), internalList.end(),
                  [&action](const T& a, const T& b) { return action(a, b) < 0; });
    }
    int Count() const { return static_cast<int>(internalList.size()); }
    bool IsReadOnly() const { return false; }
    int IndexOf(const T& item) const {
        const auto found = std::find(internalList.begin(), internalList.end(), item);
        return found == internalList.end() ? -1 : static_cast<int>(found - internalList.begin());
    }
    /// Inserts before index (0 to Count).
    void Insert(int index, T item) {
        if (index < 0 || index > Count()) throw ArgumentOutOfRangeError("index");
        internalList.insert(internalList.begin() + index, std::move(item));
    }
    void RemoveAt(int index) {
        CheckIndex(index);
        internalList.erase(internalList.begin() + index);
    }
    T& operator[](int index) {
        CheckIndex(index);
        return internalList[static_cast<std::size_t>(index)];
    }
    const T& operator[](int index) const {
        CheckIndex(index);
        return internalList[static_cast<std::size_t>(index)];
    }

    /// A uniformly drawn element (engine random), or the default value when empty.
    T GetRandomElement() const {
        if (internalList.empty()) return T{};
        return internalList[static_cast<std::size_t>(Engine::Random::Range(0, Count()))];
    }
    /// Partial backward shuffle: at most min(Count - 1, max(1, maxLoop)) swaps, on the highest
    /// positions first.
    void Shuffle(int maxLoop = 50) {
        if (internalList.empty()) return;
        int i = Count();
        int remaining = maxLoop < 1 ? 1 : maxLoop;
        while (i != 1) {
            const int k = Engine::Random::Range(0, i);
            --i;
            using std::swap;
            swap(internalList[static_cast<std::size_t>(i)], internalList[static_cast<std::size_t>(k)]);
            if (--remaining == 0) return;
        }
    }
    /// A new array with the elements in order.
    std::vector<T> ToArray() const { return internalList; }

    VeltoAutoDisposeList(const VeltoAutoDisposeList&) = delete;
    VeltoAutoDisposeList& operator=(const VeltoAutoDisposeList&) = delete;

private:
    // Recycled wrappers, last in first out. Never destroyed: wrappers live for the process.
    struct Tracks {
        std::mutex lock;
        std::vector<VeltoAutoDisposeList*> items;
    };
    static Tracks& tracks() {
        static Tracks* stack = new Tracks();
        return *stack;
    }
    static inline std::atomic<int> borrowedCount{0};

    VeltoAutoDisposeList() { internalList.reserve(kInitialCapacity); }

    void CheckIndex(int index) const {
        if (index < 0 || index >= Count()) throw ArgumentOutOfRangeError("index");
    }

    /// Gives the list back when it is still on the loan numbered loanNumber and not yet disposed.
    /// Only the borrower touches a lent list, so reading and then writing the loan word needs no
    /// read-modify-write; the release store orders the list's last use before its recycling.
    bool DisposeLoan(std::uint32_t loanNumber) {
        const std::uint32_t current = loanNumber << 1;
        if (loan_.load(std::memory_order_relaxed) != current) return false;
        loan_.store(current | kDisposedBit, std::memory_order_release);
        borrowedCount.fetch_sub(1, std::memory_order_acq_rel);
        internalList.clear();
        Tracks& stack = tracks();
        std::lock_guard lock(stack.lock);
        stack.items.push_back(this);
        return true;
    }

    static constexpr std::uint32_t kDisposedBit = 1;

    std::vector<T> internalList;
    // disposed: bit 0; the number of the current loan above it, so that a lease outliving an
    // explicit Dispose can never give back a later borrower's list.
    std::atomic<std::uint32_t> loan_{0};
};

/// Move-only ownership of one borrowed list; gives it back when dropped.
template <typename T>
class VeltoAutoDisposeList<T>::Lease {
public:
    Lease() = default;
    Lease(Lease&& other) noexcept
        : list_(std::exchange(other.list_, nullptr)), loanNumber_(other.loanNumber_) {}
    Lease& operator=(Lease&& other) noexcept {
        if (this != &other) {
            Dispose();
            list_ = std::exchange(other.list_, nullptr);
            loanNumber_ = other.loanNumber_;
        }
        return *this;
    }
    ~Lease() { Dispose(); }

    /// Gives the list back now; later calls do nothing.
    void Dispose() {
        if (list_ != nullptr) std::exchange(list_, nullptr)->DisposeLoan(loanNumber_);
    }
    explicit operator bool() const { return list_ != nullptr; }
    VeltoAutoDisposeList* operator->() const { return &Checked(); }
    VeltoAutoDisposeList& operator*() const { return Checked(); }

private:
    friend class VeltoAutoDisposeList;
    Lease(VeltoAutoDisposeList* list, std::uint32_t loanNumber) : list_(list), loanNumber_(loanNumber) {}
    VeltoAutoDisposeList& Checked() const {
        if (list_ == nullptr) throw Engine::InvalidOperation("VeltoAutoDisposeList used after Dispose");
        return *list_;
    }

    VeltoAutoDisposeList* list_ = nullptr;
    std::uint32_t loanNumber_ = 0;
};

template <typename T>
typename VeltoAutoDisposeList<T>::Lease VeltoAutoDisposeList<T>::Get() {
    borrowedCount.fetch_add(1, std::memory_order_acq_rel);
    VeltoAutoDisposeList* list = nullptr;
    {
        Tracks& stack = tracks();
        std::lock_guard lock(stack.lock);
        if (!stack.items.empty()) {
            list = stack.items.back();
            stack.items.pop_back();
        }
    }
    if (list != nullptr) {
        list->internalList.clear();
        const std::uint32_t loanNumber = (list->loan_.load(std::memory_order_relaxed) >> 1) + 1;
        list->loan_.store(loanNumber << 1, std::memory_order_release);
        return Lease(list, loanNumber);
    }
    const int count = borrowedCount.load(std::memory_order_acquire);
    if (count > kLeakThreshold) Detail::LogPossibleLeak(kLeakText, count);
    list = new VeltoAutoDisposeList();
    return Lease(list, 0);
}

}  // namespace GameCode::Core
