/*
 * Checks a component that shuffles the poses of a list of transforms when its object is activated.
 * The helpers lay out transforms whose pose tells their original slot and attach the component to
 * an inactive object, so a test can set the seed or a flag before the shuffle runs. One test
 * replays the random draws to predict the exact order, while the others check that the set of
 * poses survives.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/EulerAngles.h"
#include "engine/core/Random.h"
#include "engine/core/SceneObject.h"
#include "src/core/scene/VeltoRandomLocations.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

class VeltoRandomLocationsTest : public Engine::Testing::EngineFixture {
protected:
    // Slot i gets x = i and a yaw of 10 * i, so a pose seen later names its slot of origin: x 3
    // belongs with yaw 30.
    std::vector<Engine::Ref<Engine::Transform>> Placed(int n) {
        std::vector<Engine::Ref<Engine::Transform>> out;
        for (int i = 0; i < n; ++i) {
            Engine::Transform& t = Engine::SceneObject::Create("spot").GetTransform();
            t.SetPositionAndRotation({static_cast<float>(i), 0, 0}, Engine::EulerToQuaternion({0, 10.0f * i, 0}));
            out.emplace_back(&t);
        }
        return out;
    }
    static VeltoRandomLocations& AddDisabled(std::vector<Engine::Ref<Engine::Transform>> transforms) {
        Engine::SceneObject& object = Engine::SceneObject::Create("shuffle");
        object.SetActive(false);
        auto& shuffle = object.AddComponent<VeltoRandomLocations>();
        shuffle.transforms = std::move(transforms);
        return shuffle;
    }
};

TEST_F(VeltoRandomLocationsTest, SwapsPosePairsDrawnOverTheWholeRange) {
    auto shuffle = Placed(5);
    VeltoRandomLocations& component = AddDisabled(shuffle);
    // The same draws, replayed: swap j with any index of the list.
    Engine::Random::InitState(99);
    // order[k] is the original slot whose pose ends up at transform k.
    std::vector<int> order = {0, 1, 2, 3, 4};
    // The upper bound 5 is excluded. Drawing from the whole list, not from the part still to come,
    // means an earlier swap can be undone by a later one.
    for (int j = 0; j < 5; ++j) std::swap(order[j], order[Engine::Random::Range(0, 5)]);
    // Seeded again so that the component sees the same sequence. Any other draw between here and
    // the activation would shift it.
    Engine::Random::InitState(99);
    component.Owner().SetActive(true);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(shuffle[k]->Position().x, static_cast<float>(order[k]));
        EXPECT_NEAR(std::abs(glm::dot(shuffle[k]->Rotation(), Engine::EulerToQuaternion({0, 10.0f * order[k], 0}))), 1.0f, 1e-5f);
    }
}

TEST_F(VeltoRandomLocationsTest, OneTransformStaysAndPositionsOffExchangesOnlyRotations) {
    auto single = Placed(1);
    AddDisabled(single).Owner().SetActive(true);
    EXPECT_FLOAT_EQ(single[0]->Position().x, 0.0f);

    auto spots = Placed(4);
    VeltoRandomLocations& component = AddDisabled(spots);
    component.randomPositions = false;
    component.Owner().SetActive(true);
    std::vector<float> yaws;
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(spots[k]->Position().x, static_cast<float>(k));
        // Rounding removes the conversion error, so the exact comparison below can hold.
        yaws.push_back(std::round(Engine::QuaternionToEuler(spots[k]->Rotation()).y));
    }
    // No seed is set here, so the order is unknown and just the set of yaws is compared.
    std::sort(yaws.begin(), yaws.end());
    EXPECT_EQ(yaws, (std::vector<float>{0, 10, 20, 30}));
}

// Missing and destroyed entries own no pose: the live objects only exchange theirs.
TEST_F(VeltoRandomLocationsTest, MissingEntriesStayOutOfTheShuffle) {
    for (std::uint32_t seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        auto spots = Placed(4);
        // Positions become 1 to 4, so a pose made up for a missing entry would stand out as 0.
        for (auto& spot : spots) spot->SetPosition(spot->Position() + glm::vec3(1, 0, 0));  // none at the origin
        Engine::Transform& gone = Engine::SceneObject::Create("gone").GetTransform();
        std::vector<Engine::Ref<Engine::Transform>> listed = {spots[0], nullptr, spots[1], &gone, spots[2], spots[3]};
        Engine::DestroyImmediate(gone.Owner());
        VeltoRandomLocations& component = AddDisabled(listed);
        Engine::Random::InitState(seed);
        component.Owner().SetActive(true);
        std::vector<float> xs;
        for (const auto& spot : spots) xs.push_back(spot->Position().x);
        std::sort(xs.begin(), xs.end());
        EXPECT_EQ(xs, (std::vector<float>{1, 2, 3, 4}));
    }
}

}  // namespace
}  // namespace GameCode::Core
