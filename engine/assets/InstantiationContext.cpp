/*
 * Keeps, for each thread, the context of the copy being built: the constructor makes its object
 * current and the destructor puts the previous one back, so nested contexts must end in reverse
 * order, as scoped locals do.
 */
#include "engine/assets/InstantiationContext.h"

#include "engine/core/SceneObject.h"

namespace Engine {
namespace {

thread_local const InstantiationContext* current = nullptr;

}  // namespace

const InstantiationContext* InstantiationContext::Current() { return current; }

InstantiationContext::InstantiationContext(SceneObject& root) : root_(root), previous_(current) { current = this; }

InstantiationContext::~InstantiationContext() { current = previous_; }

SceneObject* InstantiationContext::FindObject(std::string_view path) const {
    if (path.empty()) return &root_;
    Transform* found = root_.GetTransform().Find(path);
    return found == nullptr ? nullptr : &found->Owner();
}

}  // namespace Engine
