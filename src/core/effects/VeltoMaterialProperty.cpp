#include "src/core/effects/VeltoMaterialProperty.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/assets/InstantiationContext.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"

namespace GameCode::Core {
namespace {

Engine::Ref<Engine::Renderer> RendererInCopy(const nlohmann::json& path) {
    if (path.is_null()) return {};
    const Engine::InstantiationContext* context = Engine::InstantiationContext::Current();
    if (context == nullptr) throw std::invalid_argument("object paths are read only while a copy is built");
    if (!path.is_string()) throw std::invalid_argument("a renderer is named by its object's path in the copy");
    const std::string name = path.get<std::string>();
    Engine::SceneObject* object = context->FindObject(name);
    Engine::Renderer* renderer = object == nullptr ? nullptr : object->GetComponent<Engine::Renderer>();
    if (renderer == nullptr) throw std::invalid_argument("no renderer at \"" + name + "\"");
    return renderer;
}

const bool kRegistered = [] {
    Engine::ComponentRegistry::Register<VeltoMaterialProperty>("VeltoMaterialProperty")
        .Field("meshRenderers", [](VeltoMaterialProperty& c, const nlohmann::json& value) {
            if (!value.is_array()) throw std::invalid_argument("\"meshRenderers\" is an array of object paths");
            c.meshRenderers.clear();
            for (const nlohmann::json& path : value) c.meshRenderers.push_back(RendererInCopy(path));
        });
    return true;
}();

}  // namespace

void VeltoMaterialProperty::CreateMaterialsIfNecessary() {
    if (cachedMaterials) return;
    std::vector<std::shared_ptr<Engine::Material>> materials;
    materials.reserve(meshRenderers.size());
    for (const Engine::Ref<Engine::Renderer>& renderer : meshRenderers) {
        Engine::Renderer* live = renderer.Get();
        materials.push_back(live == nullptr ? nullptr : live->GetMaterial());
    }
    cachedMaterials = std::move(materials);
}

template <typename Apply>
void VeltoMaterialProperty::SetOnTree(const Apply& apply) {
    if (forwarding_) return;
    CreateMaterialsIfNecessary();
    for (const std::shared_ptr<Engine::Material>& material : *cachedMaterials) {
        // A copy someone else destroyed is skipped rather than failing the whole tree.
        if (material != nullptr && material->IsAlive()) apply(*material);
    }
    if (!subAnimators) return;
    forwarding_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{forwarding_};
    // By index: a member may leave the list while a value passes through it.
    for (std::size_t i = 0; i < subAnimators->size(); ++i) {
        if (VeltoMaterialProperty* member = (*subAnimators)[i].Get()) member->SetOnTree(apply);
    }
}

void VeltoMaterialProperty::SetValue(std::string_view propertyName, float value) {
    SetOnTree([&](Engine::Material& m) { m.SetFloat(propertyName, value); });
}
void VeltoMaterialProperty::SetValue(int propertyId, float value) {
    SetOnTree([&](Engine::Material& m) { m.SetFloat(propertyId, value); });
}
void VeltoMaterialProperty::SetValue(std::string_view propertyName, const glm::vec4& value) {
    SetOnTree([&](Engine::Material& m) { m.SetVector(propertyName, value); });
}
void VeltoMaterialProperty::SetValue(int propertyId, const glm::vec4& value) {
    SetOnTree([&](Engine::Material& m) { m.SetVector(propertyId, value); });
}
void VeltoMaterialProperty::SetValue(std::string_view propertyName, const Engine::Color& value) {
    SetOnTree([&](Engine::Material& m) { m.SetColor(propertyName, value); });
}
void VeltoMaterialProperty::SetValue(int propertyId, const Engine::Color& value) {
    SetOnTree([&](Engine::Material& m) { m.SetColor(propertyId, value); });
}

// The engine tells the whole moved subtree, so the leave waits until it is known whether this
// object's own parent changed or only an object above it moved.
void VeltoMaterialProperty::OnBeforeTransformParentChanged() {
    parentBeforeMove_ = GetTransform().Parent();
    moveNoticed_ = true;
}

void VeltoMaterialProperty::OnTransformParentChanged() {
    const bool ownParentKept = moveNoticed_ && parentBeforeMove_ == Engine::Ref<Engine::Transform>(GetTransform().Parent());
    moveNoticed_ = false;
    parentBeforeMove_.Reset();
    // Moved along below its root (a root keeps its members when it joins another tree).
    if (ownParentKept && RootIsAbove()) return;
    LeaveTree();
    JoinTree();
}

bool VeltoMaterialProperty::RootIsAbove() const {
    const VeltoMaterialProperty* root = isChild ? currentRoot.Get() : nullptr;
    return root != nullptr && &root->Owner() != &Owner() && GetTransform().IsChildOf(root->GetTransform());
}

void VeltoMaterialProperty::JoinTree() {
    Engine::Transform* parent = GetTransform().Parent();
    if (parent == nullptr) return;
    VeltoMaterialProperty* found = parent->Owner().GetComponentInParent<VeltoMaterialProperty>(true);
    if (found == nullptr) return;
    VeltoMaterialProperty* root = found->isChild ? found->currentRoot.Get() : found;
    // Never its own root (nor its object's), whatever order a moved subtree's callbacks come in.
    if (root == nullptr || root == this || &root->Owner() == &Owner()) return;
    if (isChild) LeaveTree();
    if (!root->subAnimators) root->subAnimators.emplace();
    root->subAnimators->emplace_back(this);
    currentRoot = root;
    isChild = true;
}

void VeltoMaterialProperty::LeaveTree() {
    if (!isChild) return;
    if (VeltoMaterialProperty* root = currentRoot.Get(); root != nullptr && root->subAnimators) {
        auto& members = *root->subAnimators;
        auto at = std::find(members.begin(), members.end(), Engine::Ref<VeltoMaterialProperty>(this));
        if (at != members.end()) members.erase(at);
    }
    currentRoot.Reset();
    isChild = false;
}

void VeltoMaterialProperty::OnDestroy() {
    // Neither a dangling member in the root's list nor a dangling root in a member is left.
    LeaveTree();
    if (subAnimators) {
        for (const Engine::Ref<VeltoMaterialProperty>& ref : *subAnimators) {
            VeltoMaterialProperty* member = ref.Get();
            if (member == nullptr || member->currentRoot.Get() != this) continue;
            member->currentRoot.Reset();
            member->isChild = false;
        }
        subAnimators.reset();
    }
    if (cachedMaterials) {
        for (const std::shared_ptr<Engine::Material>& material : *cachedMaterials) {
            if (material != nullptr) material->Destroy();
        }
        cachedMaterials.reset();
    }
}

}  // namespace GameCode::Core
