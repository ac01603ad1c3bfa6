#pragma once
// A bounding-volume tree over axis-aligned boxes, built with binned surface-area splits. Queries
// only read the tree, so any number of threads may run them at once.
//
//     BoundingVolumeTree tree;
//     tree.Build(bounds);                                      // primitive k is bounds[Order()[k]]
//     float reach = 100.0f;
//     tree.Raycast(origin, direction, reach, [&](std::uint32_t k, float& reach) { ... });
//     tree.Query(box, [&](std::uint32_t k) { ... });
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "engine/physics/ColliderShape.h"

namespace Engine {

class BoundingVolumeTree {
public:
    struct Node {
        glm::vec3 min;
        std::uint32_t first;  ///< leaf: first primitive; inner: left child (the right one follows it)
        glm::vec3 max;
        std::uint32_t count;  ///< primitives in a leaf; 0 for inner nodes
    };
    static constexpr std::uint32_t kMaxLeafSize = 2;
    static constexpr int kBinCount = 12;
    /// Past this depth splits fall back to halving, which bounds the traversal stack.
    static constexpr int kMaxSurfaceAreaDepth = 64;
    static constexpr int kStackSize = 128;

    /// Rebuilds over the given bounds; the previous tree is dropped.
    void Build(std::span<const Bounds> bounds);
    /// Input index of the primitive at each leaf position.
    std::span<const std::uint32_t> Order() const { return order_; }
    std::span<const Node> Nodes() const { return nodes_; }
    bool Empty() const { return nodes_.empty(); }

    /// Calls visit(leafPosition, reach) for the primitives of every leaf whose box the ray enters
    /// within reach, nearest boxes first; visit may lower reach to prune the rest.
    template <typename Visit>
    void Raycast(const glm::vec3& origin, const glm::vec3& direction, float& reach, Visit&& visit) const;
    /// Calls visit(leafPosition) for the primitives of every leaf whose box overlaps box.
    template <typename Visit>
    void Query(const Bounds& box, Visit&& visit) const;

private:
    struct Item {
        Bounds bounds;
        glm::vec3 centre;
        std::uint32_t index;
    };
    void Split(std::uint32_t node, std::uint32_t begin, std::uint32_t end, int depth);
    std::uint32_t Partition(std::uint32_t begin, std::uint32_t end, const Bounds& centres, int depth);

    static float Entry(const Node& node, const glm::vec3& origin, const glm::vec3& inverse, float reach) {
        const glm::vec3 t1 = (node.min - origin) * inverse;
        const glm::vec3 t2 = (node.max - origin) * inverse;
        const glm::vec3 lo = glm::min(t1, t2);
        const glm::vec3 hi = glm::max(t1, t2);
        const float enter = std::fmax(std::fmax(lo.x, lo.y), std::fmax(lo.z, 0.0f));
        const float leave = std::fmin(std::fmin(hi.x, hi.y), std::fmin(hi.z, reach));
        return enter <= leave ? enter : std::numeric_limits<float>::infinity();
    }

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> order_;
    std::vector<Item> items_;  // build scratch, kept for the next build
};

template <typename Visit>
void BoundingVolumeTree::Raycast(const glm::vec3& origin, const glm::vec3& direction, float& reach,
                                 Visit&& visit) const {
    if (nodes_.empty()) return;
    // A huge finite inverse instead of infinity keeps 0 * inverse from turning into NaN.
    constexpr float kHuge = 1e30f;
    glm::vec3 inverse;
    for (int i = 0; i < 3; ++i) {
        inverse[i] = std::fabs(direction[i]) > 1.0f / kHuge ? 1.0f / direction[i] : std::copysign(kHuge, direction[i]);
    }
    constexpr float kMiss = std::numeric_limits<float>::infinity();
    struct Pending {
        std::uint32_t node;
        float entry;
    };
    Pending stack[kStackSize];
    int depth = 0;
    if (Entry(nodes_[0], origin, inverse, reach) == kMiss) return;
    std::uint32_t at = 0;
    for (;;) {
        const Node& node = nodes_[at];
        bool descend = false;
        if (node.count > 0) {
            for (std::uint32_t k = node.first; k < node.first + node.count; ++k) visit(k, reach);
        } else {
            std::uint32_t near = node.first;
            std::uint32_t far = node.first + 1;
            float nearEntry = Entry(nodes_[near], origin, inverse, reach);
            float farEntry = Entry(nodes_[far], origin, inverse, reach);
            if (farEntry < nearEntry) {
                std::swap(near, far);
                std::swap(nearEntry, farEntry);
            }
            if (nearEntry != kMiss) {
                if (farEntry != kMiss) stack[depth++] = {far, farEntry};
                at = near;
                descend = true;
            }
        }
        if (descend) continue;
        bool found = false;
        while (depth > 0) {
            const Pending next = stack[--depth];
            if (next.entry <= reach) {
                at = next.node;
                found = true;
                break;
            }
        }
        if (!found) return;
    }
}

template <typename Visit>
void BoundingVolumeTree::Query(const Bounds& box, Visit&& visit) const {
    if (nodes_.empty()) return;
    std::uint32_t stack[kStackSize];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const Node& node = nodes_[stack[--depth]];
        if (!box.Overlaps(Bounds{node.min, node.max})) continue;
        if (node.count > 0) {
            for (std::uint32_t k = node.first; k < node.first + node.count; ++k) visit(k);
        } else {
            stack[depth++] = node.first + 1;
            stack[depth++] = node.first;
        }
    }
}

}  // namespace Engine
