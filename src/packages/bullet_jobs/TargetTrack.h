#pragma once
// A bullet target together with the hash it reported when the track was made: the key of the
// followed targets and the target of a particle batch. The target is held weakly; a destroyed
// target makes the track invalid and is never called.
//
//     TargetTrack track(enemy);                       // asks enemy.GetTargetHashCode() once
//     Engine::Ref<Engine::Transform> follow;
//     if (track.IsValid() && track.GetTransform(follow)) Aim(follow->Position());
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/Object.h"
#include "src/packages/bullet_jobs/IJobBulletTarget.h"

namespace BulletJob {

class TargetTrack {
public:
    TargetTrack() = default;
    explicit TargetTrack(IJobBulletTarget* target);

    /// The target, or null without one or once it is destroyed.
    IJobBulletTarget* targetReference() const;
    std::int32_t targetHash = 0;

    std::int32_t GetHashCode() const { return targetHash; }
    bool IsValid() const;
    /// False (and an empty transform) without a target, else the target's follow transform and
    /// whether it is alive.
    bool GetTransform(Engine::Ref<Engine::Transform>& transform) const;

    /// Same target object and same hash.
    bool operator==(const TargetTrack& other) const {
        return target_ == other.target_ && alive_ == other.alive_ && targetHash == other.targetHash;
    }

private:
    IJobBulletTarget* target_ = nullptr;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<Engine::ObjectLife> objectLife_;  ///< when the target is an engine object
};

}  // namespace BulletJob

template <>
struct std::hash<BulletJob::TargetTrack> {
    std::size_t operator()(const BulletJob::TargetTrack& track) const noexcept {
        return std::hash<std::int32_t>()(track.GetHashCode());
    }
};
