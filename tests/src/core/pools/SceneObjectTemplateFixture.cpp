/*
 * Writes a small signed content bundle for each test and points the asset system at it, so object
 * templates can be loaded by key. SetUp builds four JSON templates, signs them with a fresh key
 * and hands the asset system the matching public key, catalogue name and folder. TearDown clears
 * the world before the asset system. The helpers step frames until a condition holds and count
 * live objects by name.
 */
#include "SceneObjectTemplateFixture.h"

#include <algorithm>
#include <string>

#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"
#include "tools/content/ContentBuilder.h"
#include "tools/content/SigningKey.h"

namespace GameCode::Core::Testing {
namespace {

// Goes into both the catalogue's base name when it is written and the file name the asset system
// reads, so the two must share it.
constexpr const char* kVersion = "103501671";

const bool kProbeRegistered = [] {
    Engine::ComponentRegistry::Register<TemplateProbe>("TemplateProbe");
    return true;
}();

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string Shaped(const char* name, bool active) {
    return std::string(R"({"name":")") + name + R"(","active":)" + (active ? "true" : "false") +
           R"(,"components":[{"type":"TemplateProbe"}],"children":[{"name":"Glow","position":[0,1,0]}]})";
}

std::size_t CountNamed(const Engine::Transform& at, const std::string& name) {
    const Engine::SceneObject& object = at.Owner();
    // An object already asked to be destroyed stays in the tree until the frame ends, so it is
    // left out; its children are still visited.
    std::size_t count = object.IsAlive() && !object.IsDestroyRequested() && object.Name() == name ? 1 : 0;
    for (const Engine::Transform* child : at.Children()) count += CountNamed(*child, name);
    return count;
}

}  // namespace

void SceneObjectTemplateFixture::SetUp() {
    EngineFixture::SetUp();
    (void)kProbeRegistered;
    // The counters are static and would carry over from the test before.
    TemplateProbe::awakes = 0;
    TemplateProbe::starts = 0;
    content_ = TestFolder() / "content";
    Tools::ContentBuilder builder;
    builder.Add("fx.bundle", {.key = kSpark, .type = Engine::AssetType::Template, .data = Bytes(Shaped("Spark", true))});
    builder.Add("fx.bundle", {.key = kSmoke, .type = Engine::AssetType::Template, .data = Bytes(Shaped("Smoke", true))});
    builder.Add("fx.bundle",
                {.key = kSleepingSpark, .type = Engine::AssetType::Template, .data = Bytes(Shaped("Spark", false))});
    builder.Add("fx.bundle", {.key = kBroken,
                              .type = Engine::AssetType::Template,
                              .data = Bytes(R"({"name":"Broken","components":[{"type":"NoSuchComponent"}]})")});
    const Tools::SigningKey key = Tools::SigningKey::Generate();
    Tools::ContentBuilder::Output output;
    std::string error;
    ASSERT_TRUE(builder.TryWrite(content_, Tools::ContentBuilder::CatalogBaseName(kVersion, false), key, output, error))
        << error;
    Engine::Assets::Reset();
    Engine::Assets::Configure({.contentRoot = content_.string(),
                               .catalogName = std::string("catalog_") + kVersion + ".json",
                               .publicKeyHex = key.PublicKeyHex(),
                               .cacheFolder = TestFolder() / "asset-cache"});
}

void SceneObjectTemplateFixture::TearDown() {
    // Objects first: their owners give their loads back to the asset system still in place.
    Engine::FrameLoop::ResetWorld();
    Engine::Assets::Reset();
    EngineFixture::TearDown();
}

bool SceneObjectTemplateFixture::StepUntil(const std::function<bool()>& done, int maxFrames) {
    // The condition is asked before each step, so one that already holds costs no frame. It is
    // asked again for the result: with maxFrames 2 it can run three times.
    for (int i = 0; i < maxFrames && !done(); ++i) Engine::FrameLoop::Step(kFrame);
    return done();
}

std::size_t SceneObjectTemplateFixture::LiveNamed(const std::string& name) {
    std::vector<Engine::Scene*> scenes = Engine::SceneManager::LoadedScenes();
    Engine::Scene* survivors = &Engine::SceneManager::SurvivorScene();
    // Added only when LoadedScenes() does not list it already, or its objects would be counted
    // twice.
    if (std::find(scenes.begin(), scenes.end(), survivors) == scenes.end()) scenes.push_back(survivors);
    std::size_t count = 0;
    for (const Engine::Scene* scene : scenes) {
        for (const Engine::SceneObject* root : scene->RootObjects()) count += CountNamed(root->GetTransform(), name);
    }
    return count;
}

}  // namespace GameCode::Core::Testing
