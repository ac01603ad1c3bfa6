/*
 * Implements the parts of a component that need the complete owner and world types. GetTransform
 * and Name go through the owner, so they need a component that is already attached.
 */
#include "engine/core/Component.h"

#include "engine/core/ComponentAllocator.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

namespace Engine {

Component::~Component() = default;

void* Component::operator new(std::size_t size) { return detail::AllocateComponent(size); }

// The size selects the free list, so it must match the allocation; the virtual destructor makes
// deletion through a base pointer pass the real type's size.
void Component::operator delete(void* memory, std::size_t size) noexcept { detail::FreeComponent(memory, size); }

Transform& Component::GetTransform() const { return owner_->GetTransform(); }

const std::string& Component::Name() const { return owner_->Name(); }

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Before it joins an object (a component being built from data) there is nothing to notify.
    if (owner_ != nullptr) World::Get().OnEnabledChanged(*this);
}

void Component::AddMessageHandler(std::string method, std::function<void(std::string_view)> handler) {
    messageHandlers_.emplace_back(std::move(method), std::move(handler));
}

}  // namespace Engine
