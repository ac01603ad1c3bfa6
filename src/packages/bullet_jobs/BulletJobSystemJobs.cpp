#include "src/packages/bullet_jobs/BulletJobSystemJobs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/packages/bullet_jobs/BulletMath.h"
#include "src/packages/bullet_jobs/BulletMathLanes.h"

namespace BulletJob {

using namespace BulletMath;

namespace {
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kMinPathLength = 0.001f;
}  // namespace

void BulletJobSystem::RecalculateDirtyBulletJob::Execute(int index) const {
    const auto i = static_cast<std::size_t>(index);
    const DirtyType mark = dirty[i];
    if (mark == DirtyType::None) return;
    dirty[i] = DirtyType::None;
    // Reading a world pose changes nothing, so any number of threads may read at once.
    const Engine::TransformAccess transform(bulletTransforms.Get(i).Get(), false);
    const BulletInfo& info = infos[i];
    switch (mark) {
        case DirtyType::DirectHeading:
        case DirtyType::StopFollow:
            Heading(i, info, transform.Position(), transform.Rotation());
            break;
        case DirtyType::Follow:
            Follow(i, info, transform.Position());
            break;
        case DirtyType::TargetDestination:
            Destination(i, info, transform.Position());
            break;
        default:
            break;
    }
}

void BulletJobSystem::RecalculateDirtyBulletJob::Heading(std::size_t i, const BulletInfo& info,
                                                        const glm::vec3& position, const glm::quat& rotation) const {
    const glm::vec3 forward = rotation * glm::vec3(0.0f, 0.0f, 1.0f);
    const float life = info.maxLifetime;
    glm::vec3 heading;
    glm::vec3 start = position;
    if (info.estDeadTime == kInfinity && life > 0.0f) {
        heading = position + forward * (info.speed * safeTime);
    } else {
        const float p = 1.0f - (info.estDeadTime - gameTime) / life;
        if (p >= 1.0f) {
            heading = position;
        } else if (p <= 0.0f) {
            heading = position + forward * (info.speed * life);
        } else {
            // Also for a progress that is not a number: the bullet sits at p of the way.
            const float length = info.speed * life;
            heading = position + forward * (length * (1.0f - p));
            start = heading - forward * length;
        }
    }
    headingPositionFallback[i] = heading;
    targetPosition[i] = heading;
    spawnPosition[i] = start;
}

void BulletJobSystem::RecalculateDirtyBulletJob::Follow(std::size_t i, const BulletInfo& info,
                                                       const glm::vec3& position) const {
    const float life = info.maxLifetime;
    if (info.estDeadTime == kInfinity && life > 0.0f) {
        spawnPosition[i] = position;
        return;
    }
    const float p = 1.0f - (info.estDeadTime - gameTime) / life;
    if (p > 0.0f && p < 1.0f) {
        const glm::vec3 target = targetPosition[i];
        const float d = AtLeastEpsilon(glm::length(target - position));
        const float r = AtLeastEpsilon(1.0f - p);
        spawnPosition[i] = target - ((target - position) / d) * (d / r);
    } else {
        spawnPosition[i] = position;
    }
}

void BulletJobSystem::RecalculateDirtyBulletJob::Destination(std::size_t i, const BulletInfo& info,
                                                            const glm::vec3& position) const {
    const float life = info.maxLifetime;
    if (info.estDeadTime == kInfinity && life > 0.0f) return;
    const glm::vec3 target = targetPosition[i];
    const float d = glm::length(target - position);
    if (d <= 0.0f) {
        spawnPosition[i] = target;
        return;
    }
    const float r = ((info.estDeadTime - gameTime) / life - 1.0f) + 1.0f;
    const glm::vec3 start = target - ((target - position) / d) * (d / r);
    // With no time left (r 0) the start point would be infinitely far away; the bullet then
    // sits at the end of its path whatever the start, so its own position serves.
    spawnPosition[i] = IsFinite(start) ? start : position;
}

BulletJobSystem::MoveBulletsJob::Block::Block(const MoveBulletsJob& job) : job_(job) {
    for (std::size_t g = 0; g < kBullets / 4; ++g) {
        directionX_[g] = Lanes::Splat(0.0f);
        directionY_[g] = Lanes::Splat(0.0f);
        directionZ_[g] = Lanes::Splat(1.0f);
    }
}

void BulletJobSystem::MoveBulletsJob::Block::Execute(int index, Engine::Transform* transform) {
    if (transform != nullptr) {
        if (Holds(transform)) Finish();
        // The transforms lie scattered: their reads are started a block ahead of their use.
        __builtin_prefetch(&transform->LocalPosition(), 1);
    }
    indices_[count_] = index;
    transforms_[count_] = transform;
    ++count_;
    if (count_ == kBullets) Finish();
}

bool BulletJobSystem::MoveBulletsJob::Block::Holds(const Engine::Transform* transform) const {
    if (transform == nullptr) return false;
    for (std::size_t k = 0; k < count_; ++k) {
        if (transforms_[k] == transform) return true;
    }
    return false;
}

void BulletJobSystem::MoveBulletsJob::Block::Place(std::size_t slot) {
    const MoveBulletsJob& job = job_;
    const int index = indices_[slot];
    Engine::Transform* transform = transforms_[slot];
    const auto i = static_cast<std::size_t>(index);
    const BulletInfo& info = job.infos[i];
    const glm::vec3 target = job.targetPosition[i];
    const glm::vec3 position = WorldPosition(transform);
    const float est = info.estDeadTime;
    if (!job.collisionSafe.empty()) job.collisionSafe[i].layerMask = 0;

    const float dist = glm::length(target - position);
    bool moving = true;
    glm::vec3 next = position;
    if (dist <= info.contactRange || job.gameTime >= est) {
        job.explodeBullets.Enqueue(index);
        moving = false;
    } else if (est == kInfinity) {
        const glm::vec3 step = position + ((target - position) / dist) * info.speed * job.deltaTime;
        if (!std::isnan(step.x)) next = step;
    }
    if (est != kInfinity) {
        const float remaining = est - job.gameTime;
        if (IsPolarPathType(info.quadraticParameter.x.type)) {
            bool set = false;
            const glm::vec3 polar = PolarPosition(info, remaining, target, set);
            if (set) next = polar;
        } else {
            next = PathPosition(info, remaining, target, job.spawnPosition[i]);
        }
    }
    // A non-finite position is never written into a transform.
    if (!IsFinite(next)) next = position;
    const glm::vec3 delta = next - position;
    const float length = glm::length(delta);
    next_[slot] = next;
    if (length > 0.0f && std::isfinite(length)) {
        const glm::vec3 direction = delta / length;
        directionX_[slot / 4][slot % 4] = direction.x;
        directionY_[slot / 4][slot % 4] = direction.y;
        directionZ_[slot / 4][slot % 4] = direction.z;
        writes_[slot] = Change::Pose;
        if (moving && info.collisionSafe > 0) {
            job.collisionSafe[i] = CollisionSafeRequest{index, position, direction, length, info.collisionSafe};
        }
    } else {
        writes_[slot] = next != position ? Change::Position : Change::None;
    }
}

void BulletJobSystem::MoveBulletsJob::Block::Finish() {
    std::size_t from = 0;
    for (std::size_t k = 0; k < count_; ++k) {
        Place(k);
        // The later bullets' reads may go through this one's pose: its write comes first.
        if (transforms_[k] != nullptr && transforms_[k]->ChildCount() > 0) {
            Write(from, k + 1);
            from = k + 1;
        }
    }
    Write(from, count_);
    count_ = 0;
}

void BulletJobSystem::MoveBulletsJob::Block::Write(std::size_t from, std::size_t to) {
    for (std::size_t g = from / 4; g * 4 < to; ++g) {
        const Lanes::Quat4 facing = Lanes::LookRotation4(Lanes::Vec3x4{directionX_[g], directionY_[g], directionZ_[g]});
        for (std::size_t k = std::max(from, g * 4); k < to && k < g * 4 + 4; ++k) {
            const std::size_t lane = k % 4;
            if (writes_[k] == Change::Pose) {
                const glm::quat rotation(facing.w[lane], facing.x[lane], facing.y[lane], facing.z[lane]);
                // A vertical step has no look rotation: the bullet keeps its previous facing.
                SetWorldPose(transforms_[k], next_[k], IsFinite(rotation) ? &rotation : nullptr);
            } else if (writes_[k] == Change::Position) {
                SetWorldPose(transforms_[k], next_[k], nullptr);
            }
        }
    }
}

// The world position from the local one and the parent's matrix, the terms the world cache
// takes it from (the same values): filling the bullet's whole cache, matrix and rotation, only
// for the write to mark it stale again cost more than the rest of the read. A root's world pose
// is its local pose, so a root is written through its local pose as well.
glm::vec3 BulletJobSystem::MoveBulletsJob::WorldPosition(const Engine::Transform* transform) {
    if (transform == nullptr) return glm::vec3(0.0f);
    const glm::vec3& local = transform->LocalPosition();
    const Engine::Transform* parent = transform->Parent();
    if (parent == nullptr) return local;
    const glm::mat4& p = parent->LocalToWorldMatrix();
    return glm::vec3(p[0] * local.x + p[1] * local.y + p[2] * local.z + p[3]);
}

void BulletJobSystem::MoveBulletsJob::SetWorldPose(Engine::Transform* transform, const glm::vec3& position,
                                                   const glm::quat* rotation) {
    if (transform == nullptr) return;
    const bool root = transform->Parent() == nullptr;
    if (rotation == nullptr) {
        root ? transform->SetLocalPosition(position) : transform->SetPosition(position);
    } else {
        root ? transform->SetLocalPositionAndRotation(position, *rotation) : transform->SetPositionAndRotation(position, *rotation);
    }
}

glm::vec3 BulletJobSystem::MoveBulletsJob::PolarPosition(const BulletInfo& info, float remaining,
                                                         const glm::vec3& target, bool& set) {
    const ProceduralPath& x = info.quadraticParameter.x;
    const float fraction = remaining / info.maxLifetime;
    const float u = Clamp01NaNOne(x.type == ProceduralPathType::InversePolarCoordinate ? fraction : 1.0f - fraction);
    const double w = Clamp01NaNOne(std::log10(static_cast<double>(u)) + 1.0);
    const double angle = w * static_cast<double>(x.b * 360.0f * kDegreesToRadians);
    const double radius = static_cast<double>(x.a) * (x.type == ProceduralPathType::Round ? 1.0 : w);
    const glm::vec3 placed(static_cast<float>(target.x + radius * std::cos(angle)),
                           target.y + info.quadraticParameter.y.Evaluate(u) * info.pathBias.y,
                           static_cast<float>(target.z + radius * std::sin(angle)));
    set = !std::isnan(placed.x);
    return placed;
}

glm::vec3 BulletJobSystem::MoveBulletsJob::PathPosition(const BulletInfo& info, float remaining,
                                                        const glm::vec3& target, const glm::vec3& start) {
    float p = Clamp01NaNOne(1.0f - remaining / info.maxLifetime);
    if (info.acceleration > 1.0f && p < 1.0f) {
        p = static_cast<float>(std::pow(static_cast<double>(p), static_cast<double>(info.acceleration)));
    }
    const float ox = info.quadraticParameter.x.Evaluate(p);
    const float oy = info.quadraticParameter.y.Evaluate(p);
    const glm::vec3 span = target - start;
    const float d = glm::length(span);
    glm::vec3 placed = target;
    if (d > kMinPathLength) {
        const glm::mat3 frame = LookBasis(span / d);
        placed = start + frame * glm::vec3(ox * info.pathBias.x, oy * info.pathBias.y, p * d);
    }
    if (std::isnan(placed.x)) placed = start + span * p;
    return placed;
}

void BulletJobSystem::BuildSafeCollisionJobs::Execute() const {
    const Engine::QueryTriggerInteraction triggers = Engine::QueryTriggerInteraction::UseGlobal;
    std::size_t k = 0;
    for (const CollisionSafeRequest& request : requests) {
        if (request.layerMask == 0) continue;
        if (k == rayCastCommands.Length()) break;
        rayCastCommands[k] = Engine::RaycastCommand(request.prevPos, request.direction,
                                                    Engine::QueryParameters(request.layerMask, triggers), request.length);
        collisionSafeBulletIndices[k] = request.bulletIndex;
        ++k;
    }
}

void BulletJobSystem::FlushSafeCollisionJob::Execute(int k) const {
    const Engine::RaycastHit& hit = hits[static_cast<std::size_t>(k)];
    if (!(hit.distance > 0.0f) || std::isnan(hit.point.x)) return;
    const int bullet = bulletIndices[static_cast<std::size_t>(k)];
    explodeIndices.Enqueue(bullet);
    hitPositions.TryAdd(bullet, hit.point);
}

void BulletJobSystem::ConstructIndexJob::Execute() const {
    int index = 0;
    while (input.TryDequeue(index)) output.TryAdd(index, true);
}

void BulletJobSystem::CalculateFadingOutJob::Execute(int j) const {
    const glm::vec2 timer = fadingOutInfo[static_cast<std::size_t>(j)];
    const float duration = timer.y;
    alphaResult[static_cast<std::size_t>(j)] =
        duration <= 0.0f ? 0.0f : Clamp01NaNOne(1.0f - (gameTime - timer.x) / duration);
}

}  // namespace BulletJob
