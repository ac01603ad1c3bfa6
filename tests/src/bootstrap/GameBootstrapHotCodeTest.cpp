/*
 * Tests the loading of code modules from signed content, from the asset catalogue to calls into
 * the loaded entry module. A test takes the real module files as a list of assets, changes that
 * list, and has Publish write, sign and initialise it. It then starts a task on
 * GameBootstrapHotCode and steps frames until the task is done, because the work moves on between
 * frames. Results are read from the task's status and failure text, the hotCodes map and the
 * captured log. Modules stay in hotCodes between loads, so tests that loop over cases clear it
 * each time.
 */
#include "src/bootstrap/GameBootstrapHotCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/Assets.h"
#include "engine/assets/CatalogSignature.h"
#include "engine/assets/Sha256.h"
#include "engine/codeloader/CodeLoader.h"
#include "engine/core/Component.h"
#include "engine/core/LogCapture.h"
#include "engine/core/SceneObject.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "src/core/access/GameCorePublicAccess.h"
#include "src/core/audio/GameAudioComponentTypes.h"
#include "tests/support/EngineFixture.h"
#include "tools/content/ContentBuilder.h"

namespace {

// The gate that the test copy of "GameCode.UI" waits in while it loads. Bounded, so a load on
// the wrong thread shows up as a failed expectation rather than a hang.
struct LoadGate {
    // Shorter than the fixture's kStepLimit, so a load that is never released goes on by itself
    // before a wait that began along with it runs out.
    static constexpr auto kLimit = std::chrono::seconds(30);
    std::mutex mutex;
    std::condition_variable changed;
    // Open by default, so a load passes straight through unless a test closes the gate first.
    bool open = true;
    bool entered = false;
};
LoadGate gate;

}  // namespace

// C linkage keeps the name unmangled, so a separately built module can refer to it. It reports the
// arrival before it waits, and wait_for gives up the mutex meanwhile, so the test can lock it and
// open the gate. The predicate is checked first and after every wake-up: an open gate returns at
// once and a stray wake-up doesn't let the load through. After kLimit the load goes on even if the
// gate is still closed.
extern "C" void VeltoTestLoadGateWait() {
    std::unique_lock lock(gate.mutex);
    gate.entered = true;
    gate.changed.notify_all();
    gate.changed.wait_for(lock, LoadGate::kLimit, [] { return gate.open; });
}

namespace GameCode::Bootstrap {
namespace {

namespace fs = std::filesystem;
using Core::GameCorePublicAccess;
using Engine::TaskStatus;
using Tools::ContentSource;

constexpr const char* kHotLabel = "hotdll";
constexpr const char* kMetaLabel = "metadll";
// Used without an extension, because the catalogue (".json") and its signature (".hash") share
// this base name.
constexpr const char* kCatalogBase = "catalog_1";
constexpr const char* kCodeBundle = "code.bundle";
constexpr const char* kMetadataFile = "GameScriptMetadata.json";

// A file that can't be opened records a test failure and gives an empty vector, so the caller
// still runs on. The stream buffer iterators read raw bytes and skip no whitespace.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "missing " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns a copy that callers may cut and sort, as FirstModules does.
std::vector<std::string> LoadOrder() {
    return {GameCorePublicAccess::CodeLoadOrder.begin(), GameCorePublicAccess::CodeLoadOrder.end()};
}

// Its count shows whether the frame loop kept updating objects while a load was in progress.
class FrameCounter : public Engine::Component {
public:
    void Update() override { ++frames; }
    int frames = 0;
};

class GameBootstrapHotCodeTest : public Engine::Testing::EngineFixture {
protected:
    // Measured in real time and not in frames, because loading also depends on worker threads,
    // whose speed has no fixed relation to the number of frames.
    static constexpr auto kStepLimit = std::chrono::seconds(60);

    void SetUp() override {
        EngineFixture::SetUp();
        // The asset system and the public access state are static and outlive a fixture, so each
        // test clears what an earlier one may have left.
        Engine::Assets::Reset();
        GameCorePublicAccess::ResetForTests();
        GameCode::Core::GameAudioComponentTypes::Register();
        hotCode_ = std::make_shared<GameBootstrapHotCode>();
        // These must be the labels that Asset() puts on the content, or the loader would find
        // nothing under them.
        hotCode_->hotDllReference = kHotLabel;
        hotCode_->metaDllReference = kMetaLabel;
    }

    void TearDown() override {
        Engine::Assets::Reset();
        EngineFixture::TearDown();
    }

    // The label is part of the key, so one file name can be used under two labels without a clash:
    // "GameCode.UI.so" gets the key "hotdll/GameCode.UI.so".
    static ContentSource Asset(const std::string& name, const fs::path& file, const char* label = kHotLabel) {
        return {.key = std::string(label) + "/" + name,
                .name = name,
                .type = Engine::AssetType::Bytes,
                .labels = {label},
                .data = ReadBytes(file)};
    }

    /// Code then symbols of every module of CodeLoadOrder, in that order.
    static std::vector<ContentSource> ModuleAssets() {
        std::vector<ContentSource> assets;
        for (const std::string& name : LoadOrder()) {
            assets.push_back(Asset(name + ".so", fs::path(VELTO_MODULE_DIR) / (name + ".so")));
            assets.push_back(Asset(name + ".pdb", fs::path(VELTO_MODULE_DIR) / (name + ".pdb")));
        }
        return assets;
    }

    /// The entry's warm-up also warms the audio manager on the client, which loads this template.
    static std::vector<ContentSource> WithAudioTemplate(std::vector<ContentSource> assets) {
        // Labelled "client" and not kHotLabel, which keeps the template out of the assets that are
        // loaded as code.
        assets.push_back({.key = "singleton/game_audio_manager",
                          .name = "game_audio_manager",
                          .type = Engine::AssetType::Template,
                          .labels = {"client"},
                          .data = ReadBytes(fs::path(VELTO_CONTENT_DIR) / "templates/game_audio_manager.json")});
        return assets;
    }

    // Swaps the bytes only, so key, label and place in the list stay the same. A name that isn't
    // in the list changes nothing.
    static void Replace(std::vector<ContentSource>& assets, const std::string& name, const fs::path& file) {
        for (ContentSource& asset : assets) {
            if (asset.name == name) asset.data = ReadBytes(file);
        }
    }

    static void Remove(std::vector<ContentSource>& assets, const std::string& name) {
        std::erase_if(assets, [&](const ContentSource& asset) { return asset.name == name; });
    }

    /// Writes and signs the content (assets in the given order, in bundleOf's bundles) into a new
    /// folder and initialises the asset system on it.
    void Publish(const std::vector<ContentSource>& assets,
                 const std::function<std::string(const ContentSource&)>& bundleOf = nullptr) {
        Tools::ContentBuilder builder;
        // Without bundleOf everything goes into kCodeBundle, the file that the changed-bundle case
        // later opens by that name.
        for (const ContentSource& asset : assets) builder.Add(bundleOf ? bundleOf(asset) : kCodeBundle, asset);
        // The counter gives each publication its own folder, "content1", then "content2". The
        // cache folder is named after it, so a second publication in one test can't be served from
        // the first one's cache.
        content_ = TestFolder() / ("content" + std::to_string(++published_));
        Tools::ContentBuilder::Output output;
        std::string error;
        ASSERT_TRUE(builder.TryWrite(content_, kCatalogBase, key_, output, error)) << error;
        Initialize();
    }

    // Works on whatever content_ holds now, so it can be run again after files there have changed.
    // The public key comes from the same key_ that signed the catalogue. Initialisation finishes
    // only as frames are stepped.
    void Initialize() {
        Engine::Assets::Reset();
        Engine::Assets::Configure({.contentRoot = content_.string(),
                                   .catalogName = std::string(kCatalogBase) + ".json",
                                   .publicKeyHex = key_.PublicKeyHex(),
                                   .cacheFolder = content_.string() + "-cache"});
        Engine::AssetOperation init = Engine::Assets::InitializeAsync();
        ASSERT_TRUE(StepUntil([&] { return init.IsDone(); }));
        ASSERT_TRUE(init.Succeeded()) << init.Error();
    }

    /// Lists a wrong SHA-256 for one asset in the published catalogue and signs it again.
    void ListWrongDigestFor(const std::string& name) {
        const fs::path catalog = content_ / (std::string(kCatalogBase) + ".json");
        auto json = nlohmann::ordered_json::parse(std::ifstream(catalog));
        for (auto& asset : json["assets"]) {
            // A well-formed digest of some other text, so the load fails on the comparison and not
            // on the format.
            if (asset["name"] == name) asset["sha256"] = Engine::Sha256::HexOf(std::string_view("other code"));
        }
        // The same string is written, hashed and signed, so the catalogue itself still passes its
        // check and only the listed module digest is wrong. Each temporary stream closes at the
        // end of its statement, so both files are complete before Initialize reads them.
        const std::string text = json.dump();
        std::ofstream(catalog, std::ios::trunc) << text;
        const Engine::CatalogSignature signature{Engine::Sha256::HexOf(text), key_.SignHex(text)};
        std::ofstream(content_ / (std::string(kCatalogBase) + ".hash"), std::ios::trunc) << signature.ToText();
        Initialize();
    }

    /// Steps frames (letting workers run between them) until done() or the time limit.
    bool StepUntil(const std::function<bool()>& done, const std::function<void()>& afterFrame = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
        // The condition is tested before the first step, so finished work costs no frame and
        // afterFrame isn't called for it.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Engine::FrameLoop::Step(kFrame);
            if (afterFrame) afterFrame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // True means only that the task has ended, whether it succeeded or faulted. Callers check the
    // status themselves.
    bool Finish(Engine::Task<>& task) {
        return StepUntil([&] { return task.Status() != TaskStatus::Pending; });
    }

    // Asking for the result of a faulted task throws, and the exception's text is the failure. A
    // task that succeeded gives an empty string.
    static std::string FailureOf(Engine::Task<>& task) {
        try {
            task.GetResultBlocking(1);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // The names come in the map's sorted order, not in the order of loading, so they are compared
    // with FirstModules.
    std::vector<std::string> LoadedNames() const {
        std::vector<std::string> names;
        for (const auto& [name, module] : hotCode_->hotCodes) names.push_back(name);
        return names;
    }

    /// The first count names of CodeLoadOrder, sorted as the map keeps them.
    static std::vector<std::string> FirstModules(std::size_t count) {
        std::vector<std::string> names = LoadOrder();
        // The cut must come before the sort. FirstModules(4) takes the first four to load,
        // GameCode.Data through GameCode.Character, and then puts Character ahead of Data. Sorting
        // first would pick the wrong four.
        names.resize(count);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Puts a variant of the entry module straight into the map, without assets or the six modules
    // before it. The digest is computed from the very bytes being loaded, so it always matches and
    // the test gets as far as the type and method lookup.
    void LoadEntryVariant(const char* variant) {
        const fs::path folder = fs::path(VELTO_VARIANT_DIR) / variant;
        const std::vector<std::uint8_t> code = ReadBytes(folder / "GameCode.Bootstrap.Hot.so");
        const std::vector<std::uint8_t> symbols = ReadBytes(folder / "GameCode.Bootstrap.Hot.pdb");
        std::shared_ptr<const Engine::CodeModule> module;
        std::string error;
        ASSERT_TRUE(Engine::CodeLoader::TryLoad("GameCode.Bootstrap.Hot", code, symbols,
                                                Engine::CodeLoader::Sha256Hex(code), module, error))
            << error;
        hotCode_->hotCodes["GameCode.Bootstrap.Hot"] = module;
    }

    // Made anew for each test. Publish, ListWrongDigestFor and Initialize must all use this one
    // key, or the signature wouldn't match the public key.
    Tools::SigningKey key_ = Tools::SigningKey::Generate();
    fs::path content_;
    int published_ = 0;
    std::shared_ptr<GameBootstrapHotCode> hotCode_;
};

TEST_F(GameBootstrapHotCodeTest, LoadsInCodeLoadOrderWhateverOrderTheAssetsArriveIn) {
    std::vector<ContentSource> assets = ModuleAssets();
    const fs::path data = fs::path(VELTO_MODULE_DIR) / "GameCode.Data";
    assets.push_back(Asset("GameCode.Extra.so", data.string() + ".so"));   // paired, not in the order
    assets.push_back(Asset("GameCode.Extra.pdb", data.string() + ".pdb"));
    assets.push_back(Asset("GameCode.UI.so.bak", data.string() + ".so"));  // pairs as "GameCode.UI.so"
    // The fixed seed gives the same order on each run, so a failure can be repeated.
    std::shuffle(assets.begin(), assets.end(), std::mt19937(7));
    Publish(assets);
    Engine::LogCapture capture;

    Engine::Task<> loading = hotCode_->LoadCode();
    std::set<std::size_t> countsSeen;
    // The second callback runs after each frame and checks that the modules stored so far are
    // exactly the first ones of the load order, with no gaps.
    ASSERT_TRUE(StepUntil([&] { return loading.Status() != TaskStatus::Pending; }, [&] {
        const std::vector<std::string> loaded = LoadedNames();
        EXPECT_EQ(loaded, FirstModules(loaded.size())) << "loaded out of CodeLoadOrder";
        countsSeen.insert(loaded.size());
    }));

    ASSERT_EQ(loading.Status(), TaskStatus::Succeeded) << FailureOf(loading);
    EXPECT_EQ(LoadedNames(), FirstModules(7));
    countsSeen.erase(0);  // seen only when the first frame ends before the first module is back
    EXPECT_EQ(countsSeen, (std::set<std::size_t>{1, 2, 3, 4, 5, 6, 7})) << "one module per main-thread return";
    std::vector<std::string> arrivals;
    // A compile line is expected for every asset in order of arrival, the three extra files
    // included: 14 module files and 3 extras make 17 lines. The extras are logged but never appear
    // among the loaded modules.
    for (const ContentSource& asset : assets) arrivals.push_back("Compile Code Dll:" + asset.name);
    std::vector<std::string> compileLines = capture.Texts(Engine::LogLevel::Info);
    std::erase_if(compileLines, [](const std::string& line) { return line.rfind("Compile Code Dll:", 0) != 0; });
    EXPECT_EQ(compileLines, arrivals);
    // The loader must have released every asset it took, including those that belong to no module
    // in the order.
    for (const ContentSource& asset : assets) EXPECT_EQ(Engine::Assets::ReferenceCount(asset.key), 0) << asset.key;
}

// A failure must stop the load at the module concerned and leave the earlier ones in place.
// GameCode.Character is fourth in the order, so losing its symbols leaves three modules. Losing
// GameCode.Network, the fifth, leaves four.
TEST_F(GameBootstrapHotCodeTest, MissingAssetFailsAtThatModuleAndKeepsTheModulesBefore) {
    struct Case {
        const char* name;
        std::vector<const char*> removed;
        std::size_t loadedBefore;
        const char* failure;
    };
    const std::vector<Case> cases = {
        {"FirstModuleAbsent", {"GameCode.Data.so", "GameCode.Data.pdb"}, 0, "no assets for module GameCode.Data"},
        {"SymbolsMissing", {"GameCode.Character.pdb"}, 3, "module GameCode.Character has no symbol asset"},
        {"CodeMissing", {"GameCode.Network.so"}, 4, "module GameCode.Network has no code asset"},
        {"EntryModuleAbsent", {"GameCode.Bootstrap.Hot.so", "GameCode.Bootstrap.Hot.pdb"}, 6,
         "no assets for module GameCode.Bootstrap.Hot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ContentSource> assets = ModuleAssets();
        for (const char* name : c.removed) Remove(assets, name);
        assets.push_back(Asset(kMetadataFile, fs::path(VELTO_MODULE_DIR) / kMetadataFile, kMetaLabel));
        Publish(assets);
        // A load keeps modules that are already in the map, so without this the modules of the
        // previous case would be counted in this one.
        hotCode_->hotCodes.clear();

        Engine::Task<> compiling = hotCode_->HotCompileCode();
        ASSERT_TRUE(Finish(compiling));

        EXPECT_EQ(compiling.Status(), TaskStatus::Faulted);
        EXPECT_EQ(FailureOf(compiling), c.failure);
        EXPECT_EQ(LoadedNames(), FirstModules(c.loadedBefore));
    }
}

TEST_F(GameBootstrapHotCodeTest, RetryAfterAFailedLoadKeepsTheModulesLoadedBefore) {
    std::vector<ContentSource> assets = ModuleAssets();
    Remove(assets, "GameCode.Network.so");
    Publish(assets);
    Engine::Task<> first = hotCode_->LoadCode();
    ASSERT_TRUE(Finish(first));
    ASSERT_EQ(first.Status(), TaskStatus::Faulted);
    ASSERT_EQ(LoadedNames(), FirstModules(4));
    // Copies the map, and its shared pointers keep the first modules alive. A module loaded again
    // would therefore have a different address, which the comparison at the end would show.
    const auto before = hotCode_->hotCodes;

    // The retry gets a complete set from a new folder, with the asset system reset in between,
    // while hotCodes is left as it is.
    Publish(ModuleAssets());
    Engine::Task<> retry = hotCode_->LoadCode();
    ASSERT_TRUE(Finish(retry));
    ASSERT_EQ(retry.Status(), TaskStatus::Succeeded) << FailureOf(retry);
    EXPECT_EQ(LoadedNames(), FirstModules(7));
    for (const auto& [name, module] : before) EXPECT_EQ(hotCode_->hotCodes.at(name), module) << name << " loaded again";
}

TEST_F(GameBootstrapHotCodeTest, TamperedModuleIsRefused) {
    struct Case {
        const char* name;
        std::function<void()> tamper;
        std::size_t loadedBefore;
        const char* failure;
    };
    // The two cases fail at different depths. A wrong digest in the catalogue stops only the
    // module it is listed for, so the three before it load. A changed bundle spoils the file that
    // holds all the code, so not even the first module arrives.
    const std::vector<Case> cases = {
        {"CatalogueListsOtherCode", [&] { ListWrongDigestFor("GameCode.Character.so"); }, 3,
         "module GameCode.Character: code SHA-256 "},
        {"BundleChanged",
         [&] {
             // Opening for both input and output keeps the existing content, where output alone
             // would empty the file. A single byte is then overwritten.
             std::fstream bundle(content_ / kCodeBundle, std::ios::in | std::ios::out | std::ios::binary);
             bundle.seekp(100);
             bundle.put('\x7f');
         },
         0, "no assets for module GameCode.Data (loading its label failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(ModuleAssets());
        // Has to follow Publish, which writes the files that are changed here.
        c.tamper();
        hotCode_->hotCodes.clear();

        Engine::Task<> loading = hotCode_->LoadCode();
        ASSERT_TRUE(Finish(loading));

        EXPECT_EQ(loading.Status(), TaskStatus::Faulted);
        const std::string failure = FailureOf(loading);
        // Looks for a part of the text only, because the messages go on with details such as the
        // digest.
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        EXPECT_EQ(LoadedNames(), FirstModules(c.loadedBefore));
    }
}

TEST_F(GameBootstrapHotCodeTest, MissingEntryModuleTypeOrMethodFailsTheEntryTask) {
    using Entry = Engine::Task<> (GameBootstrapHotCode::*)();
    struct Case {
        const char* name;
        const char* variant;
        Entry entry;
        const char* failure;
    };
    const std::vector<Case> cases = {
        {"NothingLoaded", nullptr, &GameBootstrapHotCode::WarmUpSingletons,
         "module GameCode.Bootstrap.Hot is not loaded"},
        {"NoEntryType", "no_type", &GameBootstrapHotCode::WarmUpServerConnection,
         "module GameCode.Bootstrap.Hot has no type GameCode.Bootstrap.BootstrapHotScriptAccess"},
        {"NoMethod", "no_method", &GameBootstrapHotCode::MarkServerReady,
         "type GameCode.Bootstrap.BootstrapHotScriptAccess has no method MarkServerReady"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hotCode_->hotCodes.clear();
        // With no variant the map stays empty, which is the case of an entry call before any load.
        if (c.variant != nullptr) LoadEntryVariant(c.variant);

        // No frame is stepped before the status is checked, so a failed lookup must fault the task
        // at once.
        Engine::Task<> entry = (hotCode_.get()->*c.entry)();

        EXPECT_EQ(entry.Status(), TaskStatus::Faulted);
        EXPECT_EQ(FailureOf(entry), c.failure);
    }
}

// Shows both results of an entry call: MarkServerReady succeeds and leaves its log line, while the
// warm-up faults because no manager exists. The module's own failure text must reach the caller's
// task unchanged.
TEST_F(GameBootstrapHotCodeTest, EntryMethodRunsAndPassesItsFailureOn) {
    Publish(WithAudioTemplate(ModuleAssets()));
    Engine::Task<> loading = hotCode_->LoadCode();
    ASSERT_TRUE(Finish(loading));
    ASSERT_EQ(loading.Status(), TaskStatus::Succeeded) << FailureOf(loading);
    Engine::LogCapture capture;

    Engine::Task<> ready = hotCode_->MarkServerReady();
    Engine::Task<> warmUp = hotCode_->WarmUpSingletons();  // the start-up has made no network manager
    ASSERT_TRUE(Finish(ready) && Finish(warmUp));

    EXPECT_EQ(ready.Status(), TaskStatus::Succeeded) << FailureOf(ready);
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, "[GameCode] Server ready"));
    EXPECT_EQ(warmUp.Status(), TaskStatus::Faulted);
    EXPECT_EQ(FailureOf(warmUp), "no NetworkManager in the loaded scenes");
}

TEST_F(GameBootstrapHotCodeTest, EntryCallsListenOrConnectByRole) {
    struct Case {
        const char* name;
        bool asServer;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"Server", true, {"[GameCode] Listening on port 7770"}},
        {"Client", false, {"[GameCode] Joined as client 0", "[GameCode] Connected"}},
    };
    Publish(WithAudioTemplate(ModuleAssets()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty world, a newly set role and no loaded modules, so nothing
        // of the server case is left for the client case.
        Engine::FrameLoop::ResetWorld();
        GameCorePublicAccess::ResetForTests();
        c.asServer ? GameCorePublicAccess::MarkAsServer() : GameCorePublicAccess::MarkAsClient();
        hotCode_->hotCodes.clear();
        Engine::Task<> loading = hotCode_->LoadCode();
        ASSERT_TRUE(Finish(loading));
        auto network = std::make_shared<Engine::Net::MemoryNetwork>();
        auto& manager = Engine::SceneObject::Create("Network").AddComponent<Engine::Net::NetworkManager>();
        manager.UseMemoryNetwork(network);
        // Both managers share one memory network, so the client can reach this one. In the server
        // case it is created but not started.
        auto& remoteServer = Engine::SceneObject::Create("Remote server").AddComponent<Engine::Net::NetworkManager>();
        remoteServer.UseMemoryNetwork(network);
        if (!c.asServer) {
            // Uses the address and port that the client's manager already holds, so something is
            // listening there when it connects.
            ASSERT_TRUE(remoteServer.StartServer(manager.address, manager.port));
        }
        Engine::LogCapture capture;

        Engine::Task<> warmUp = hotCode_->WarmUpSingletons();
        // The warm-up is finished before the connection step starts, so the two tasks don't
        // overlap.
        ASSERT_TRUE(Finish(warmUp));
        Engine::Task<> connecting = hotCode_->WarmUpServerConnection();
        ASSERT_TRUE(Finish(connecting));

        EXPECT_EQ(warmUp.Status(), TaskStatus::Succeeded) << FailureOf(warmUp);
        EXPECT_EQ(connecting.Status(), TaskStatus::Succeeded) << FailureOf(connecting);
        EXPECT_EQ(c.asServer ? manager.IsServerStarted() : manager.IsClientStarted(), true);
        std::vector<std::string> lines = capture.Texts(Engine::LogLevel::Info);
        std::erase_if(lines, [](const std::string& line) { return line.rfind("[GameCode] ", 0) != 0; });
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(GameBootstrapHotCodeTest, FramesKeepRunningWhileAModuleLoads) {
    std::vector<ContentSource> assets = ModuleAssets();
    const fs::path gated = fs::path(VELTO_VARIANT_DIR) / "gate";
    // Code and symbols are replaced together, so the module remains a matching pair from the same
    // build.
    Replace(assets, "GameCode.UI.so", gated / "GameCode.UI.so");
    Replace(assets, "GameCode.UI.pdb", gated / "GameCode.UI.pdb");
    Publish(assets);
    auto& counter = Engine::SceneObject::Create("Loading screen").AddComponent<FrameCounter>();
    {
        // The gate is closed before the load starts, because a module that found it open would
        // pass straight through. The flag entered is cleared so that only this load can set it.
        std::lock_guard lock(gate.mutex);
        gate.open = false;
        gate.entered = false;
    }
    // Reads the flag under the mutex, because the thread that loads the module writes it.
    auto entered = [] {
        std::lock_guard lock(gate.mutex);
        return gate.entered;
    };

    Engine::Task<> loading = hotCode_->LoadCode();
    // From here on the load is known to be waiting in the gate, so the frames counted next all run
    // during a held load.
    ASSERT_TRUE(StepUntil(entered));
    const int framesBefore = counter.frames;
    constexpr int kFramesWhileHeld = 30;
    StepFrames(kFramesWhileHeld);

    EXPECT_EQ(counter.frames - framesBefore, kFramesWhileHeld);
    EXPECT_EQ(loading.Status(), TaskStatus::Pending);
    // GameCode.UI is the sixth module, so the five before it are stored while it waits.
    EXPECT_EQ(LoadedNames(), FirstModules(5)) << "the held module must not be stored yet";
    {
        std::lock_guard lock(gate.mutex);
        // The lock ends with this block, before the notification, so the woken thread can take the
        // mutex straight away.
        gate.open = true;
    }
    gate.changed.notify_all();
    ASSERT_TRUE(Finish(loading));
    EXPECT_EQ(loading.Status(), TaskStatus::Succeeded) << FailureOf(loading);
    EXPECT_EQ(LoadedNames(), FirstModules(7));
}

// Registers each metadata image and logs its result before the modules load. The image with the
// other ABI version is logged with 2 instead of 0, yet the task still succeeds and all seven
// modules load. Having no image at all is accepted too.
TEST_F(GameBootstrapHotCodeTest, HotCompileCodeRegistersEveryMetadataImageThenLoads) {
    struct Case {
        const char* name;
        std::vector<ContentSource> metadata;
        std::vector<std::string> lines;
    };
    const fs::path accepted = fs::path(VELTO_MODULE_DIR) / kMetadataFile;
    const fs::path otherAbi = TestFolder() / "OtherAbi.json";
    // An output stream creates no folders, so this one must exist first. The file must also be
    // written before the cases are built, because Asset() reads it there.
    fs::create_directories(TestFolder());
    std::ofstream(otherAbi) << R"({"abiVersion": 2, "requires": []})";
    const std::vector<Case> cases = {
        {"Two", {Asset(kMetadataFile, accepted, kMetaLabel), Asset("OtherAbi.json", otherAbi, kMetaLabel)},
         {"Metadata assets: 2", "Register metadata GameScriptMetadata.json: 0", "Register metadata OtherAbi.json: 2"}},
        {"NoneUnderTheLabel", {}, {"Metadata assets: 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ContentSource> assets = ModuleAssets();
        assets.insert(assets.end(), c.metadata.begin(), c.metadata.end());
        Publish(assets);
        hotCode_->hotCodes.clear();
        Engine::LogCapture capture;

        Engine::Task<> compiling = hotCode_->HotCompileCode();
        ASSERT_TRUE(Finish(compiling));

        EXPECT_EQ(compiling.Status(), TaskStatus::Succeeded) << FailureOf(compiling);
        EXPECT_EQ(LoadedNames(), FirstModules(7));
        std::vector<std::string> lines = capture.Texts(Engine::LogLevel::Info);
        // The first letter is left out so that one search finds both "Metadata assets: 2" and
        // "Register metadata OtherAbi.json: 2".
        std::erase_if(lines, [](const std::string& line) { return line.find("etadata") == std::string::npos; });
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
}  // namespace GameCode::Bootstrap
