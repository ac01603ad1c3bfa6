#pragma once
// A reference to one object-template asset that several users load and release independently:
// the first load really loads it, later loads share that load, and the release that balances
// the first load really releases it. Only loading and releasing are offered; instantiation
// through the reference throws Engine::NotImplemented.
//
//     VeltoCountedAssetReferenceSceneObject ref("5f0c...e1");
//     auto load = ref.LoadAssetAsync();      // RefCount 1: the asset loads
//     auto again = ref.LoadAssetAsync();     // RefCount 2: the same operation
//     ref.ReleaseAsset();                    // RefCount 1: still loaded
//     ref.ReleaseAsset();                    // RefCount 0: released
//
// It is move-only: a moved-from reference holds no load and counts 0.
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/assets/AssetReference.h"

namespace GameCode::Core {

class VeltoCountedAssetReferenceSceneObject final : public Engine::AssetReference {
public:
    static constexpr const char* kOnlyLoadAndReleaseError = "VeltoCountedAssetReferenceSceneObject 仅能用于Load和Release";
    static constexpr const char* kOnlySceneObjectError = "VeltoCountedAssetReferenceSceneObject 仅能用于加载SceneObject";

    VeltoCountedAssetReferenceSceneObject() = default;
    explicit VeltoCountedAssetReferenceSceneObject(std::string guid) : AssetReference(std::move(guid)) {}
    /// Move-only: two copies of one count would each balance the same loads.
    VeltoCountedAssetReferenceSceneObject(const VeltoCountedAssetReferenceSceneObject&) = delete;
    VeltoCountedAssetReferenceSceneObject& operator=(const VeltoCountedAssetReferenceSceneObject&) = delete;
    /// Takes over the count and the load; the source is left unloaded at 0.
    VeltoCountedAssetReferenceSceneObject(VeltoCountedAssetReferenceSceneObject&& other);
    /// The same; a load held here before is released, since nobody could balance it any more.
    VeltoCountedAssetReferenceSceneObject& operator=(VeltoCountedAssetReferenceSceneObject&& other);

    /// Loads not yet balanced by a release; never negative.
    std::int32_t RefCount() const { return refCount_; }

    Engine::AssetOperationT<std::shared_ptr<Engine::ObjectTemplate>> LoadAssetAsync() override;
    /// Only the object-template type; any other throws Engine::NotImplemented (kOnlySceneObjectError).
    Engine::AssetOperation LoadAssetAsync(Engine::AssetType type) override;
    using AssetReference::LoadAssetAsync;
    /// A release with nothing loaded does nothing.
    void ReleaseAsset() override;

    Engine::AssetOperationT<Engine::Ref<Engine::SceneObject>> InstantiateAsync(
        Engine::Transform* parent = nullptr, bool instantiateInWorldSpace = false) override;
    Engine::AssetOperationT<Engine::Ref<Engine::SceneObject>> InstantiateAsync(const glm::vec3& position,
                                                                              const glm::quat& rotation,
                                                                              Engine::Transform* parent = nullptr) override;
    bool ReleaseInstance(Engine::SceneObject& instance) override;

private:
    Engine::AssetOperation CountedLoad();

    std::int32_t refCount_ = 0;
};

void to_json(nlohmann::json& json, const VeltoCountedAssetReferenceSceneObject& reference);
void from_json(const nlohmann::json& json, VeltoCountedAssetReferenceSceneObject& reference);

}  // namespace GameCode::Core
