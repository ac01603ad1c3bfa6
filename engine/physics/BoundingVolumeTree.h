#pragma once
// A bounding-volume tree over axis-aligned boxes: built binary with binned surface-area splits,
// then collapsed to four children per node so that one SIMD test covers a node's children.
// Queries only read the tree, so any number of threads may run them at once.
//
//     BoundingVolumeTree tree;
//     tree.Build(bounds);                                      // primitive k is bounds[Order()[k]]
//     float reach = 100.0f;
//     tree.Raycast(origin, direction, reach, [&](std::uint32_t k, float& reach) { ... });
//     tree.Query(box, [&](std::uint32_t k) { ... });
#include <cmath>
#include <immintrin.h>
#include <utility>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "engine/physics/ColliderShape.h"

namespace Engine {

class BoundingVolumeTree {
public:
    static constexpr std::uint32_t kMaxLeafSize = 2;
    static constexpr int kBinCount = 12;
    /// Past this depth splits fall back to halving, which bounds the traversal stack.
    static constexpr int kMaxSurfaceAreaDepth = 64;
    static constexpr int kStackSize = 3 * 128;
    static constexpr int kWidth = 4;

    /// Rebuilds over the given bounds; the previous tree is dropped.
    void Build(std::span<const Bounds> bounds);
    /// Input index of the primitive at each leaf position.
    std::span<const std::uint32_t> Order() const { return order_; }
    bool Empty() const { return wide_.empty(); }

    /// Calls visit(leafPosition, reach) for the primitives of every leaf whose box the ray enters
    /// within reach, nearest boxes first; visit may lower reach to prune the rest.
    template <typename Visit>
    void Raycast(const glm::vec3& origin, const glm::vec3& direction, float& reach, Visit&& visit) const;
    /// Calls visit(leafPosition) for the primitives of every leaf whose box overlaps box.
    template <typename Visit>
    void Query(const Bounds& box, Visit&& visit) const;

private:
    struct BinaryNode {
        glm::vec3 min;
        std::uint32_t first;  // leaf: first primitive; inner: left child (the right one follows it)
        glm::vec3 max;
        std::uint32_t count;  // primitives in a leaf; 0 for inner nodes
    };
    static constexpr std::uint32_t kLeafBit = 0x80000000u;
    // Children's boxes side by side (structure of arrays), one lane per child.
    struct alignas(16) WideNode {
        float minX[kWidth], minY[kWidth], minZ[kWidth];
        float maxX[kWidth], maxY[kWidth], maxZ[kWidth];
        std::uint32_t child[kWidth];  // a wide node's index, or kLeafBit | first primitive
        std::uint32_t count[kWidth];  // primitives of a leaf child
        std::uint32_t used;           // children in lanes 0 .. used-1
    };
    struct Item {
        Bounds bounds;
        glm::vec3 centre;
        std::uint32_t index;
    };
    void Split(std::uint32_t node, std::uint32_t begin, std::uint32_t end, int depth);
    std::uint32_t Partition(std::uint32_t begin, std::uint32_t end, const Bounds& centres, int depth);
    std::uint32_t Collapse(std::uint32_t binary);
    void SetLane(WideNode& node, int lane, const BinaryNode& from) const;

    std::vector<BinaryNode> nodes_;
    std::vector<WideNode> wide_;
    std::vector<std::uint32_t> order_;
    std::vector<Item> items_;  // build scratch, kept for the next build
    std::vector<Item> partitionScratch_;
};

template <typename Visit>
void BoundingVolumeTree::Raycast(const glm::vec3& origin, const glm::vec3& direction, float& reach,
                                 Visit&& visit) const {
    if (wide_.empty()) return;
    // A huge finite inverse instead of infinity keeps 0 * inverse from turning into NaN, so the
    // plain min and max instructions below need no NaN handling.
    constexpr float kHuge = 1e30f;
    float inverse[3];
    for (int i = 0; i < 3; ++i) {
        inverse[i] = std::fabs(direction[i]) > 1.0f / kHuge ? 1.0f / direction[i] : std::copysign(kHuge, direction[i]);
    }
    const __m128 ox = _mm_set1_ps(origin.x), oy = _mm_set1_ps(origin.y), oz = _mm_set1_ps(origin.z);
    const __m128 ix = _mm_set1_ps(inverse[0]), iy = _mm_set1_ps(inverse[1]), iz = _mm_set1_ps(inverse[2]);
    const __m128 zero = _mm_setzero_ps();
    struct Pending {
        std::uint32_t child;
        std::uint32_t count;
        float entry;
    };
    Pending stack[kStackSize];
    int depth = 0;
    Pending current{0, 0, 0.0f};
    for (;;) {
        if ((current.child & kLeafBit) != 0) {
            const std::uint32_t first = current.child & ~kLeafBit;
            for (std::uint32_t k = first; k < first + current.count; ++k) visit(k, reach);
        } else {
            const WideNode& node = wide_[current.child];
            const __m128 x1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.minX), ox), ix);
            const __m128 x2 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.maxX), ox), ix);
            const __m128 y1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.minY), oy), iy);
            const __m128 y2 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.maxY), oy), iy);
            const __m128 z1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.minZ), oz), iz);
            const __m128 z2 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.maxZ), oz), iz);
            const __m128 enter = _mm_max_ps(_mm_max_ps(_mm_min_ps(x1, x2), _mm_min_ps(y1, y2)),
                                            _mm_max_ps(_mm_min_ps(z1, z2), zero));
            const __m128 leave = _mm_min_ps(_mm_min_ps(_mm_max_ps(x1, x2), _mm_max_ps(y1, y2)),
                                            _mm_min_ps(_mm_max_ps(z1, z2), _mm_set1_ps(reach)));
            int hits = _mm_movemask_ps(_mm_cmple_ps(enter, leave)) & ((1 << node.used) - 1);
            if (hits != 0) {
                alignas(16) float entries[kWidth];
                _mm_store_ps(entries, enter);
                // Go on with the nearest child at once; the others wait on the stack.
                int nearest = __builtin_ctz(static_cast<unsigned>(hits));
                for (int rest = hits & (hits - 1); rest != 0; rest &= rest - 1) {
                    const int lane = __builtin_ctz(static_cast<unsigned>(rest));
                    int pushed = lane;
                    if (entries[lane] < entries[nearest]) std::swap(pushed, nearest);
                    stack[depth++] = {node.child[pushed], node.count[pushed], entries[pushed]};
                }
                current = {node.child[nearest], node.count[nearest], entries[nearest]};
                continue;
            }
        }
        do {
            if (depth == 0) return;
            current = stack[--depth];
        } while (current.entry > reach);
    }
}

template <typename Visit>
void BoundingVolumeTree::Query(const Bounds& box, Visit&& visit) const {
    if (wide_.empty()) return;
    std::uint32_t stack[kStackSize];
    std::uint32_t counts[kStackSize];
    int depth = 0;
    stack[depth] = 0;
    counts[depth++] = 0;
    while (depth > 0) {
        --depth;
        const std::uint32_t child = stack[depth];
        if ((child & kLeafBit) != 0) {
            const std::uint32_t first = child & ~kLeafBit;
            for (std::uint32_t k = first; k < first + counts[depth]; ++k) visit(k);
            continue;
        }
        const WideNode& node = wide_[child];
        for (std::uint32_t lane = 0; lane < node.used; ++lane) {
            const Bounds bounds{{node.minX[lane], node.minY[lane], node.minZ[lane]},
                                {node.maxX[lane], node.maxY[lane], node.maxZ[lane]}};
            if (!box.Overlaps(bounds)) continue;
            stack[depth] = node.child[lane];
            counts[depth++] = node.count[lane];
        }
    }
}

}  // namespace Engine
