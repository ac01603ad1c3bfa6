/*
 * Gives each object an id from an atomic counter that starts at 1, and marks its shared life
 * record dead on destruction so that remaining handles notice.
 */
#include "engine/core/Object.h"

#include <limits>
#include <stdexcept>

namespace Engine {
namespace {

std::int32_t NextInstanceId() {
    static std::atomic<std::int32_t> next{1};
    const std::int32_t id = next.fetch_add(1, std::memory_order_relaxed);
    if (id <= 0 || id == std::numeric_limits<std::int32_t>::max()) {
        throw std::overflow_error("instance ids exhausted");
    }
    return id;
}

}  // namespace

Object::Object() : life_(std::make_shared<ObjectLife>(NextInstanceId())) {}

Object::~Object() { MarkDead(); }

}  // namespace Engine
