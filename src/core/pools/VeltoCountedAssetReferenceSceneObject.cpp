/*
 * Counts loads on top of the engine's asset reference, so that the asset is really loaded when the
 * count leaves 0 and really released when it returns there. Both load overloads end in
 * CountedLoad, and ReleaseAsset undoes one such load. Count and operation travel together on a
 * move, while JSON carries the GUID alone.
 */
#include "src/core/pools/VeltoCountedAssetReferenceSceneObject.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/Errors.h"

namespace GameCode::Core {

VeltoCountedAssetReferenceSceneObject::VeltoCountedAssetReferenceSceneObject(VeltoCountedAssetReferenceSceneObject&& other)
    : AssetReference(other), refCount_(std::exchange(other.refCount_, 0)) {
    // The base part is copied, not moved, so the source still holds the operation; clearing it
    // matches its count of 0.
    other.operation_ = Engine::AssetOperation();
}

VeltoCountedAssetReferenceSceneObject& VeltoCountedAssetReferenceSceneObject::operator=(
    VeltoCountedAssetReferenceSceneObject&& other) {
    if (this == &other) return *this;
    // One real release is enough whatever the count, since three counted loads share a single real
    // one. It must come before the base assignment replaces the GUID and operation.
    if (refCount_ != 0) AssetReference::ReleaseAsset();
    AssetReference::operator=(other);
    refCount_ = std::exchange(other.refCount_, 0);
    other.operation_ = Engine::AssetOperation();
    return *this;
}

Engine::AssetOperation VeltoCountedAssetReferenceSceneObject::CountedLoad() {
    if (refCount_ != 0) {
        ++refCount_;
        return operation_;
    }
    // The base's typed load, called directly: its untyped form would come back through the
    // override and count twice.
    Engine::AssetOperation load = AssetReference::LoadAssetAsync(Engine::AssetType::Template);
    // Set only after the base call has returned, so a throw there leaves 0 and the next call loads
    // afresh.
    refCount_ = 1;
    return load;
}

Engine::AssetOperationT<std::shared_ptr<Engine::ObjectTemplate>> VeltoCountedAssetReferenceSceneObject::LoadAssetAsync() {
    return Engine::AssetOperationT<std::shared_ptr<Engine::ObjectTemplate>>(CountedLoad());
}

Engine::AssetOperation VeltoCountedAssetReferenceSceneObject::LoadAssetAsync(Engine::AssetType type) {
    if (type != Engine::AssetType::Template) throw Engine::NotImplemented(kOnlySceneObjectError);
    return CountedLoad();
}

void VeltoCountedAssetReferenceSceneObject::ReleaseAsset() {
    if (refCount_ == 0) return;  // nothing to balance
    if (--refCount_ == 0) AssetReference::ReleaseAsset();
}

Engine::AssetOperationT<Engine::Ref<Engine::SceneObject>> VeltoCountedAssetReferenceSceneObject::InstantiateAsync(
    Engine::Transform* /*parent*/, bool /*instantiateInWorldSpace*/) {
    throw Engine::NotImplemented(kOnlyLoadAndReleaseError);
}

Engine::AssetOperationT<Engine::Ref<Engine::SceneObject>> VeltoCountedAssetReferenceSceneObject::InstantiateAsync(
    const glm::vec3& /*position*/, const glm::quat& /*rotation*/, Engine::Transform* /*parent*/) {
    throw Engine::NotImplemented(kOnlyLoadAndReleaseError);
}

bool VeltoCountedAssetReferenceSceneObject::ReleaseInstance(Engine::SceneObject& /*instance*/) {
    throw Engine::NotImplemented(kOnlyLoadAndReleaseError);
}

void to_json(nlohmann::json& json, const VeltoCountedAssetReferenceSceneObject& reference) {
    json = reference.AssetGUID();
}

void from_json(const nlohmann::json& json, VeltoCountedAssetReferenceSceneObject& reference) {
    // A null becomes an empty GUID. The move assignment releases a load the target still held, and
    // the count restarts at 0.
    reference = VeltoCountedAssetReferenceSceneObject(json.is_null() ? std::string() : json.get<std::string>());
}

}  // namespace GameCode::Core
