#pragma once
// The component every pooled instance carries, naming the pool that made it, so that an
// instance can be handed back without knowing where it came from. The pool is held weakly: once
// the pool is gone the link reads as none. Core module only.
//
//     auto* link = instance.GetComponent<VeltoAsyncSceneObjectPoolLink>();
//     if (auto pool = link ? link->belongToPool.lock() : nullptr) pool->ReturnObject(&instance);
#include <memory>

#include "engine/core/Component.h"

namespace GameCode::Core {

class VeltoAsyncSceneObjectPool;

class VeltoAsyncSceneObjectPoolLink final : public Engine::Component {
public:
    std::weak_ptr<VeltoAsyncSceneObjectPool> belongToPool;
};

}  // namespace GameCode::Core
