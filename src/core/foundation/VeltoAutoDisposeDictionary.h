#pragma once
// A dictionary borrowed from the engine's collection pool for short-lived use (parameter bags,
// request headers). The wrapper is a move-only value: Get borrows the inner dictionary, Dispose
// (or the end of the wrapper's scope) gives it back cleared. Get and Dispose are safe from any
// thread; one wrapper is used by one thread at a time.
//
//     auto headers = GameCode::Core::VeltoAutoDisposeDictionary<std::string, std::string>::Get();
//     headers.Set("Accept", "application/json");
//     if (headers.ContainsKey("Accept")) Send(headers.GetInternalDictionary());
#include <atomic>
#include <cstddef>
#include <ranges>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/core/CollectionPool.h"
#include "engine/core/Errors.h"
#include "src/core/foundation/VeltoArgumentErrors.h"
#include "src/core/foundation/VeltoAutoDisposeList.h"

namespace GameCode::Core {

template <typename K, typename V>
class VeltoAutoDisposeDictionary {
public:
    using Dictionary = std::unordered_map<K, V>;
    using Pool = Engine::CollectionPool<Dictionary>;
    /// Above this many dictionaries out on loan, every Get logs a possible leak.
    static constexpr int kLeakThreshold = 20;
    static constexpr std::string_view kLeakText = "Possible memory leak of auto dispose dictionary..";

    /// A wrapper without a dictionary; usable wrappers come from Get.
    VeltoAutoDisposeDictionary() = default;
    VeltoAutoDisposeDictionary(VeltoAutoDisposeDictionary&& other) noexcept
        : internalDict(std::exchange(other.internalDict, nullptr)) {}
    VeltoAutoDisposeDictionary& operator=(VeltoAutoDisposeDictionary&& other) noexcept {
        if (this != &other) {
            Dispose();
            internalDict = std::exchange(other.internalDict, nullptr);
        }
        return *this;
    }
    VeltoAutoDisposeDictionary(const VeltoAutoDisposeDictionary&) = delete;
    VeltoAutoDisposeDictionary& operator=(const VeltoAutoDisposeDictionary&) = delete;
    ~VeltoAutoDisposeDictionary() { Dispose(); }

    /// Borrows an empty dictionary from the engine's pool.
    [[nodiscard]] static VeltoAutoDisposeDictionary Get() {
        const int count = borrowedCount.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (count > kLeakThreshold) Detail::LogPossibleLeak(kLeakText, count);
        VeltoAutoDisposeDictionary wrapper;
        wrapper.internalDict = Pool::Get();
        return wrapper;
    }
    /// Gives the dictionary back (cleared); a second call does nothing.
    void Dispose() {
        if (internalDict == nullptr) return;
        borrowedCount.fetch_sub(1, std::memory_order_acq_rel);
        Pool::Release(std::exchange(internalDict, nullptr));
    }
    /// Dictionaries of this key and value type out on loan now.
    static int BorrowedCount() { return borrowedCount.load(std::memory_order_acquire); }
    /// False once given back (every other operation then throws Engine::InvalidOperation).
    bool IsBorrowed() const { return internalDict != nullptr; }

    Dictionary& GetInternalDictionary() { return Inner(); }
    const Dictionary& GetInternalDictionary() const { return Inner(); }

    /// The value of a present key (readable and writable); a missing key throws KeyNotFoundError.
    V& operator[](const K& key) { return Find(Inner(), key); }
    const V& operator[](const K& key) const { return Find(Inner(), key); }
    /// Adds the entry or replaces the value of a present key (the indexer's set).
    void Set(const K& key, V value) { Inner().insert_or_assign(key, std::move(value)); }
    auto Keys() const { return std::views::keys(Inner()); }
    auto Values() const { return std::views::values(Inner()); }
    bool ContainsKey(const K& key) const { return Inner().contains(key); }
    /// Adds a new entry; a present key throws std::invalid_argument.
    void Add(const K& key, V value) {
        if (!Inner().try_emplace(key, std::move(value)).second) {
            throw std::invalid_argument("An item with the same key has already been added.");
        }
    }
    void Add(const std::pair<K, V>& item) { Add(item.first, item.second); }
    bool Remove(const K& key) { return Inner().erase(key) > 0; }
    /// Removes the entry with the item's key, whatever its value.
    bool Remove(const std::pair<K, V>& item) { return Remove(item.first); }
    /// True when the item's key is present, whatever its value.
    bool Contains(const std::pair<K, V>& item) const { return ContainsKey(item.first); }
    /// The value of a present key into value; false (and value reset) when the key is missing.
    bool TryGetValue(const K& key, V& value) const {
        const Dictionary& dict = Inner();
        const auto found = dict.find(key);
        if (found == dict.end()) {
            value = V{};
            return false;
        }
        value = found->second;
        return true;
    }
    int Count() const { return static_cast<int>(Inner().size()); }
    bool IsReadOnly() const { return false; }
    void Clear() { Inner().clear(); }
    /// Copies every entry into array from arrayIndex on; the entries must fit.
    void CopyTo(std::span<std::pair<K, V>> array, int arrayIndex) const {
        const Dictionary& dict = Inner();
        if (arrayIndex < 0 || static_cast<std::size_t>(arrayIndex) > array.size() ||
            array.size() - static_cast<std::size_t>(arrayIndex) < dict.size()) {
            throw ArgumentOutOfRangeError("arrayIndex");
        }
        std::size_t at = static_cast<std::size_t>(arrayIndex);
        for (const auto& [key, value] : dict) array[at++] = {key, value};
    }
    auto begin() { return Inner().begin(); }
    auto end() { return Inner().end(); }
    auto begin() const { return Inner().begin(); }
    auto end() const { return Inner().end(); }

private:
    static inline std::atomic<int> borrowedCount{0};

    Dictionary& Inner() const {
        if (internalDict == nullptr) {
            throw Engine::InvalidOperation("VeltoAutoDisposeDictionary used without a dictionary (given back or never borrowed)");
        }
        return *internalDict;
    }
    template <typename D>
    static auto& Find(D& dict, const K& key) {
        const auto found = dict.find(key);
        if (found == dict.end()) throw KeyNotFoundError();
        return found->second;
    }

    Dictionary* internalDict = nullptr;
};

}  // namespace GameCode::Core
