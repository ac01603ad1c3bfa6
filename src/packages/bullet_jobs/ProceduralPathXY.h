#pragma once
// A bullet's flight shape: a sideways (x) and an up (y) path record. The forward axis always
// runs from the bullet's virtual start point to its target.
//
//     ProceduralPathXY path{{ProceduralPathType::Quadratic, 0.2f, 3.0f}, {ProceduralPathType::Gravity, -2.0f, 4.0f}};
//     if (path.IsGravityPath()) path = path.ModifiedByGravityExtraLifeTime(life, extra);
#include <glm/vec2.hpp>

#include "src/packages/bullet_jobs/ProceduralPath.h"

namespace BulletJob {

struct ProceduralPathXY {
    ProceduralPath x;  ///< sideways axis
    ProceduralPath y;  ///< up axis

    /// (x bias, y bias); the x value is drawn first.
    glm::vec2 GenerateRandomBias() const;
    /// The y path is Gravity.
    bool IsGravityPath() const { return y.type == ProceduralPathType::Gravity; }
    /// A copy whose y b is scaled by _extraLifeTime / (_lifeTime + _extraLifeTime).
    ProceduralPathXY ModifiedByGravityExtraLifeTime(float _lifeTime, float _extraLifeTime) const;
    void ModifyYPathA(float gravityA) { y.a = gravityA; }

    bool operator==(const ProceduralPathXY&) const = default;
};

static_assert(sizeof(ProceduralPathXY) == 24);

}  // namespace BulletJob
