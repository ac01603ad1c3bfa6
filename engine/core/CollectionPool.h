#pragma once
// A pool of reusable collections (dictionaries, hash sets): Get gives an empty one, Release clears
// it and keeps it for the next Get. Safe to use from any thread.
//
//     auto* seen = Engine::CollectionPool<std::unordered_set<int>>::Get();
//     ...
//     Engine::CollectionPool<std::unordered_set<int>>::Release(seen);
#include <memory>
#include <mutex>
#include <vector>

namespace Engine {

template <typename Collection>
class CollectionPool {
public:
    static Collection* Get() {
        Shared& shared = Instance();
        {
            std::lock_guard lock(shared.mutex);
            if (!shared.free.empty()) {
                Collection* collection = shared.free.back().release();
                shared.free.pop_back();
                return collection;
            }
        }
        return new Collection();
    }

    /// Clears the collection and takes it back; null is ignored.
    static void Release(Collection* collection) {
        if (collection == nullptr) return;
        collection->clear();
        Shared& shared = Instance();
        std::lock_guard lock(shared.mutex);
        shared.free.emplace_back(collection);
    }

    /// Collections waiting in the pool.
    static std::size_t CountInactive() {
        Shared& shared = Instance();
        std::lock_guard lock(shared.mutex);
        return shared.free.size();
    }

private:
    struct Shared {
        std::mutex mutex;
        std::vector<std::unique_ptr<Collection>> free;
    };
    static Shared& Instance() {
        static Shared shared;
        return shared;
    }
};

}  // namespace Engine
