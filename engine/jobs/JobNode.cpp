/*
 * Recycles job nodes through one mutex-guarded free list that grows by whole blocks. AcquireNode
 * resets a node and gives the caller one reference; the Release that drops the last reference puts
 * it back.
 */
#include "engine/jobs/JobNode.h"

#include <memory>

namespace Engine::JobDetail {
namespace {

constexpr std::size_t kNodesPerBlock = 64;

struct NodePool {
    std::mutex mutex;
    JobNode* free = nullptr;
    std::vector<std::unique_ptr<JobNode[]>> blocks;  // nodes live as long as the process
};

NodePool& Pool() {
    static NodePool* pool = new NodePool();  // never destroyed: workers may release nodes at exit
    return *pool;
}

}  // namespace

JobNode* AcquireNode() {
    NodePool& pool = Pool();
    JobNode* node = nullptr;
    {
        std::lock_guard guard(pool.mutex);
        if (pool.free == nullptr) {
            pool.blocks.push_back(std::make_unique<JobNode[]>(kNodesPerBlock));
            JobNode* block = pool.blocks.back().get();
            // Pushing at the head means the last node of the block is handed out first.
            for (std::size_t i = 0; i < kNodesPerBlock; ++i) {
                block[i].nextFree = pool.free;
                pool.free = &block[i];
            }
        }
        node = pool.free;
        pool.free = node->nextFree;
    }
    // The node is off the list and has no other owner, so these resets need no lock. The successor
    // list is left alone to keep its capacity.
    node->nextFree = nullptr;
    node->refs.store(1, std::memory_order_relaxed);
    node->pending.store(0, std::memory_order_relaxed);
    node->completed.store(0, std::memory_order_relaxed);
    node->finished = false;
    node->error = nullptr;
    node->runsAfterFailure = false;
    node->run = nullptr;
    node->count = 0;
    node->batch = 0;
    return node;
}

void AddRef(JobNode* node) noexcept { node->refs.fetch_add(1, std::memory_order_relaxed); }

void Release(JobNode* node) noexcept {
    if (node->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Dropped here so that an idle pooled node does not keep an exception alive, and before the
    // pool lock is taken.
    node->error = nullptr;
    NodePool& pool = Pool();
    std::lock_guard guard(pool.mutex);
    node->nextFree = pool.free;
    pool.free = node;
}

}  // namespace Engine::JobDetail
