#pragma once
// Size-class slabs for components. Components of one type are allocated one after another in
// memory, so the per-frame dispatch walks them with few cache misses. Internal to engine/core.
#include <cstddef>

namespace Engine::detail {

void* AllocateComponent(std::size_t size);
void FreeComponent(void* memory, std::size_t size) noexcept;

}  // namespace Engine::detail
