#pragma once
// The contract that game code implements on each thing a bullet may home in on. The hash names
// one incarnation of the target (a pooled enemy gets a new one each time it is reused), so a
// bullet never follows a target that died and came back as something else.
//
//     class Enemy : public Engine::Component, public BulletJob::IJobBulletTarget {
//         Engine::Ref<Engine::Transform> GetFollowTransform() override { return &GetTransform(); }
//         std::int32_t GetTargetHashCode() override { return spawnSerial; }
//         bool IsTargetValid(std::int32_t hash) override { return alive && hash == spawnSerial; }
//     };
#include <cstdint>
#include <memory>

#include "engine/core/Ref.h"
#include "engine/core/Transform.h"

namespace BulletJob {

class IJobBulletTarget {
public:
    virtual ~IJobBulletTarget() { *alive_ = false; }

    virtual Engine::Ref<Engine::Transform> GetFollowTransform() = 0;
    virtual std::int32_t GetTargetHashCode() = 0;
    virtual bool IsTargetValid(std::int32_t _targetHashCode) = 0;

    /// False once the target object is destroyed.
    const std::shared_ptr<bool>& TargetLife() const { return alive_; }

protected:
    IJobBulletTarget() : alive_(std::make_shared<bool>(true)) {}
    IJobBulletTarget(const IJobBulletTarget&) : IJobBulletTarget() {}
    IJobBulletTarget& operator=(const IJobBulletTarget&) { return *this; }

private:
    std::shared_ptr<bool> alive_;
};

}  // namespace BulletJob
