#pragma once
// Internal to the native containers: the state that all copies of one container share. Copies
// of a container are views of one storage (cheap to put into job records); the storage is freed
// by Dispose, or when the last copy goes away. Every access checks that it was not disposed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <new>
#include <string>
#include <utility>

#include "engine/core/Errors.h"
#include "engine/jobs/NativeAllocator.h"

namespace Engine::JobDetail {

/// First member of every container state. State types add their storage and a FreeStorage().
struct SharedHeader {
    std::atomic<std::int32_t> refs{1};
    Allocator allocator = Allocator::Temp;
    bool disposed = false;
};

template <typename State>
class Shared {
public:
    Shared() = default;
    template <typename... Args>
    static Shared Make(Allocator kind, Args&&... args) {
        void* memory = NativeAllocator::Allocate(sizeof(State), alignof(State), kind);
        State* state = nullptr;
        try {
            state = new (memory) State(kind, std::forward<Args>(args)...);
        } catch (...) {
            NativeAllocator::Free(memory, kind);
            throw;
        }
        state->allocator = kind;
        return Shared(state);
    }

    Shared(const Shared& other) noexcept : state_(other.state_) {
        if (state_ != nullptr) state_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Shared(Shared&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    Shared& operator=(const Shared& other) noexcept {
        Shared copy(other);
        std::swap(state_, copy.state_);
        return *this;
    }
    Shared& operator=(Shared&& other) noexcept {
        Shared moved(std::move(other));
        std::swap(state_, moved.state_);
        return *this;
    }
    ~Shared() { Reset(); }

    void Reset() noexcept {
        State* state = std::exchange(state_, nullptr);
        if (state == nullptr || state->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (!state->disposed) state->FreeStorage();
        const Allocator kind = state->allocator;
        state->~State();
        NativeAllocator::Free(state, kind);
    }

    /// Null when never created.
    State* Get() const noexcept { return state_; }
    bool IsCreated() const noexcept { return state_ != nullptr && !state_->disposed; }

    /// The live state, or a clear error naming the container.
    State& Live(const char* what) const {
        if (state_ == nullptr) throw InvalidOperation(std::string("the ") + what + " is not created (or has been disposed)");
        if (state_->disposed) throw InvalidOperation(std::string("the ") + what + " has been disposed");
        return *state_;
    }

    /// Frees the storage now and lets go of this copy; other copies then report the container
    /// as disposed.
    void Dispose(const char* what) {
        State& state = Live(what);
        state.FreeStorage();
        state.disposed = true;
        Reset();
    }

private:
    explicit Shared(State* state) noexcept : state_(state) {}
    State* state_ = nullptr;
};

[[noreturn]] inline void ThrowIndex(const char* what, std::size_t index, std::size_t length) {
    throw std::out_of_range(std::string(what) + " index " + std::to_string(static_cast<std::int64_t>(index)) +
                            " is out of range (length " + std::to_string(length) + ")");
}

/// Typed storage from NativeAllocator.
template <typename T>
T* AllocateElements(std::size_t count, Allocator kind) {
    return static_cast<T*>(NativeAllocator::Allocate(count * sizeof(T), alignof(T), kind));
}

/// std::hash finished with a mixer, so that small integer keys spread over the slots.
template <typename K>
std::uint64_t HashKey(const K& key) {
    std::uint64_t h = static_cast<std::uint64_t>(std::hash<K>{}(key));
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

inline std::size_t SlotCountFor(std::size_t capacity) {
    std::size_t slots = 8;
    while (slots < capacity * 2) slots *= 2;
    return slots;
}

}  // namespace Engine::JobDetail
