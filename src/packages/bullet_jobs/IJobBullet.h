#pragma once
// The contract that game code implements on each bullet it hands to the bullet system. The game
// code owns the bullet; the system holds it through a JobBulletRef, which tests dead once the
// bullet is destroyed, so a destroyed bullet is dropped and never called.
//
//     class Arrow : public Engine::Component, public BulletJob::IJobBullet { ... };
//     BulletJobSystemExtension::RegisterBulletIntoSystem(arrow);
//     BulletJobSystemExtension::SetBulletFollow(arrow, enemyTransform);
#include <cstdint>
#include <memory>

#include "engine/core/Object.h"
#include "engine/core/Ref.h"
#include "engine/core/Transform.h"
#include "src/packages/bullet_jobs/ProceduralPathXY.h"

namespace BulletJob {

class BulletJobSystem;

/// Shared between a bullet and every handle to it; outlives the bullet. The system mirrors
/// where it keeps the bullet here, so that it can drop a destroyed bullet without calling it.
struct JobBulletLife {
    bool alive = true;
    BulletJobSystem* owner = nullptr;  ///< the system whose arrays hold the bullet, or null
    bool fading = false;               ///< which of the owner's two sets
    int slot = -1;
    /// The scene object life of a bullet that is also an engine object (destroyed before its
    /// memory goes), found once.
    std::shared_ptr<Engine::ObjectLife> objectLife;
    bool objectLifeChecked = false;
};

class IJobBullet {
public:
    virtual ~IJobBullet();

    /// -1 while not registered; written only by the system.
    virtual int BulletIndex() const = 0;
    virtual void SetBulletIndex(int index) = 0;
    virtual bool IsBulletFadingOut() const = 0;
    virtual void SetIsBulletFadingOut(bool fading) = 0;
    /// Once a tick while the bullet fades, in [0, 1].
    virtual void SetBulletFadingAlpha(float alpha) = 0;
    /// A mask above 0 turns on swept collision tests.
    virtual void GetBulletInformation(Engine::Ref<Engine::Transform>& _rootTransform, ProceduralPathXY& _path,
                                      float& _maxLifeTime, float& _fadeOutTime, float& _speed, float& _acceleration,
                                      float& _contactRange, std::int32_t& _collisionSafeMask) = 0;
    /// Once for every explosion, after the frame's jobs.
    virtual void ExplodeBullet() = 0;
    /// Once, when the bullet has faded out; the game code then disposes of the bullet.
    virtual void DestroyBullet() = 0;

    const std::shared_ptr<JobBulletLife>& BulletLife() const { return life_; }

protected:
    IJobBullet() : life_(std::make_shared<JobBulletLife>()) {}
    /// A copy is a new bullet with a life of its own.
    IJobBullet(const IJobBullet&) : IJobBullet() {}
    IJobBullet& operator=(const IJobBullet&) { return *this; }

private:
    std::shared_ptr<JobBulletLife> life_;
};

/// A weak handle to a bullet: null once the bullet is destroyed, comparable by identity.
class JobBulletRef {
public:
    JobBulletRef() = default;
    explicit JobBulletRef(IJobBullet& bullet) : bullet_(&bullet), life_(bullet.BulletLife()) {
        if (!life_->objectLifeChecked) {
            if (const auto* object = dynamic_cast<const Engine::Object*>(&bullet)) life_->objectLife = object->Life();
            life_->objectLifeChecked = true;
        }
    }

    IJobBullet* Get() const {
        if (!life_ || !life_->alive) return nullptr;
        if (life_->objectLife && !life_->objectLife->alive.load(std::memory_order_acquire)) return nullptr;
        return bullet_;
    }
    bool IsAlive() const { return Get() != nullptr; }
    /// Hints the cache about what Get() and a call on the bullet read; changes nothing. Loops
    /// over many bullets call it a few bullets ahead, then PrefetchObjectLife a little later.
    void Prefetch() const {
        __builtin_prefetch(life_.get());
        __builtin_prefetch(bullet_);
    }
    void PrefetchObjectLife() const {
        if (life_ && life_->objectLife) __builtin_prefetch(life_->objectLife.get());
    }
    const std::shared_ptr<JobBulletLife>& Life() const { return life_; }
    bool Is(const IJobBullet& bullet) const { return life_ == bullet.BulletLife(); }
    bool operator==(const JobBulletRef& other) const { return life_ == other.life_; }

private:
    IJobBullet* bullet_ = nullptr;
    std::shared_ptr<JobBulletLife> life_;
};

}  // namespace BulletJob
