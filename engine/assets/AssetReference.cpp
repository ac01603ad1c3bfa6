/*
 * Ties a GUID to at most one current load, kept in operation_ as an untyped handle. Loading fills
 * it, and ReleaseAsset must empty it before the next load. Instances go straight to the asset
 * system and are never recorded here.
 */
#include "engine/assets/AssetReference.h"

#include <nlohmann/json.hpp>

namespace Engine {

AssetOperationT<std::shared_ptr<ObjectTemplate>> AssetReference::LoadAssetAsync() {
    // Goes through the virtual overload, so a subclass overriding that one also changes this call.
    return AssetOperationT<std::shared_ptr<ObjectTemplate>>(LoadAssetAsync(AssetType::Template));
}

AssetOperation AssetReference::LoadAssetAsync(AssetType type) {
    // A load already released through another copy of the handle is invalid, so it does not block
    // a new one.
    if (operation_.IsValid()) throw InvalidOperation(kAlreadyLoadedError);
    switch (type) {
        case AssetType::Template: operation_ = Assets::LoadAssetAsync<ObjectTemplate>(guid_); break;
        case AssetType::Scene: operation_ = Assets::LoadAssetAsync<SceneAsset>(guid_); break;
        // Text and Bytes share one C++ type, TextAsset.
        case AssetType::Text:
        case AssetType::Bytes: operation_ = Assets::LoadAssetAsync<TextAsset>(guid_); break;
        case AssetType::AudioClip: operation_ = Assets::LoadAssetAsync<AudioClip>(guid_); break;
        case AssetType::Texture: operation_ = Assets::LoadAssetAsync<Texture>(guid_); break;
    }
    return operation_;
}

void AssetReference::ReleaseAsset() {
    if (!operation_.IsValid()) return;
    Assets::Release(operation_);
    // Drops this reference's share of the state; a second call then returns early.
    operation_ = AssetOperation();
}

AssetOperationT<Ref<SceneObject>> AssetReference::InstantiateAsync(Transform* parent, bool instantiateInWorldSpace) {
    return Assets::InstantiateAsync(guid_, parent, instantiateInWorldSpace);
}

AssetOperationT<Ref<SceneObject>> AssetReference::InstantiateAsync(const glm::vec3& position, const glm::quat& rotation,
                                                                  Transform* parent) {
    return Assets::InstantiateAsync(guid_, parent, position, rotation);
}

bool AssetReference::ReleaseInstance(SceneObject& instance) { return Assets::ReleaseInstance(instance); }

void to_json(nlohmann::json& json, const AssetReference& reference) { json = reference.AssetGUID(); }

void from_json(const nlohmann::json& json, AssetReference& reference) {
    // Null becomes an empty GUID, for which RuntimeKeyIsValid is false; other non-string values
    // make get throw.
    reference = AssetReference(json.is_null() ? std::string() : json.get<std::string>());
}

}  // namespace Engine
