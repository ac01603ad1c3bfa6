#pragma once
// A vector borrowed for one scope from a free list, for the main thread's scene walks that must
// not allocate on every call (re-parenting, activity changes). Nested borrowers get vectors of
// their own, so a callback that re-enters the same walk is safe. Once the list has warmed up,
// borrowing and filling up to an earlier size allocate nothing. Main thread only, like every
// change to the scene.
//
//     Engine::ScratchVector<Engine::Transform*> stack;
//     stack->push_back(&root);
//     while (!stack->empty()) { ... }
#include <utility>
#include <vector>

namespace Engine {

template <typename T>
class ScratchVector {
public:
    ScratchVector() : items_(Take()) {}
    ~ScratchVector() {
        items_.clear();
        Free().push_back(std::move(items_));
    }
    ScratchVector(const ScratchVector&) = delete;
    ScratchVector& operator=(const ScratchVector&) = delete;

    std::vector<T>& operator*() { return items_; }
    std::vector<T>* operator->() { return &items_; }

private:
    static std::vector<std::vector<T>>& Free() {
        // Never destroyed: objects may still be re-parented while static destructors run.
        static auto* free = new std::vector<std::vector<T>>();
        return *free;
    }
    static std::vector<T> Take() {
        std::vector<std::vector<T>>& free = Free();
        if (free.empty()) return {};
        std::vector<T> items = std::move(free.back());
        free.pop_back();
        return items;
    }

    std::vector<T> items_;
};

}  // namespace Engine
