#pragma once
// Base of everything that lives in a scene (scene objects and components): a process-unique
// instance id and a shared life record that weak handles (Ref<T>) consult, so a destroyed object
// tests dead while keeping its identity.
#include <atomic>
#include <cstdint>
#include <memory>

namespace Engine {

/// Shared between an object and every handle to it; outlives the object.
struct ObjectLife {
    explicit ObjectLife(std::int32_t id) : instanceId(id) {}
    std::atomic<bool> alive{true};
    const std::int32_t instanceId;
};

class Object {
public:
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    /// Unique in the process and never reused; positive.
    std::int32_t InstanceId() const { return life_->instanceId; }
    bool IsAlive() const { return life_->alive.load(std::memory_order_acquire); }
    const std::shared_ptr<ObjectLife>& Life() const { return life_; }

protected:
    Object();
    void MarkDead() { life_->alive.store(false, std::memory_order_release); }

private:
    std::shared_ptr<ObjectLife> life_;
};

/// Destroys a scene object (with its children) or a component at the end of the current frame;
/// destroy callbacks run then. Destroying twice is harmless.
void Destroy(Object& object);
/// Destroys at once: callbacks run now and handles test dead now; memory is reclaimed at the end
/// of the frame, so destroying an object from inside its own callback is safe.
void DestroyImmediate(Object& object);

}  // namespace Engine
