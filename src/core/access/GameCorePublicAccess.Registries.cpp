// The collectable-item and playing-ride registries of the access point.
#include <algorithm>

#include "engine/core/Errors.h"
#include "src/core/access/GameCorePublicAccess.h"

namespace GameCode::Core {

std::vector<std::pair<Engine::Ref<Engine::SceneObject>, std::shared_ptr<GameCorePublicAccess::ItemList>>>
    GameCorePublicAccess::_collectableItemCollides;
Engine::Event<Engine::Ref<Engine::SceneObject>, int> GameCorePublicAccess::_onCollectableItemCollide;
Engine::Event<int> GameCorePublicAccess::_onPlayingRideCount;
std::vector<Engine::Ref<Engine::SceneObject>> GameCorePublicAccess::_playingRideList;
int GameCorePublicAccess::collectableWalks_ = 0;

namespace {

// Marks a walk of the collectable map for as long as it lives, also when a listener throws.
class WalkScope {
public:
    explicit WalkScope(int& walks) : walks_(walks) { ++walks_; }
    ~WalkScope() { --walks_; }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

private:
    int& walks_;
};

bool IsMissing(const Engine::Ref<Engine::SceneObject>& object) { return object.Get() == nullptr; }

}  // namespace

void GameCorePublicAccess::RegisterItemCollide(const ItemCollideCallback& callback) {
    if (callback == nullptr || !*callback) return;
    _onCollectableItemCollide.Add([callback](Engine::Ref<Engine::SceneObject> collider, int count) { (*callback)(collider, count); },
                                  callback.get());
    WalkScope walk(collectableWalks_);
    for (std::size_t i = 0; i < _collectableItemCollides.size(); ++i) {
        const auto& [collider, triggers] = _collectableItemCollides[i];
        (*callback)(collider, static_cast<int>(triggers->size()));
    }
}

void GameCorePublicAccess::UnregisterItemCollide(const ItemCollideCallback& callback) {
    if (callback == nullptr || !*callback) return;
    _onCollectableItemCollide.Remove(callback.get());
}

void GameCorePublicAccess::AddCollectableItemCollide(const Engine::Ref<Engine::SceneObject>& collider,
                                                     const Engine::Ref<Engine::SceneObject>& trigger) {
    if (IsMissing(collider)) return;
    if (collectableWalks_ > 0) throw Engine::InvalidOperation(kRegistryWalkError);
    auto entry = std::find_if(_collectableItemCollides.begin(), _collectableItemCollides.end(),
                              [&](const auto& e) { return e.first == collider; });
    if (entry == _collectableItemCollides.end()) {
        _collectableItemCollides.emplace_back(collider, std::make_shared<ItemList>());
        entry = std::prev(_collectableItemCollides.end());
    }
    ItemList& triggers = *entry->second;
    if (std::find(triggers.begin(), triggers.end(), trigger) == triggers.end()) triggers.push_back(trigger);
    const int count = static_cast<int>(triggers.size());
    if (!_onCollectableItemCollide.Empty()) _onCollectableItemCollide.Invoke(collider, count);
}

void GameCorePublicAccess::RemoveCollectableItemCollide(const Engine::Ref<Engine::SceneObject>& collider,
                                                        const Engine::Ref<Engine::SceneObject>& trigger) {
    if (IsMissing(collider)) return;
    if (collectableWalks_ > 0) throw Engine::InvalidOperation(kRegistryWalkError);
    int count = 0;
    auto entry = std::find_if(_collectableItemCollides.begin(), _collectableItemCollides.end(),
                              [&](const auto& e) { return e.first == collider; });
    if (entry != _collectableItemCollides.end()) {
        ItemList& triggers = *entry->second;
        if (auto at = std::find(triggers.begin(), triggers.end(), trigger); at != triggers.end()) triggers.erase(at);
        count = static_cast<int>(triggers.size());
        if (triggers.empty()) _collectableItemCollides.erase(entry);
    }
    if (!_onCollectableItemCollide.Empty()) _onCollectableItemCollide.Invoke(collider, count);
}

void GameCorePublicAccess::CleanupCollectableItemCollide() {
    if (collectableWalks_ > 0) throw Engine::InvalidOperation(kRegistryWalkError);
    {
        WalkScope walk(collectableWalks_);
        for (std::size_t i = 0; i < _collectableItemCollides.size(); ++i) {
            const Engine::Ref<Engine::SceneObject>& collider = _collectableItemCollides[i].first;
            if (!IsMissing(collider) && !_onCollectableItemCollide.Empty()) _onCollectableItemCollide.Invoke(collider, 0);
        }
    }
    _collectableItemCollides.clear();
}

bool GameCorePublicAccess::TryGetCollectableItems(const Engine::Ref<Engine::SceneObject>& collider,
                                                  std::shared_ptr<const ItemList>& triggers) {
    auto entry = std::find_if(_collectableItemCollides.begin(), _collectableItemCollides.end(),
                              [&](const auto& e) { return e.first == collider; });
    triggers = entry == _collectableItemCollides.end() ? nullptr : entry->second;
    return triggers != nullptr;
}

void GameCorePublicAccess::RegisterPlayingRideCount(const RideCountCallback& callback) {
    if (callback == nullptr || !*callback) return;
    _onPlayingRideCount.Add([callback](int count) { (*callback)(count); }, callback.get());
    (*callback)(static_cast<int>(_playingRideList.size()));
}

void GameCorePublicAccess::UnregisterPlayingRideCount(const RideCountCallback& callback) {
    if (callback == nullptr || !*callback) return;
    _onPlayingRideCount.Remove(callback.get());
}

void GameCorePublicAccess::AddPlayingRideObject(const Engine::Ref<Engine::SceneObject>& rideObject) {
    if (!IsMissing(rideObject) &&
        std::find(_playingRideList.begin(), _playingRideList.end(), rideObject) == _playingRideList.end()) {
        _playingRideList.push_back(rideObject);
    }
    if (!_onPlayingRideCount.Empty()) _onPlayingRideCount.Invoke(static_cast<int>(_playingRideList.size()));
}

void GameCorePublicAccess::RemovePlayingRideObject(const Engine::Ref<Engine::SceneObject>& rideObject) {
    if (!IsMissing(rideObject)) {
        if (auto at = std::find(_playingRideList.begin(), _playingRideList.end(), rideObject);
            at != _playingRideList.end()) {
            _playingRideList.erase(at);
        }
    }
    if (!_onPlayingRideCount.Empty()) _onPlayingRideCount.Invoke(static_cast<int>(_playingRideList.size()));
}

bool GameCorePublicAccess::TryGetPlayingRideObject(Engine::Ref<Engine::SceneObject>& rideObject) {
    auto at = std::find_if(_playingRideList.begin(), _playingRideList.end(),
                           [](const Engine::Ref<Engine::SceneObject>& ride) { return !IsMissing(ride); });
    rideObject = at == _playingRideList.end() ? Engine::Ref<Engine::SceneObject>() : *at;
    return at != _playingRideList.end();
}

void GameCorePublicAccess::ResetRegistries() {
    _collectableItemCollides.clear();
    _onCollectableItemCollide.Clear();
    _onPlayingRideCount.Clear();
    _playingRideList.clear();
    collectableWalks_ = 0;
}

}  // namespace GameCode::Core
