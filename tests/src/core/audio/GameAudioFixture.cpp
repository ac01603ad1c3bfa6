/*
 * Builds a small signed content folder, starts the asset system on it and steps frames by hand
 * until asynchronous work is done. SetUp writes the catalog before it configures the asset system,
 * because the configuration takes the folder, catalog name and public key of that same build. The
 * helpers then load through this system, with StepUntil advancing the frames they wait for.
 * TearDown clears the global state before the base fixture ends.
 */
#include "GameAudioFixture.h"

#include <fstream>
#include <sstream>

#include "engine/core/FrameLoop.h"
#include "src/core/audio/GameAudioComponentTypes.h"
#include "src/core/audio/GameAudioPool.h"
#include "tests/support/SilentMp3.h"
#include "tools/content/ContentBuilder.h"
#include "tools/content/SigningKey.h"

namespace GameCode::Core::Testing {
namespace {

constexpr const char* kVersion = "103501671";

// A file that can't be opened yields an empty vector instead of an error, which is why SetUp
// asserts on the result. Binary mode keeps the bytes unchanged on platforms that translate line
// ends.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    return {bytes.begin(), bytes.end()};
}

}  // namespace

void GameAudioFixture::SetUp() {
    EngineFixture::SetUp();
    GameAudioComponentTypes::Register();
    const auto content = TestFolder() / "content";
    Tools::ContentBuilder builder;
    const std::vector<std::uint8_t> audioTemplate = ReadFile(std::string(VELTO_CONTENT_DIR) + "/templates/game_audio_manager.json");
    ASSERT_FALSE(audioTemplate.empty());
    builder.Add("audio.bundle", {.key = GameAudioManagerSingleton::_assetPath, .type = Engine::AssetType::Template,
                                 .data = audioTemplate});
    builder.Add("audio.bundle", {.key = kMusicA, .type = Engine::AssetType::AudioClip, .data = Engine::Testing::MakeSilentMp3Frames(40)});
    builder.Add("audio.bundle", {.key = kMusicB, .type = Engine::AssetType::AudioClip, .data = Engine::Testing::MakeSilentMp3Frames(40)});
    builder.Add("audio.bundle", {.key = kShort, .type = Engine::AssetType::AudioClip, .data = Engine::Testing::MakeSilentMp3Frames(10)});
    builder.Add("audio.bundle", {.key = kClick, .type = Engine::AssetType::AudioClip, .data = Engine::Testing::MakeSilentMp3Frames(10)});
    // The catalog is signed with this key and its public half goes to Configure below, so both
    // must come from the same object.
    const Tools::SigningKey key = Tools::SigningKey::Generate();
    Tools::ContentBuilder::Output output;
    std::string error;
    ASSERT_TRUE(builder.TryWrite(content, Tools::ContentBuilder::CatalogBaseName(kVersion, false), key, output, error))
        << error;
    Engine::Assets::Reset();
    Engine::Assets::Configure({.contentRoot = content.string(),
                               .catalogName = std::string("catalog_") + kVersion + ".json",
                               .publicKeyHex = key.PublicKeyHex(),
                               .cacheFolder = TestFolder() / "asset-cache"});
    // Clips still decode on a worker; a load completes in the frame it would without one.
    Engine::Assets::TestControls().SetAwaitDecodes(true);
    auto init = Engine::Assets::InitializeAsync();
    ASSERT_TRUE(StepUntil([&] { return init.IsDone(); }));
    ASSERT_TRUE(init.Succeeded()) << init.Error();
}

void GameAudioFixture::TearDown() {
    Engine::FrameLoop::ResetWorld();
    Engine::Assets::Reset();
    // The switch is static: a test that turned tracing on would otherwise add trace lines to later
    // ones.
    GameAudioManagerSingleton::EnableMusicControlTrace = false;
    EngineFixture::TearDown();
}

GameAudioManagerSingleton& GameAudioFixture::WarmReady() {
    GameAudioManagerSingleton* audio = GameAudioManagerSingleton::Warmup().GetResultBlocking();
    EXPECT_NE(audio, nullptr);
    // The singleton can exist before its manager, and the manager before its pools have units, so
    // the manager is fetched again on each check.
    const bool ready = StepUntil([audio] {
        const GameAudioManager* manager = audio->Manager();
        return manager != nullptr && manager->PoolMusic()->_poolInitialized && manager->PoolVoice()->_poolInitialized &&
               manager->PoolBattle()->_poolInitialized && manager->PoolInterface()->_poolInitialized;
    });
    EXPECT_TRUE(ready);
    return *audio;
}

bool GameAudioFixture::StepUntil(const std::function<bool()>& done, int maxFrames, float dt) {
    // The condition is tested before each step, so one that already holds costs no frame. It is
    // tested once more after the loop, so success in the last allowed frame still counts.
    for (int i = 0; i < maxFrames && !done(); ++i) Engine::FrameLoop::Step(dt);
    return done();
}

std::shared_ptr<Engine::AudioClip> GameAudioFixture::Clip(const std::string& key) {
    auto load = Engine::Assets::LoadAssetAsync<Engine::AudioClip>(key);
    EXPECT_TRUE(StepUntil([&] { return load.IsDone(); }));
    return load.Result();
}

std::vector<GameMusicUnit*> GameAudioFixture::Working(const GameMusicPool& pool) {
    std::vector<GameMusicUnit*> units;
    for (const auto& unit : pool.workingUnits) units.push_back(unit.Get());
    return units;
}

}  // namespace GameCode::Core::Testing
