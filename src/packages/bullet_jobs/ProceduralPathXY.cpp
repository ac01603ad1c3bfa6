/*
 * Combines the two axis records for bias draws and gravity adjustment.
 */
#include "src/packages/bullet_jobs/ProceduralPathXY.h"

namespace BulletJob {

glm::vec2 ProceduralPathXY::GenerateRandomBias() const {
    const float biasX = x.GenerateRandomBias();
    const float biasY = y.GenerateRandomBias();
    return {biasX, biasY};
}

ProceduralPathXY ProceduralPathXY::ModifiedByGravityExtraLifeTime(float _lifeTime, float _extraLifeTime) const {
    ProceduralPathXY copy = *this;
    // With a life of 3 and an extra 1, b = 8 becomes 2.
    copy.y.b = y.b * (_extraLifeTime / (_lifeTime + _extraLifeTime));
    return copy;
}

}  // namespace BulletJob
