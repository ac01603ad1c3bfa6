#include "engine/core/Component.h"

#include <unordered_map>

#include "engine/core/ComponentAllocator.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

namespace Engine {

// A component with up to eight bytes of its own then fills one cache line of its slab.
static_assert(sizeof(Component) <= 56, "the frame loop's per-component reads should share a cache line");

namespace {

// Main thread only, like everything else about components' messages.
std::unordered_map<const Component*, detail::MessageHandlers>& HandlerTable() {
    static auto* table = new std::unordered_map<const Component*, detail::MessageHandlers>();
    return *table;
}

}  // namespace

Component::~Component() {
    if (hasMessageHandlers_) HandlerTable().erase(this);
}

const detail::MessageHandlers* Component::MessageHandlersOrNull() const {
    if (!hasMessageHandlers_) return nullptr;
    auto found = HandlerTable().find(this);
    return found == HandlerTable().end() ? nullptr : &found->second;
}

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
    HandlerTable()[this].emplace_back(std::move(method), std::move(handler));
    hasMessageHandlers_ = true;
}

}  // namespace Engine
