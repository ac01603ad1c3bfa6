/*
 * Builds a binary tree from the top down, then folds it into the four-wide nodes that queries
 * walk. Split and Partition reorder items_ in place so that each node owns one contiguous range,
 * and order_ keeps the final order so leaf positions can be mapped back to input indices. Build
 * rewrites the nodes and the scratch vectors, so it must not overlap a query or another build on
 * the same tree.
 */
#include "engine/physics/BoundingVolumeTree.h"

#include <algorithm>

namespace Engine {
namespace {

// Inverted on purpose: the first Grow replaces both corners with those of the box or point it is
// given.
Bounds EmptyBounds() {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    return {glm::vec3(kInf), glm::vec3(-kInf)};
}

void Grow(Bounds& into, const Bounds& by) {
    into.min = glm::min(into.min, by.min);
    into.max = glm::max(into.max, by.max);
}

void Grow(Bounds& into, const glm::vec3& point) {
    into.min = glm::min(into.min, point);
    into.max = glm::max(into.max, point);
}

// Half the surface is enough because areas are only compared. The clamp gives an inverted empty
// box area 0; a box of 1 by 2 by 3 gives 2 + 6 + 3 = 11.
float HalfArea(const Bounds& b) {
    const glm::vec3 d = glm::max(b.max - b.min, glm::vec3(0.0f));
    return d.x * d.y + d.y * d.z + d.z * d.x;
}

}  // namespace

void BoundingVolumeTree::Build(std::span<const Bounds> bounds) {
    nodes_.clear();
    wide_.clear();
    order_.clear();
    items_.clear();
    if (bounds.empty()) return;
    items_.reserve(bounds.size());
    partitionScratch_.reserve(bounds.size());
    for (std::uint32_t i = 0; i < bounds.size(); ++i) items_.push_back({bounds[i], bounds[i].Centre(), i});
    // Each split leaves both sides non-empty, so n items make at most 2n - 1 nodes.
    nodes_.reserve(2 * bounds.size());
    nodes_.push_back({});
    Split(0, 0, static_cast<std::uint32_t>(items_.size()), 0);
    order_.reserve(items_.size());
    for (const Item& item : items_) order_.push_back(item.index);
    // Each wide node uses up at least one inner binary node: 5 binary nodes include 2 inner ones,
    // and 3 places are reserved.
    wide_.reserve(nodes_.size() / 2 + 1);
    if (nodes_[0].count > 0) {
        // A single leaf still gets a wide root, so traversal always starts at a wide node.
        wide_.push_back({});
        SetLane(wide_[0], 0, nodes_[0]);
        wide_[0].used = 1;
    } else {
        Collapse(0);
    }
}

void BoundingVolumeTree::SetLane(WideNode& node, int lane, const BinaryNode& from) const {
    node.minX[lane] = from.min.x;
    node.minY[lane] = from.min.y;
    node.minZ[lane] = from.min.z;
    node.maxX[lane] = from.max.x;
    node.maxY[lane] = from.max.y;
    node.maxZ[lane] = from.max.z;
    node.count[lane] = from.count;
    // A leaf starting at item 6 is stored as 0x80000006. An inner child gets 0 until Collapse
    // knows its wide index.
    node.child[lane] = from.count > 0 ? (kLeafBit | from.first) : 0;
}

// Gathers up to four descendants of an inner binary node, always opening the inner child with
// the largest surface, and makes them one wide node.
std::uint32_t BoundingVolumeTree::Collapse(std::uint32_t binary) {
    std::uint32_t children[kWidth] = {nodes_[binary].first, nodes_[binary].first + 1};
    int used = 2;
    while (used < kWidth) {
        int widest = -1;
        float widestArea = -1.0f;
        for (int i = 0; i < used; ++i) {
            const BinaryNode& child = nodes_[children[i]];
            if (child.count > 0) continue;
            const float area = HalfArea(Bounds{child.min, child.max});
            if (area > widestArea) {
                widestArea = area;
                widest = i;
            }
        }
        // Only leaves are left, so the node stays with fewer than four children.
        if (widest < 0) break;
        const std::uint32_t opened = nodes_[children[widest]].first;
        // The opened child's lane takes its left child and a new lane takes the right one, so each
        // pass adds one lane.
        children[widest] = opened;
        children[used++] = opened + 1;
    }
    const auto index = static_cast<std::uint32_t>(wide_.size());
    wide_.push_back({});
    wide_[index].used = static_cast<std::uint32_t>(used);
    for (int lane = 0; lane < kWidth; ++lane) {
        // Unused lanes hold a point box at the origin; the lane mask leaves them out.
        if (lane >= used) {
            SetLane(wide_[index], lane, BinaryNode{glm::vec3(0.0f), 0, glm::vec3(0.0f), 0});
            continue;
        }
        SetLane(wide_[index], lane, nodes_[children[lane]]);
    }
    for (int lane = 0; lane < used; ++lane) {
        if (nodes_[children[lane]].count > 0) continue;
        const std::uint32_t below = Collapse(children[lane]);  // may grow wide_
        // Reached by index after the recursion, since a reference taken before it could dangle.
        wide_[index].child[lane] = below;
    }
    return index;
}

// Fills one node over items_[begin, end) and recurses until a range fits in a leaf. The node is
// passed by index because nodes_ grows on the way.
void BoundingVolumeTree::Split(std::uint32_t node, std::uint32_t begin, std::uint32_t end, int depth) {
    Bounds box = EmptyBounds();
    Bounds centres = EmptyBounds();
    for (std::uint32_t i = begin; i < end; ++i) {
        Grow(box, items_[i].bounds);
        // Partition sorts items into bins by centre, so it needs the spread of the centres, not of
        // the boxes.
        Grow(centres, items_[i].centre);
    }
    nodes_[node].min = box.min;
    nodes_[node].max = box.max;
    if (end - begin <= kMaxLeafSize) {
        nodes_[node].first = begin;
        nodes_[node].count = end - begin;
        return;
    }
    const std::uint32_t middle = Partition(begin, end, centres, depth);
    // Both children are added before either is split, which keeps the right one directly after the
    // left; Collapse relies on that.
    const auto left = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({});
    nodes_.push_back({});
    nodes_[node].first = left;
    nodes_[node].count = 0;
    Split(left, begin, middle, depth + 1);
    Split(left + 1, middle, end, depth + 1);
}

// Reorders the range and returns the start of its right part, strictly between begin and end, so
// neither child is empty and the recursion ends.
std::uint32_t BoundingVolumeTree::Partition(std::uint32_t begin, std::uint32_t end, const Bounds& centres, int depth) {
    const glm::vec3 extent = centres.max - centres.min;
    int axis = 0;
    if (extent.y > extent[axis]) axis = 1;
    if (extent.z > extent[axis]) axis = 2;
    const std::uint32_t half = begin + (end - begin) / 2;
    auto byAxis = [axis](const Item& a, const Item& b) {
        // Equal centres are ordered by input index, so the choice of items for each half does not
        // depend on their current order.
        return a.centre[axis] != b.centre[axis] ? a.centre[axis] < b.centre[axis] : a.index < b.index;
    };
    // Bins cannot separate centres that coincide on every axis. Past the depth limit, halving
    // leaves at most 32 further levels for a 32-bit count.
    if (!(extent[axis] > 0.0f) || depth >= kMaxSurfaceAreaDepth) {
        std::nth_element(items_.begin() + begin, items_.begin() + half, items_.begin() + end, byAxis);
        return half;
    }
    struct Bin {
        Bounds bounds = EmptyBounds();
        std::uint32_t count = 0;
    };
    Bin bins[kBinCount];
    const float scale = static_cast<float>(kBinCount) / extent[axis];
    auto binOf = [&](const Item& item) {
        const int bin = static_cast<int>((item.centre[axis] - centres.min[axis]) * scale);
        // With an extent of 6 the scale is 2, so a centre 2.6 past the minimum falls in bin 5. The
        // farthest centre would come out at 12 and is clamped to 11.
        return std::clamp(bin, 0, kBinCount - 1);
    };
    for (std::uint32_t i = begin; i < end; ++i) {
        Bin& bin = bins[binOf(items_[i])];
        Grow(bin.bounds, items_[i].bounds);
        bin.count += 1;
    }
    // Cost of splitting after bin s: area times count on each side.
    float rightCost[kBinCount] = {};
    Bounds right = EmptyBounds();
    std::uint32_t rightCount = 0;
    // Filled from the right, so rightCost[s] covers bin s and all after it; a split after bin s
    // therefore reads rightCost[s + 1].
    for (int s = kBinCount - 1; s > 0; --s) {
        Grow(right, bins[s].bounds);
        rightCount += bins[s].count;
        rightCost[s] = HalfArea(right) * static_cast<float>(rightCount);
    }
    Bounds left = EmptyBounds();
    std::uint32_t leftCount = 0;
    float bestCost = std::numeric_limits<float>::infinity();
    int bestSplit = -1;
    for (int s = 0; s < kBinCount - 1; ++s) {
        Grow(left, bins[s].bounds);
        leftCount += bins[s].count;
        // A split with everything on one side would make no progress.
        if (leftCount == 0 || leftCount == end - begin) continue;
        const float cost = HalfArea(left) * static_cast<float>(leftCount) + rightCost[s + 1];
        if (cost < bestCost) {
            bestCost = cost;
            bestSplit = s;
        }
    }
    // No candidate had a finite cost, as when areas overflow to infinity, so the range is halved
    // by order instead.
    if (bestSplit < 0) {
        std::nth_element(items_.begin() + begin, items_.begin() + half, items_.begin() + end, byAxis);
        return half;
    }
    // A stable partition keeps the build independent of the standard library's partition order;
    // done by hand into kept scratch, as the library's would allocate a buffer per node.
    partitionScratch_.clear();
    auto middle = items_.begin() + begin;
    for (auto at = middle; at != items_.begin() + end; ++at) {
        if (binOf(*at) <= bestSplit) {
            *middle++ = *at;
        } else {
            partitionScratch_.push_back(*at);
        }
    }
    // The right-hand items follow in their old order: bins 5, 1, 7, 0 with a best split of 3
    // become 1, 0, 5, 7.
    std::copy(partitionScratch_.begin(), partitionScratch_.end(), middle);
    return static_cast<std::uint32_t>(middle - items_.begin());
}

}  // namespace Engine
