/*
 * Binds a target to the hash it reported at construction, and tests its life flags before calling
 * it. A living target can still be invalid, when it no longer accepts that hash.
 */
#include "src/packages/bullet_jobs/TargetTrack.h"

namespace BulletJob {

TargetTrack::TargetTrack(IJobBulletTarget* target) {
    if (target == nullptr) return;
    targetHash = target->GetTargetHashCode();
    target_ = target;
    alive_ = target->TargetLife();
    if (const auto* object = dynamic_cast<const Engine::Object*>(target)) objectLife_ = object->Life();
}

IJobBulletTarget* TargetTrack::targetReference() const {
    // The pointer is tested first because a default track has a null alive_ too.
    if (target_ == nullptr || !*alive_) return nullptr;
    // An engine object can be marked dead before its destructor clears alive_.
    if (objectLife_ && !objectLife_->alive.load(std::memory_order_acquire)) return nullptr;
    return target_;
}

bool TargetTrack::IsValid() const {
    IJobBulletTarget* target = targetReference();
    return target != nullptr && target->IsTargetValid(targetHash);
}

bool TargetTrack::GetTransform(Engine::Ref<Engine::Transform>& transform) const {
    IJobBulletTarget* target = targetReference();
    if (target == nullptr) {
        transform = nullptr;
        return false;
    }
    transform = target->GetFollowTransform();
    return static_cast<bool>(transform);
}

}  // namespace BulletJob
