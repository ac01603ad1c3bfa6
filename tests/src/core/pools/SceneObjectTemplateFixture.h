#pragma once
// Engine fixture with a signed content folder of small object templates, the asset system
// configured against it, and a probe component that counts its start-up callbacks.
//
//     class MyTest : public GameCode::Core::Testing::SceneObjectTemplateFixture {};
//     TEST_F(MyTest, Loads) { auto load = Engine::Assets::LoadAssetAsync<Engine::ObjectTemplate>(kSpark); }
#include <filesystem>
#include <functional>
#include <string>

#include "engine/assets/Assets.h"
#include "engine/core/Component.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core::Testing {

/// Counts the callbacks every copy of the templates below receives.
class TemplateProbe : public Engine::Component {
public:
    static inline int awakes = 0;
    static inline int starts = 0;
    void Awake() override { ++awakes; }
    void Start() override { ++starts; }
};

class SceneObjectTemplateFixture : public Engine::Testing::EngineFixture {
public:
    /// "Spark" with a TemplateProbe and a child "Glow" at (0, 1, 0).
    static constexpr const char* kSpark = "fx/spark";
    /// The same shape named "Smoke", a second template.
    static constexpr const char* kSmoke = "fx/smoke";
    /// "Spark" switched off in its data.
    static constexpr const char* kSleepingSpark = "fx/sleeping_spark";
    /// A template whose component type does not exist: loading works, instantiating fails.
    static constexpr const char* kBroken = "fx/broken";
    /// Not in the catalogue.
    static constexpr const char* kMissing = "fx/missing";

protected:
    void SetUp() override;
    void TearDown() override;
    /// Steps frames until done() or a bounded number of frames passed; returns done().
    static bool StepUntil(const std::function<bool()>& done, int maxFrames = 600);
    /// Objects of this name in every scene, at any depth, alive and not about to be destroyed.
    static std::size_t LiveNamed(const std::string& name);

private:
    std::filesystem::path content_;
};

}  // namespace GameCode::Core::Testing
