#pragma once
// Internal: BulletMath's look basis and rotation for four bullets at once, one bullet per lane. Each lane
// goes through the very operations of the one-bullet form in the same order (IEEE single
// precision, no fused or reordered terms), so every lane's result is the same, bit for bit; the
// one-bullet form spends its time waiting on one long chain of square roots and divisions, and
// four independent chains side by side fill those waits.
//
//     glm::vec3 forward[n];  glm::quat facing[n];
//     BulletMath::Lanes::LookRotations(std::span(forward, n), std::span(facing, n));
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "src/packages/bullet_jobs/BulletMath.h"

namespace BulletJob::BulletMath::Lanes {

using Float4 = float __attribute__((vector_size(16)));
using Mask4 = std::int32_t __attribute__((vector_size(16)));

inline Float4 Splat(float value) { return Float4{value, value, value, value}; }

inline Float4 Sqrt(Float4 value) {
#if defined(__SSE__)
    return __builtin_ia32_sqrtps(value);
#else
    for (int k = 0; k < 4; ++k) value[k] = std::sqrt(value[k]);
    return value;
#endif
}

/// Four vectors, one per lane.
struct Vec3x4 {
    Float4 x, y, z;

    void Set(int lane, const glm::vec3& v) {
        x[lane] = v.x;
        y[lane] = v.y;
        z[lane] = v.z;
    }
};

/// Four quaternions, one per lane.
struct Quat4 {
    Float4 w, x, y, z;
};

/// glm::quat_cast of the matrices with columns c0, c1, c2, lane by lane: its four cases become
/// per-lane selections of terms that are all computed.
inline Quat4 QuatCast4(const Vec3x4& c0, const Vec3x4& c1, const Vec3x4& c2) {
    const Float4 fourW = c0.x + c1.y + c2.z;
    const Float4 fourX = c0.x - c1.y - c2.z;
    const Float4 fourY = c1.y - c0.x - c2.z;
    const Float4 fourZ = c2.z - c0.x - c1.y;
    Float4 fourBiggest = fourW;
    const Mask4 overW = fourX > fourBiggest;
    fourBiggest = overW ? fourX : fourBiggest;
    const Mask4 overX = fourY > fourBiggest;
    fourBiggest = overX ? fourY : fourBiggest;
    const Mask4 isZ = fourZ > fourBiggest;
    fourBiggest = isZ ? fourZ : fourBiggest;
    const Mask4 isY = overX && !isZ;
    const Mask4 isX = overW && !overX && !isZ;
    const Mask4 isW = !overW && !overX && !isZ;
    const Float4 biggest = Sqrt(fourBiggest + Splat(1.0f)) * Splat(0.5f);
    const Float4 mult = Splat(0.25f) / biggest;
    const Float4 a = (c1.z - c2.y) * mult;
    const Float4 b = (c2.x - c0.z) * mult;
    const Float4 c = (c0.y - c1.x) * mult;
    const Float4 d = (c0.y + c1.x) * mult;
    const Float4 e = (c2.x + c0.z) * mult;
    const Float4 g = (c1.z + c2.y) * mult;
    return Quat4{isW ? biggest : isX ? a : isY ? b : c, isW ? a : isX ? biggest : isY ? d : e,
                 isW ? b : isX ? d : isY ? biggest : g, isW ? c : isX ? e : isY ? g : biggest};
}

/// glm::normalize of each lane: (1, 0, 0, 0) where the length is not above 0.
inline Quat4 Normalize4(const Quat4& q) {
    const Float4 zero = Splat(0.0f);
    const Float4 one = Splat(1.0f);
    const Float4 length = Sqrt((q.w * q.w + q.x * q.x) + (q.y * q.y + q.z * q.z));
    const Mask4 zeroLength = length <= zero;
    const Float4 inverse = one / length;
    return Quat4{zeroLength ? one : q.w * inverse, zeroLength ? zero : q.x * inverse, zeroLength ? zero : q.y * inverse,
                 zeroLength ? zero : q.z * inverse};
}

/// LookBasis of each lane's forward: columns right and up (forward is the third); vertical
/// marks the lanes where LookBasis gives not-a-number (their columns are not meaningful).
struct Basis4 {
    Vec3x4 right;
    Vec3x4 up;
    Mask4 vertical;
};

inline Basis4 LookBasis4(const Vec3x4& forward) {
    const Float4 zero = Splat(0.0f);
    const Float4 one = Splat(1.0f);
    const Float4 fx = forward.x;
    const Float4 fy = forward.y;
    const Float4 fz = forward.z;
    // cross(world up, forward) with glm's terms: the zero products stay, as they decide the
    // signs of zeros and carry not-a-number.
    const Float4 sx = one * fz - fy * zero;
    const Float4 sy = zero * fx - fz * zero;
    const Float4 sz = zero * fy - fx * one;
    const Float4 sideLength = Sqrt(sx * sx + sy * sy + sz * sz);
    Basis4 basis;
    basis.vertical = (sideLength > zero) == 0 || (sideLength < Splat(std::numeric_limits<float>::infinity())) == 0;
    basis.right = Vec3x4{sx / sideLength, sy / sideLength, sz / sideLength};
    const Vec3x4& r = basis.right;
    basis.up = Vec3x4{fy * r.z - r.y * fz, fz * r.x - r.z * fx, fx * r.y - r.x * fy};
    return basis;
}

/// LookRotation of each lane's forward: LookBasis, quat_cast and normalize.
inline Quat4 LookRotation4(const Vec3x4& forward) {
    const Basis4 basis = LookBasis4(forward);
    const Quat4 q = Normalize4(QuatCast4(basis.right, basis.up, forward));
    const Float4 nan = Splat(kNaN);
    const Mask4 vertical = basis.vertical;
    return Quat4{vertical ? nan : q.w, vertical ? nan : q.x, vertical ? nan : q.y, vertical ? nan : q.z};
}

/// out[k] = LookRotation(forward[k]) for every k (out at least as long as forward).
inline void LookRotations(std::span<const glm::vec3> forward, std::span<glm::quat> out) {
    for (std::size_t begin = 0; begin < forward.size(); begin += 4) {
        Float4 x = Splat(0.0f);
        Float4 y = Splat(0.0f);
        Float4 z = Splat(1.0f);  // unused lanes look along +z
        const std::size_t lanes = forward.size() - begin < 4 ? forward.size() - begin : 4;
        for (std::size_t k = 0; k < lanes; ++k) {
            x[k] = forward[begin + k].x;
            y[k] = forward[begin + k].y;
            z[k] = forward[begin + k].z;
        }
        const Quat4 q = LookRotation4(Vec3x4{x, y, z});
        for (std::size_t k = 0; k < lanes; ++k) out[begin + k] = glm::quat(q.w[k], q.x[k], q.y[k], q.z[k]);
    }
}

}  // namespace BulletJob::BulletMath::Lanes
