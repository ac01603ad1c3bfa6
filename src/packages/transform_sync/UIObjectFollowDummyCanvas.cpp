/*
 * Publishes the most recently awakened instance through a process-wide handle, which is cleared
 * when that instance is destroyed.
 */
#include "src/packages/transform_sync/UIObjectFollowDummyCanvas.h"

#include "engine/core/ComponentRegistry.h"

namespace VorirUvazu::TransformSync {
namespace {

Engine::Ref<UIObjectFollowDummyCanvas>& Current() {
    // Never deleted, so the handle stays usable during static destruction.
    static auto* current = new Engine::Ref<UIObjectFollowDummyCanvas>();
    return *current;
}

const bool kRegistered = [] {
    Engine::ComponentRegistry::Register<UIObjectFollowDummyCanvas>("UIObjectFollowDummyCanvas");
    return true;
}();

}  // namespace

UIObjectFollowDummyCanvas* UIObjectFollowDummyCanvas::DirectInstance() { return Current().Get(); }

void UIObjectFollowDummyCanvas::Awake() {
    Current() = this;
    // Laid on the canvas's own object, it names that canvas unless told otherwise.
    if (thisCanvas.IsEmpty()) thisCanvas = GetComponent<Engine::Canvas>();
}

void UIObjectFollowDummyCanvas::OnDestroy() {
    // If B awakens after A, destroying A leaves B published; only the current instance clears the
    // handle.
    if (Current().Get() == this) Current().Reset();
}

}  // namespace VorirUvazu::TransformSync
