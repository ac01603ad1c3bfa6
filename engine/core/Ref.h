#pragma once
// Weak handle to a scene object or component. A destroyed target tests dead (and equal to
// nullptr) but the handle keeps its identity: it stays comparable, hashable and reports the
// instance id. A dead target is never dereferenced.
//
//     Engine::Ref<Enemy> target = &enemy;
//     if (target) target->Hit();          // false once the enemy is destroyed
//     std::unordered_set<Engine::Ref<Enemy>> seen;   // hashable by identity
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "engine/core/Errors.h"
#include "engine/core/Object.h"

namespace Engine {

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : target_(target), life_(target ? target->Life() : nullptr) {}
    Ref(T& target) : Ref(&target) {}
    template <typename U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : target_(other.Get()), life_(other.Life()) {}

    /// The target, or null when it is dead or the handle is empty.
    T* Get() const { return IsAliveTarget() ? target_ : nullptr; }
    T* operator->() const { return &Checked(); }
    T& operator*() const { return Checked(); }
    explicit operator bool() const { return IsAliveTarget(); }

    /// True when the handle never named anything (a dead target is not "empty").
    bool IsEmpty() const { return life_ == nullptr; }
    std::int32_t InstanceId() const { return life_ ? life_->instanceId : 0; }
    const std::shared_ptr<ObjectLife>& Life() const { return life_; }
    void Reset() {
        target_ = nullptr;
        life_.reset();
    }

    template <typename U>
    bool operator==(const Ref<U>& other) const {
        return life_ == other.Life();
    }
    /// As the engine's null test: a dead target equals nullptr.
    bool operator==(std::nullptr_t) const { return !IsAliveTarget(); }

private:
    bool IsAliveTarget() const { return life_ && life_->alive.load(std::memory_order_acquire); }
    T& Checked() const {
        if (!IsAliveTarget()) throw MissingReference("the object behind this handle has been destroyed");
        return *target_;
    }

    T* target_ = nullptr;
    std::shared_ptr<ObjectLife> life_;
};

/// Casts a live handle; an empty, dead or mismatched one gives an empty handle.
template <typename T, typename U>
Ref<T> RefCast(const Ref<U>& from) {
    U* target = from.Get();
    if (target == nullptr) return {};
    return Ref<T>(dynamic_cast<T*>(target));
}

}  // namespace Engine

template <typename T>
struct std::hash<Engine::Ref<T>> {
    std::size_t operator()(const Engine::Ref<T>& ref) const noexcept {
        return std::hash<const void*>()(ref.Life().get());
    }
};
