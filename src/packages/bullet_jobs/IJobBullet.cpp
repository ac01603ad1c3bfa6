/*
 * Marks a dying bullet's shared life record dead before telling the owning system about it.
 */
#include "src/packages/bullet_jobs/IJobBullet.h"

#include "src/packages/bullet_jobs/BulletJobSystem.h"

namespace BulletJob {

IJobBullet::~IJobBullet() {
    life_->alive = false;
    if (life_->owner != nullptr) life_->owner->NoteBulletDestroyed(life_);
}

}  // namespace BulletJob
