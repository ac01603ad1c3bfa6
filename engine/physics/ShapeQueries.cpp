/*
 * Tests rays and solid shapes against each other using two descriptions: a box has a centre, axes
 * and half sizes, and everything else is a core segment with a radius. A sphere therefore needs
 * both segment ends at its centre. Overlap tests compare squared distances with squared radii,
 * which avoids square roots, and use <= so that touching counts. The answers are closed-form
 * except for segment against box, which is searched numerically.
 */
#include "engine/physics/ShapeQueries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Engine {
namespace {

// RayBox compares this with a direction component directly; RayCylinderBody scales it by the
// squared core length, because the value tested there grows with the capsule.
constexpr float kParallelEpsilon = 1e-12f;
// Iterations of the ternary search for the closest point of a segment to a box: the interval
// shrinks by a third each time, far below float resolution after 60.
constexpr int kSegmentBoxIterations = 60;

// Projects onto the box axes, which must be unit length and perpendicular for the results to be
// distances. It only rotates, so callers subtract the box centre from points first and pass
// directions unchanged.
glm::vec3 ToBoxSpace(const ColliderShape& box, const glm::vec3& v) {
    return {glm::dot(v, box.axes[0]), glm::dot(v, box.axes[1]), glm::dot(v, box.axes[2])};
}

bool InsideHit(const glm::vec3& direction, float& distance, glm::vec3& normal) {
    distance = 0.0f;
    normal = -direction;
    return true;
}

// Takes the smaller root of t^2 + 2bt + c = 0, which holds only for a unit direction. With radius
// 1, a centre 5 ahead gives b = -5, c = 24, a discriminant of 1 and distance 4.
bool RaySphere(const glm::vec3& centre, float radius, const glm::vec3& origin, const glm::vec3& direction,
               float& distance) {
    const glm::vec3 m = origin - centre;
    const float b = glm::dot(m, direction);
    const float c = glm::dot(m, m) - radius * radius;
    if (b > 0.0f) return false;  // outside and pointing away
    const float discriminant = b * b - c;
    if (discriminant < 0.0f) return false;
    distance = -b - std::sqrt(discriminant);
    // An origin inside the sphere has a negative near root and fails here; RayCapsule answers that
    // case before calling.
    return distance >= 0.0f;
}

// Intersects the ray's intervals between the three pairs of faces: it enters at the latest near
// value and leaves at the earliest far one. For half sizes of 1 and a centre 5 ahead along z, z
// gives 4 to 6 and the parallel axes about -1e12 to 1e12, so the hit is at 4 on the z face.
bool RayBox(const ColliderShape& box, const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
            float& distance, glm::vec3& normal) {
    const glm::vec3 o = ToBoxSpace(box, origin - box.centre);
    const glm::vec3 d = ToBoxSpace(box, direction);
    // Branch-free slabs: a huge finite inverse stands in for a direction parallel to a face,
    // which keeps the products finite or infinite but never NaN.
    glm::vec3 inverse;
    for (int i = 0; i < 3; ++i) {
        inverse[i] = std::fabs(d[i]) > kParallelEpsilon ? 1.0f / d[i] : std::copysign(1.0f / kParallelEpsilon, d[i]);
    }
    const glm::vec3 t1 = (-box.halfExtents - o) * inverse;
    const glm::vec3 t2 = (box.halfExtents - o) * inverse;
    const glm::vec3 lo = glm::min(t1, t2);
    const glm::vec3 hi = glm::max(t1, t2);
    // The axis entered last supplies the normal. On an exact edge or corner, y wins a tie with x,
    // and z loses ties.
    int nearAxis = lo.x > lo.y ? 0 : 1;
    if (lo.z > lo[nearAxis]) nearAxis = 2;
    const float near = lo[nearAxis];
    const float far = glm::min(hi.x, glm::min(hi.y, hi.z));
    if (near > far || far < 0.0f) return false;
    // The ray's line entered at or behind the origin and has not left yet, so the origin is inside
    // or on the box. This comes before the range check, so it hits even with maxDistance 0.
    if (near <= 0.0f) return InsideHit(direction, distance, normal);
    if (near > maxDistance) return false;
    distance = near;
    normal = box.axes[nearAxis] * (d[nearAxis] > 0.0f ? -1.0f : 1.0f);
    return true;
}

// Entry into the side of the capsule's cylinder between its end caps.
bool RayCylinderBody(const ColliderShape& capsule, const glm::vec3& origin, const glm::vec3& direction,
                     float& distance) {
    const glm::vec3 ba = capsule.segmentB - capsule.segmentA;
    const glm::vec3 oa = origin - capsule.segmentA;
    const float baba = glm::dot(ba, ba);
    const float bard = glm::dot(ba, direction);
    const float baoa = glm::dot(ba, oa);
    // a, b and c are the usual quadratic coefficients multiplied by baba, which cancels in t and
    // saves normalising the axis. For a core from (0,0,0) to (0,2,0), radius 1 and a ray from
    // (-5,1,0) along +x: a = 4, b = -20, c = 96, h = 16, so t = 4.
    const float a = baba - bard * bard;
    if (baba <= 0.0f || a <= kParallelEpsilon * baba) return false;  // along the axis: the caps decide
    const float b = baba * glm::dot(direction, oa) - baoa * bard;
    const float c = baba * glm::dot(oa, oa) - baoa * baoa - capsule.radius * capsule.radius * baba;
    const float h = b * b - a * c;
    if (h < 0.0f) return false;
    const float t = (-b - std::sqrt(h)) / a;
    // The position along the core times its squared length: 0 is end A and baba is end B. Hits
    // outside that range belong to the cap spheres.
    const float y = baoa + t * bard;
    if (t < 0.0f || y <= 0.0f || y >= baba) return false;
    distance = t;
    return true;
}

// The solid is the union of two spheres and a cylinder, so from an outside origin the earliest
// entry into one of them is the entry into the whole.
bool RayCapsule(const ColliderShape& capsule, const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                float& distance, glm::vec3& normal) {
    const float r2 = capsule.radius * capsule.radius;
    if (ShapeQueries::PointSegmentDistanceSquared(origin, capsule.segmentA, capsule.segmentB) <= r2) {
        return InsideHit(direction, distance, normal);
    }
    bool found = false;
    float best = 0.0f;
    float t = 0.0f;
    // The test passed as the argument runs before this body, so t already holds its distance. A
    // failed test may leave a meaningless t, which the flag keeps out.
    auto consider = [&](bool hit) {
        if (hit && (!found || t < best)) {
            best = t;
            found = true;
        }
    };
    consider(RaySphere(capsule.segmentA, capsule.radius, origin, direction, t));
    if (capsule.kind == ColliderShapeKind::Capsule) {
        consider(RaySphere(capsule.segmentB, capsule.radius, origin, direction, t));
        consider(RayCylinderBody(capsule, origin, direction, t));
    }
    if (!found || best > maxDistance) return false;
    distance = best;
    const glm::vec3 point = origin + direction * best;
    // The normal points from the nearest point of the core segment to the surface point.
    const glm::vec3 ab = capsule.segmentB - capsule.segmentA;
    const float length2 = glm::dot(ab, ab);
    // The clamp makes hits on the caps measure from a segment end; a zero-length core uses
    // segmentA without dividing by zero.
    const float s = length2 > 0.0f ? std::clamp(glm::dot(point - capsule.segmentA, ab) / length2, 0.0f, 1.0f) : 0.0f;
    const glm::vec3 out = point - (capsule.segmentA + ab * s);
    const float outLength = glm::length(out);
    // With a zero radius the hit can lie on the core itself, where no outward direction exists.
    normal = outLength > 0.0f ? out / outLength : -direction;
    return true;
}

float SegmentBoxDistanceSquared(const ColliderShape& box, const glm::vec3& a, const glm::vec3& b) {
    // The distance from a point moving along a line to a convex solid is convex in the line
    // parameter, so a ternary search finds its minimum.
    float lo = 0.0f;
    float hi = 1.0f;
    for (int i = 0; i < kSegmentBoxIterations; ++i) {
        const float m1 = lo + (hi - lo) / 3.0f;
        const float m2 = hi - (hi - lo) / 3.0f;
        // Equal values mean a minimum lies between the two probes, so dropping the upper third on
        // a tie cannot lose it.
        if (ShapeQueries::PointBoxDistanceSquared(box, a + (b - a) * m1) <=
            ShapeQueries::PointBoxDistanceSquared(box, a + (b - a) * m2)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    return ShapeQueries::PointBoxDistanceSquared(box, a + (b - a) * ((lo + hi) * 0.5f));
}

bool BoxBox(const ColliderShape& a, const ColliderShape& b) {
    // Separating axes: the 3 + 3 face normals and the 9 edge cross products.
    constexpr float kEpsilon = 1e-6f;
    float r[3][3];
    float absR[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = glm::dot(a.axes[i], b.axes[j]);
            // For nearly parallel edges the cross product almost vanishes, and rounding alone
            // could then report a separation. The margin prevents that, at the price of counting
            // boxes a hair apart as overlapping.
            absR[i][j] = std::fabs(r[i][j]) + kEpsilon;
        }
    }
    const glm::vec3 t = ToBoxSpace(a, b.centre - a.centre);
    const glm::vec3& ea = a.halfExtents;
    const glm::vec3& eb = b.halfExtents;
    // Face normals of a. Aligned boxes with half sizes of 1 and centres 3 apart on x give 3 > 1 +
    // about 1, so they are separate.
    for (int i = 0; i < 3; ++i) {
        const float rb = eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
        if (std::fabs(t[i]) > ea[i] + rb) return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float ra = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j];
        if (std::fabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]) > ra + eb[j]) return false;
    }
    // Axes formed by crossing edge i of a with edge j of b. Such an axis is perpendicular to both
    // edges, so only the other two half sizes of each box add to its radius.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            const float ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
            const float rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            if (std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) > ra + rb) return false;
        }
    }
    return true;
}

}  // namespace

bool ShapeQueries::Ray(const ColliderShape& shape, const glm::vec3& origin, const glm::vec3& direction,
                       float maxDistance, float& distance, glm::vec3& normal) {
    if (shape.kind == ColliderShapeKind::Box) return RayBox(shape, origin, direction, maxDistance, distance, normal);
    return RayCapsule(shape, origin, direction, maxDistance, distance, normal);
}

bool ShapeQueries::OverlapSphere(const ColliderShape& shape, const glm::vec3& centre, float radius) {
    if (shape.kind == ColliderShapeKind::Box) return PointBoxDistanceSquared(shape, centre) <= radius * radius;
    const float reach = shape.radius + radius;
    return PointSegmentDistanceSquared(centre, shape.segmentA, shape.segmentB) <= reach * reach;
}

bool ShapeQueries::Overlap(const ColliderShape& a, const ColliderShape& b) {
    const bool aBox = a.kind == ColliderShapeKind::Box;
    const bool bBox = b.kind == ColliderShapeKind::Box;
    if (aBox && bBox) return BoxBox(a, b);
    if (aBox || bBox) {
        const ColliderShape& box = aBox ? a : b;
        const ColliderShape& round = aBox ? b : a;
        // A round shape reaches the box when its core comes within its radius.
        return SegmentBoxDistanceSquared(box, round.segmentA, round.segmentB) <= round.radius * round.radius;
    }
    const float reach = a.radius + b.radius;
    return SegmentSegmentDistanceSquared(a.segmentA, a.segmentB, b.segmentA, b.segmentB) <= reach * reach;
}

// Projects p onto the line and clamps to the ends. For a = (0,0,0), b = (4,0,0), p = (6,3,0), s is
// 24/16 clamped to 1, and the result is 4 + 9 = 13.
float ShapeQueries::PointSegmentDistanceSquared(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 ab = b - a;
    const float length2 = glm::dot(ab, ab);
    const float s = length2 > 0.0f ? std::clamp(glm::dot(p - a, ab) / length2, 0.0f, 1.0f) : 0.0f;
    const glm::vec3 d = p - (a + ab * s);
    return glm::dot(d, d);
}

// Only the excess beyond each half size counts: with half sizes of 1, a local point (3, 0.5, -2)
// exceeds by (2, 0, 1), giving 5.
float ShapeQueries::PointBoxDistanceSquared(const ColliderShape& box, const glm::vec3& p) {
    const glm::vec3 local = ToBoxSpace(box, p - box.centre);
    const glm::vec3 outside = glm::max(glm::abs(local) - box.halfExtents, glm::vec3(0.0f));
    return glm::dot(outside, outside);
}

float ShapeQueries::SegmentSegmentDistanceSquared(const glm::vec3& p1, const glm::vec3& q1, const glm::vec3& p2,
                                                  const glm::vec3& q2) {
    // Compared with squared lengths, so a segment up to about 1e-6 long is treated as a point.
    constexpr float kEpsilon = 1e-12f;
    const glm::vec3 d1 = q1 - p1;
    const glm::vec3 d2 = q2 - p2;
    const glm::vec3 r = p1 - p2;
    const float a = glm::dot(d1, d1);
    const float e = glm::dot(d2, d2);
    const float f = glm::dot(d2, r);
    float s = 0.0f;
    float t = 0.0f;
    if (a <= kEpsilon && e <= kEpsilon) return glm::dot(r, r);
    if (a <= kEpsilon) {
        t = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        const float c = glm::dot(d1, r);
        if (e <= kEpsilon) {
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            const float b = glm::dot(d1, d2);
            const float denominator = a * e - b * b;
            // Parallel segments have no single closest pair, so s starts at 0 and the steps below
            // find a matching t.
            s = denominator > 0.0f ? std::clamp((b * f - c * e) / denominator, 0.0f, 1.0f) : 0.0f;
            // The best t for this s. If it falls outside the segment, t is clamped and s must be
            // solved again for that end point, or the pair would not be the closest.
            t = (b * s + f) / e;
            if (t < 0.0f) {
                t = 0.0f;
                s = std::clamp(-c / a, 0.0f, 1.0f);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    const glm::vec3 between = (p1 + d1 * s) - (p2 + d2 * t);
    return glm::dot(between, between);
}

}  // namespace Engine
