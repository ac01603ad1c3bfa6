/*
 * Particle systems are started and stopped, stepped through frames of a quarter second, and judged
 * by their particle count and playing state. Some are added directly to scene objects; those with
 * settings are created by type name from JSON fields, which needs the component types registered
 * beforehand. Emission depends on the playing time, so the expected counts follow from how many
 * frames were stepped since Play. Parent and child objects show how far Play and Stop reach.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/particles/ParticleComponentTypes.h"
#include "engine/particles/ParticleSystem.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

constexpr float kDt = 0.25f;  // exact in binary, so emission times compare exactly

class ParticleSystemPlayTest : public Testing::EngineFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first; the registration then lets Built find the type by its
        // name.
        EngineFixture::SetUp();
        RegisterParticleComponentTypes();
    }
    // Creates an object with one system configured from JSON. The downcast is unchecked and holds
    // only because the type name is fixed here.
    static ParticleSystem& Built(const char* name, const nlohmann::json& fields, Transform* parent = nullptr) {
        SceneObject& object = SceneObject::Create(name, parent);
        return static_cast<ParticleSystem&>(ComponentRegistry::Add(object, "ParticleSystem", fields));
    }
};

TEST_F(ParticleSystemPlayTest, PlayReachesActiveChildSystemsOnlyWhenAsked) {
    SceneObject& root = SceneObject::Create("burst");
    auto& top = root.AddComponent<ParticleSystem>();
    SceneObject& sparks = SceneObject::Create("sparks", &root.GetTransform());
    auto& child = sparks.AddComponent<ParticleSystem>();
    SceneObject& off = SceneObject::Create("off", &root.GetTransform());
    auto& hidden = off.AddComponent<ParticleSystem>();
    off.SetActive(false);

    top.Play(false);
    EXPECT_TRUE(top.IsPlaying());
    EXPECT_FALSE(child.IsPlaying());
    top.Play();
    // Playing a system that already plays counts again, so the top has two; the child was reached
    // only by the second call.
    EXPECT_EQ(top.PlayCount(), 2);
    EXPECT_EQ(child.PlayCount(), 1);
    EXPECT_FALSE(hidden.IsPlaying());
}

// Frame k of a quarter second covers the playing time [(k - 1) / 4, k / 4).
TEST_F(ParticleSystemPlayTest, PlayEmitsByTheRateAndBurstsOfItsDataTemplate) {
    struct Row {
        const char* name;
        nlohmann::json fields;
        // One entry per frame, so its length also sets how many frames the row runs.
        std::vector<int> countAfterFrame;
    };
    // A rate of 1 adds a quarter particle a frame, so whole ones appear in frames 4 and 8. A burst
    // at time 1 falls into frame 5, as frame 4 ends just before it: 4 + 1 + 5 = 10. At rate 8 two
    // come per frame, and a maximum of 3 leaves room for one in the second.
    const Row rows[] = {
        {"rate over time", {{"rateOverTime", 4}}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"a rate below one a frame carries over", {{"rateOverTime", 1}}, {0, 0, 0, 1, 1, 1, 1, 2}},
        {"a burst at the start", {{"bursts", {{{"time", 0}, {"count", 30}}}}}, {30, 30, 30, 30, 30, 30, 30, 30}},
        {"a later burst and a rate", {{"rateOverTime", 4}, {"bursts", {{{"time", 1}, {"count", 5}}}}}, {1, 2, 3, 4, 10, 11, 12, 13}},
        {"capped by the maximum", {{"maxParticles", 3}, {"rateOverTime", 8}}, {2, 3, 3, 3, 3, 3, 3, 3}},
        {"no emission settings: nothing", nlohmann::json::object(), {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ParticleSystem& system = Built("fountain", row.fields);
        // Frames before Play must not use up playing time, or the burst at time 0 would be missed.
        StepFrames(2, kDt);
        EXPECT_EQ(system.ParticleCount(), 0);  // not playing yet
        system.Play();
        std::vector<int> counts;
        for (std::size_t frame = 0; frame < row.countAfterFrame.size(); ++frame) {
            StepFrames(1, kDt);
            counts.push_back(system.ParticleCount());
        }
        EXPECT_EQ(counts, row.countAfterFrame);
        DestroyImmediate(system.Owner());
    }
}

TEST_F(ParticleSystemPlayTest, StopEndsEmissionTheParticlesLiveOnAndPlayStartsOver) {
    ParticleSystem& system = Built("fountain", {{"startLifetime", 1}, {"rateOverTime", 4}, {"bursts", {{{"time", 0}, {"count", 2}}}}});
    system.Play();
    StepFrames(2, kDt);
    EXPECT_EQ(system.ParticleCount(), 4);  // the burst of 2, then one a frame
    system.Stop();
    EXPECT_FALSE(system.IsPlaying());
    StepFrames(2, kDt);
    // The oldest particles appeared in frame 1, three frames or 0.75 seconds ago, which is still
    // below the lifetime of 1.
    EXPECT_EQ(system.ParticleCount(), 4);
    // The youngest came in frame 2; four frames later it too has reached the lifetime.
    StepFrames(2, kDt);
    EXPECT_EQ(system.ParticleCount(), 0);  // a second old
    system.Play();
    StepFrames(1, kDt);
    // Playing time is back at zero: the burst of 2 plus the first particle of the rate.
    EXPECT_EQ(system.ParticleCount(), 3);  // the burst again
}

TEST_F(ParticleSystemPlayTest, PlayAndStopReachActiveChildSystemsEachWithItsOwnSettings) {
    ParticleSystem& top = Built("burst", {{"rateOverTime", 4}});
    ParticleSystem& child = Built("sparks", {{"bursts", {{{"time", 0}, {"count", 3}}}}}, &top.GetTransform());
    ParticleSystem& hidden = Built("off", {{"rateOverTime", 4}}, &top.GetTransform());
    // Its rate would show at once in the count if Play reached inactive objects.
    hidden.Owner().SetActive(false);

    top.Play(false);
    StepFrames(1, kDt);
    EXPECT_EQ(top.ParticleCount(), 1);
    EXPECT_EQ(child.ParticleCount(), 0);

    top.Stop();
    top.Play();
    StepFrames(1, kDt);
    // One particle left from the first run and one new; Stop removed nothing.
    EXPECT_EQ(top.ParticleCount(), 2);
    EXPECT_EQ(child.ParticleCount(), 3);
    EXPECT_EQ(hidden.ParticleCount(), 0);

    top.Stop();
    // Stop without an argument reaches the child as well.
    EXPECT_FALSE(child.IsPlaying());
    StepFrames(1, kDt);
    EXPECT_EQ(top.ParticleCount(), 2);
}

TEST_F(ParticleSystemPlayTest, BadEmissionSettingsAreRefused) {
    // JSON has no notation for NaN, so it goes through the setters. It compares false with
    // everything, and a plain test for less than zero would let it pass.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const nlohmann::json bad[] = {
        {{"rateOverTime", -1}},
        {{"bursts", {{{"time", -1}, {"count", 1}}}}},
        {{"bursts", {{{"time", 0}, {"count", -1}}}}},
        {{"bursts", {{{"count", 1}}}}},
        {{"bursts", 3}},
    };
    for (const nlohmann::json& fields : bad) {
        SCOPED_TRACE(fields.dump());
        SceneObject& object = SceneObject::Create("bad");
        // The JSON library's own exceptions do not derive from invalid_argument, so a field of the
        // wrong type must be reported as this type too.
        EXPECT_THROW(ComponentRegistry::Add(object, "ParticleSystem", fields), std::invalid_argument);
    }
    ParticleSystem& system = Built("fountain", nlohmann::json::object());
    EXPECT_THROW(system.SetRateOverTime(kNaN), std::invalid_argument);
    EXPECT_THROW(system.SetBursts({{kNaN, 1}}), std::invalid_argument);
    // A refused value leaves the earlier settings as they were.
    EXPECT_EQ(system.RateOverTime(), 0.0f);
    EXPECT_TRUE(system.Bursts().empty());
}

}  // namespace
}  // namespace Engine
