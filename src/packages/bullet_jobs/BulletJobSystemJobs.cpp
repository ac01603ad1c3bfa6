/*
 * Computes one tick of bullet flight on worker threads, passing results between jobs through
 * arrays indexed by bullet slot. A marked bullet first gets a start and end point that fit its
 * remaining life; the move job then places bullets from those points, queues the finished ones and
 * leaves ray requests for the steps of collision-checked ones. The requests are packed into ray
 * commands, their hits join the same explosion queue, and that queue is drained into a map of
 * slots. Fading alphas are computed apart from this chain. The order matters: moving reads what
 * the recalculation wrote, and the sweep reads what moving wrote.
 */
#include "src/packages/bullet_jobs/BulletJobSystemJobs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/packages/bullet_jobs/BulletMath.h"
#include "src/packages/bullet_jobs/BulletMathLanes.h"

namespace BulletJob {

using namespace BulletMath;

namespace {
// As an estDeadTime this means the bullet has no end time. It is tested by equality, and such
// bullets advance by speed and deltaTime instead of by progress along a path.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kDegreesToRadians = 0.017453292f;
// Spans up to this length give no usable flight direction, so Settle puts the bullet on the target
// instead.
constexpr float kMinPathLength = 0.001f;
}  // namespace

void BulletJobSystem::RecalculateDirtyBulletJob::Execute(int index) const {
    const auto i = static_cast<std::size_t>(index);
    const DirtyType mark = dirty[i];
    if (mark == DirtyType::None) return;
    // A mark is good for one recalculation: the points written below stay in force over later
    // ticks until the slot is marked again.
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

// Lays a straight path along the bullet's facing so that its present position matches the life
// already spent. With speed 10, life 4 and 1 second left, p is 0.75 and the path 40 long: the end
// lies 10 ahead and the start 30 behind.
void BulletJobSystem::RecalculateDirtyBulletJob::Heading(std::size_t i, const BulletInfo& info,
                                                        const glm::vec3& position, const glm::quat& rotation) const {
    const glm::vec3 forward = rotation * glm::vec3(0.0f, 0.0f, 1.0f);
    const float life = info.maxLifetime;
    glm::vec3 heading;
    glm::vec3 start = position;
    // Without an end time there is no progress to work from, so the end point is put safeTime
    // seconds of flight ahead.
    if (info.estDeadTime == kInfinity && life > 0.0f) {
        heading = position + forward * (info.speed * safeTime);
    } else {
        const float p = 1.0f - (info.estDeadTime - gameTime) / life;
        // A bullet whose time is up ends where it stands; one that has not begun (p of 0 or less)
        // gets its full flight ahead of it.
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
    // The fallback is what ReadFollowPositionJob uses in later ticks when the slot has no target
    // transform. targetPosition is set too because this tick's read has already run and would
    // otherwise leave the old value for the move job.
    headingPositionFallback[i] = heading;
    targetPosition[i] = heading;
    spawnPosition[i] = start;
}

// Moves the start point so that a bullet which changes target midway continues from where it is.
// With p 0.75 and the target 10 away, the start goes 10 / 0.25 = 40 behind the target, and three
// quarters of that line is the present position.
void BulletJobSystem::RecalculateDirtyBulletJob::Follow(std::size_t i, const BulletInfo& info,
                                                       const glm::vec3& position) const {
    const float life = info.maxLifetime;
    if (info.estDeadTime == kInfinity && life > 0.0f) {
        spawnPosition[i] = position;
        return;
    }
    const float p = 1.0f - (info.estDeadTime - gameTime) / life;
    // Outside the open range, or with p not a number, there is no partial flight to extend
    // backwards, so the path starts at the bullet.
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
    // The start point can stay as it is: the move job reads it just for bullets with a finite
    // estDeadTime.
    if (info.estDeadTime == kInfinity && life > 0.0f) return;
    const glm::vec3 target = targetPosition[i];
    const float d = glm::length(target - position);
    // Already on the target: the division by d below would have no direction to give.
    if (d <= 0.0f) {
        spawnPosition[i] = target;
        return;
    }
    // The share of life left, 1 - p in Follow's terms. With 1 of 4 seconds left and the target 10
    // away, r is 0.25 and the start lies 40 behind the target.
    const float r = ((info.estDeadTime - gameTime) / life - 1.0f) + 1.0f;
    const glm::vec3 start = target - ((target - position) / d) * (d / r);
    // With no time left (r 0) the start point would be infinitely far away; the bullet then
    // sits at the end of its path whatever the start, so its own position serves.
    spawnPosition[i] = IsFinite(start) ? start : position;
}

// The block keeps a reference to the job, so the job must outlive it.
BulletJobSystem::MoveBulletsJob::Block::Block(const MoveBulletsJob& job) : job_(job) {
    // Lanes of slots not yet placed are computed and dropped: they start out harmless.
    const Lanes::Vec3x4 ahead{Lanes::Splat(0.0f), Lanes::Splat(0.0f), Lanes::Splat(1.0f)};
    for (Group& group : groups_) {
        group = Group{ahead, ahead, Lanes::Mask4{}, ahead, ahead, Lanes::Splat(0.0f), Lanes::Splat(0.0f),
                      Lanes::Splat(0.0f), ahead, Lanes::Splat(1.0f)};
    }
}

void BulletJobSystem::MoveBulletsJob::Block::Execute(int index, Engine::Transform* transform) {
    if (transform != nullptr) {
        // The same transform may stand in two slots. Writing the block out first lets the second
        // slot start from the pose the first one left. Null entries skip this test and may share a
        // block.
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
    // No early exit: a scan of the whole block compiles to a few wide compares.
    bool held = false;
    for (std::size_t k = 0; k < count_; ++k) held |= transforms_[k] == transform;
    return held;
}

// Slots must be placed in rising order, after the writes they depend on, since the position is
// read from the live transform here. Polar and free-flying bullets get their next position now;
// path bullets just hand their inputs to Settle.
void BulletJobSystem::MoveBulletsJob::Block::Place(std::size_t slot) {
    const MoveBulletsJob& job = job_;
    const int index = indices_[slot];
    const auto i = static_cast<std::size_t>(index);
    const BulletInfo& info = job.infos[i];
    const glm::vec3 target = job.targetPosition[i];
    const glm::vec3 position = WorldPosition(transforms_[slot]);
    const float est = info.estDeadTime;
    // Mask 0 withdraws any request left in the slot; WriteSlot may fill it again later in this
    // tick.
    if (!job.collisionSafe.empty()) job.collisionSafe[i].layerMask = 0;

    const float dist = glm::length(target - position);
    bool moving = true;
    glm::vec3 next = position;
    bool onPath = false;
    // Clearing moving stops the sweep request, not the movement: a bullet with an end time is
    // still placed below, so one whose time has run out lands at the end of its path.
    if (dist <= info.contactRange || job.gameTime >= est) {
        job.explodeBullets.Enqueue(index);
        moving = false;
    } else if (est == kInfinity) {
        const glm::vec3 step = position + ((target - position) / dist) * info.speed * job.deltaTime;
        // A step that is not a number is dropped and the bullet stays where it is.
        if (!std::isnan(step.x)) next = step;
    }
    Group& group = groups_[slot / 4];
    const std::size_t lane = slot % 4;
    if (est != kInfinity) {
        const float remaining = est - job.gameTime;
        if (IsPolarPathType(info.quadraticParameter.x.type)) {
            bool set = false;
            const glm::vec3 polar = PolarPosition(info, remaining, target, set);
            // When the polar point is not a number, next keeps the value chosen above.
            if (set) next = polar;
        } else {
            // Placed in Settle, four at a time: the flight frame's square roots and divisions.
            const float p = PathProgress(info, remaining);
            const glm::vec3 start = job.spawnPosition[i];
            onPath = true;
            group.progress[lane] = p;
            group.offsetX[lane] = info.quadraticParameter.x.Evaluate(p) * info.pathBias.x;
            group.offsetY[lane] = info.quadraticParameter.y.Evaluate(p) * info.pathBias.y;
            group.start.Set(lane, start);
            group.target.Set(lane, target);
        }
    }
    // The select in Settle needs a full lane mask: -1 sets all bits of the lane, 0 clears them.
    group.onPath[lane] = onPath ? -1 : 0;
    group.next.Set(lane, next);
    group.position.Set(lane, position);
    moving_[slot] = moving;
}

// The one-bullet path placement, lane by lane: start + frame * (offset x, offset y, p * d) in
// the look basis of the span, the target for a span of kMinPathLength or less, and the straight
// line where that gives not-a-number.
void BulletJobSystem::MoveBulletsJob::Block::Settle(Group& group) const {
    using Lanes::Float4;
    using Lanes::Mask4;
    using Lanes::Vec3x4;
    const Vec3x4& start = group.start;
    const Vec3x4& target = group.target;
    const Vec3x4 span{target.x - start.x, target.y - start.y, target.z - start.z};
    const Float4 d = Lanes::Sqrt(span.x * span.x + span.y * span.y + span.z * span.z);
    // For a span of zero length this divides by zero; the far test below discards the result.
    const Vec3x4 forward{span.x / d, span.y / d, span.z / d};
    const Lanes::Basis4 frame = Lanes::LookBasis4(forward);
    const Float4 ox = group.offsetX;
    const Float4 oy = group.offsetY;
    const Float4 oz = group.progress * d;
    const Float4 nan = Lanes::Splat(kNaN);
    // A vertical flight has no look basis. Its lanes are made not-a-number on purpose, so that the
    // lost test below sends them to the straight line, without the sideways and upward offsets.
    const Mask4 vertical = frame.vertical;
    const Vec3x4 framed{vertical ? nan : start.x + ((frame.right.x * ox + frame.up.x * oy) + forward.x * oz),
                        vertical ? nan : start.y + ((frame.right.y * ox + frame.up.y * oy) + forward.y * oz),
                        vertical ? nan : start.z + ((frame.right.z * ox + frame.up.z * oy) + forward.z * oz)};
    // A d that is not a number fails this comparison as well, so a broken start point also yields
    // the target.
    const Mask4 far = d > Lanes::Splat(kMinPathLength);
    Vec3x4 placed{far ? framed.x : target.x, far ? framed.y : target.y, far ? framed.z : target.z};
    // Only not-a-number differs from itself. With a span of (0, 10, 0) and p 0.25 such a lane ends
    // 2.5 above its start.
    const Mask4 lost = placed.x != placed.x;
    const Float4 p = group.progress;
    placed = Vec3x4{lost ? start.x + span.x * p : placed.x, lost ? start.y + span.y * p : placed.y,
                    lost ? start.z + span.z * p : placed.z};
    const Mask4 onPath = group.onPath;
    Vec3x4 next{onPath ? placed.x : group.next.x, onPath ? placed.y : group.next.y, onPath ? placed.z : group.next.z};

    // A non-finite position is never written into a transform.
    const Float4 infinity = Lanes::Splat(kInfinity);
    const auto finite = [&](Float4 v) { return v == v && v != infinity && v != -infinity; };
    const Mask4 keep = finite(next.x) && finite(next.y) && finite(next.z);
    const Vec3x4& position = group.position;
    // Falling back to the old position makes the step zero, which WriteSlot treats as nothing to
    // write.
    next = Vec3x4{keep ? next.x : position.x, keep ? next.y : position.y, keep ? next.z : position.z};
    const Vec3x4 delta{next.x - position.x, next.y - position.y, next.z - position.z};
    const Float4 length = Lanes::Sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    group.next = next;
    group.length = length;
    // A zero step leaves not-a-number here; WriteSlot checks the length before it uses the
    // direction.
    group.direction = Vec3x4{delta.x / length, delta.y / length, delta.z / length};
}

// Places the held bullets in order and writes them in as few runs as the hierarchy allows. An
// empty block passes through without effect, so the closing call of a run is fine right after a
// full block has emptied itself.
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
    // Runs need not start or end on a group boundary. Slots 5 to 10 settle groups 1 and 2 and
    // write 5-7 and 8-10. A group cut by a boundary is settled again with the next run; the from
    // bound keeps its earlier slots from being written twice.
    for (std::size_t g = from / 4; g * 4 < to; ++g) {
        Group& group = groups_[g];
        Settle(group);
        const Lanes::Quat4 facing = Lanes::LookRotation4(group.direction);
        for (std::size_t k = std::max(from, g * 4); k < to && k < g * 4 + 4; ++k) {
            const std::size_t lane = k % 4;
            WriteSlot(k, glm::quat(facing.w[lane], facing.x[lane], facing.y[lane], facing.z[lane]));
        }
    }
}

void BulletJobSystem::MoveBulletsJob::Block::WriteSlot(std::size_t slot, const glm::quat& facing) {
    const Group& group = groups_[slot / 4];
    const std::size_t lane = slot % 4;
    const glm::vec3 next(group.next.x[lane], group.next.y[lane], group.next.z[lane]);
    const glm::vec3 position(group.position.x[lane], group.position.y[lane], group.position.z[lane]);
    const float length = group.length[lane];
    Engine::Transform* transform = transforms_[slot];
    // The length can be zero for a tiny step whose squares underflow, or infinite for a huge one.
    // Neither gives a direction, so those go to the last branch, which writes the position alone.
    if (length > 0.0f && std::isfinite(length)) {
        // A vertical step has no look rotation: the bullet keeps its previous facing.
        SetWorldPose(transform, next, IsFinite(facing) ? &facing : nullptr);
        const int index = indices_[slot];
        const BulletInfo& info = job_.infos[static_cast<std::size_t>(index)];
        // Bullets already queued to explode are not swept. The mask doubles as the switch, and the
        // request span must have been supplied whenever a bullet has a mask above 0. The ray
        // covers exactly this step, from the old position to the new one.
        if (moving_[slot] && info.collisionSafe > 0) {
            const glm::vec3 direction(group.direction.x[lane], group.direction.y[lane], group.direction.z[lane]);
            job_.collisionSafe[static_cast<std::size_t>(index)] =
                CollisionSafeRequest{index, position, direction, length, info.collisionSafe};
        }
    } else if (next != position) {
        SetWorldPose(transform, next, nullptr);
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

// Places the bullet on a spiral or circle around the target, not along the path from its start
// point. x.b counts full turns and x.a is the outer radius, while the height follows the y path.
glm::vec3 BulletJobSystem::MoveBulletsJob::PolarPosition(const BulletInfo& info, float remaining,
                                                         const glm::vec3& target, bool& set) {
    const ProceduralPath& x = info.quadraticParameter.x;
    const float fraction = remaining / info.maxLifetime;
    // The inverse type runs on the life left, so it traces the curve backwards.
    const float u = Clamp01NaNOne(x.type == ProceduralPathType::InversePolarCoordinate ? fraction : 1.0f - fraction);
    // The logarithm spends the first tenth of u at w 0 and then rises quickly, reaching 1 at u 1.
    // At u 0.5, w is about 0.7: with b 2 the angle is about 1.4 turns, and with a 3 the radius is
    // about 2.1, or a constant 3 for Round.
    const double w = Clamp01NaNOne(std::log10(static_cast<double>(u)) + 1.0);
    const double angle = w * static_cast<double>(x.b * 360.0f * kDegreesToRadians);
    const double radius = static_cast<double>(x.a) * (x.type == ProceduralPathType::Round ? 1.0 : w);
    const glm::vec3 placed(static_cast<float>(target.x + radius * std::cos(angle)),
                           target.y + info.quadraticParameter.y.Evaluate(u) * info.pathBias.y,
                           static_cast<float>(target.z + radius * std::sin(angle)));
    set = !std::isnan(placed.x);
    return placed;
}

float BulletJobSystem::MoveBulletsJob::PathProgress(const BulletInfo& info, float remaining) {
    float p = Clamp01NaNOne(1.0f - remaining / info.maxLifetime);
    // An exponent above 1 makes the bullet start slowly and catch up later, still arriving on
    // time: with acceleration 2, progress 0.75 becomes 0.5625. Values of 1 or less leave the
    // progress linear.
    if (info.acceleration > 1.0f && p < 1.0f) {
        p = static_cast<float>(std::pow(static_cast<double>(p), static_cast<double>(info.acceleration)));
    }
    return p;
}

// Packs the sparse per-bullet requests to the front of the command array. Command k and index k
// are filled together, because a hit is traced back to its bullet by that shared position.
void BulletJobSystem::BuildSafeCollisionJobs::Execute() const {
    const Engine::QueryTriggerInteraction triggers = Engine::QueryTriggerInteraction::UseGlobal;
    std::size_t k = 0;
    for (const CollisionSafeRequest& request : requests) {
        if (request.layerMask == 0) continue;
        // The arrays are sized beforehand from a separate count of bullets, so further requests
        // are left out once they are full.
        if (k == rayCastCommands.Length()) break;
        rayCastCommands[k] = Engine::RaycastCommand(request.prevPos, request.direction,
                                                    Engine::QueryParameters(request.layerMask, triggers), request.length);
        collisionSafeBulletIndices[k] = request.bulletIndex;
        ++k;
    }
}

void BulletJobSystem::FlushSafeCollisionJob::Execute(int k) const {
    const Engine::RaycastHit& hit = hits[static_cast<std::size_t>(k)];
    // This test must come before the index is read: index entries beyond the packed commands are
    // uninitialized. The negated comparison also rejects a distance that is not a number.
    if (!(hit.distance > 0.0f) || std::isnan(hit.point.x)) return;
    const int bullet = bulletIndices[static_cast<std::size_t>(k)];
    explodeIndices.Enqueue(bullet);
    // The explosion loop moves the bullet to this point before it starts to fade.
    hitPositions.TryAdd(bullet, hit.point);
}

// Must run after the move and sweep jobs have finished enqueuing. TryAdd leaves present keys
// alone, so a manual explosion entered beforehand keeps its own destroy flag, and repeated slots
// collapse into one.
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
