#pragma once
// A serialisable reference to one object-template asset by its GUID key. It loads, releases,
// instantiates and releases copies through the asset system, and keeps its current load;
// subclasses may override every one of those (a counted reference shares one load among users).
// As a component field it reads and writes as its GUID text.
//
//     Engine::AssetReference ref("5f0c...e1");
//     auto load = ref.LoadAssetAsync();              // the template
//     auto copy = ref.InstantiateAsync(parent);
//     ref.ReleaseInstance(*copy.Result());
//     ref.ReleaseAsset();
#include <memory>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json_fwd.hpp>

#include "engine/assets/AssetOperation.h"
#include "engine/assets/AssetType.h"
#include "engine/assets/Assets.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Ref.h"

namespace Engine {

class AssetReference {
public:
    static constexpr const char* kAlreadyLoadedError = "The asset reference is already loaded; release it first";

    AssetReference() = default;
    explicit AssetReference(std::string guid) : guid_(std::move(guid)) {}
    virtual ~AssetReference() = default;
    AssetReference(const AssetReference&) = default;
    AssetReference& operator=(const AssetReference&) = default;

    const std::string& AssetGUID() const { return guid_; }
    bool RuntimeKeyIsValid() const { return !guid_.empty(); }
    /// The current load; invalid when none.
    const AssetOperation& OperationHandle() const { return operation_; }

    /// Loads the template and remembers the load; loading again before ReleaseAsset is an
    /// InvalidOperation.
    virtual AssetOperationT<std::shared_ptr<ObjectTemplate>> LoadAssetAsync();
    /// The same load for the C++ type of a given asset type (LoadAssetAsync<T> calls it).
    virtual AssetOperation LoadAssetAsync(AssetType type);
    template <typename T>
    AssetOperationT<std::shared_ptr<T>> LoadAssetAsync() {
        return AssetOperationT<std::shared_ptr<T>>(LoadAssetAsync(AssetTypesOf<T>::kTypes[0]));
    }
    /// Releases the current load; nothing when there is none.
    virtual void ReleaseAsset();

    virtual AssetOperationT<Ref<SceneObject>> InstantiateAsync(Transform* parent = nullptr,
                                                              bool instantiateInWorldSpace = false);
    virtual AssetOperationT<Ref<SceneObject>> InstantiateAsync(const glm::vec3& position, const glm::quat& rotation,
                                                              Transform* parent = nullptr);
    virtual bool ReleaseInstance(SceneObject& instance);

protected:
    /// Subclasses that count loads keep the operation here.
    AssetOperation operation_;

private:
    std::string guid_;
};

void to_json(nlohmann::json& json, const AssetReference& reference);
void from_json(const nlohmann::json& json, AssetReference& reference);

}  // namespace Engine
