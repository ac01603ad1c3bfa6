#include "src/bootstrap/GameBootstrapHotCode.h"

#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets/AssetAwait.h"
#include "engine/assets/Assets.h"
#include "engine/assets/TextAsset.h"
#include "engine/codeloader/CodeLoader.h"
#include "engine/codeloader/TaskMethodSignature.h"
#include "engine/core/Log.h"
#include "engine/tasks/TaskWaits.h"
#include "src/core/access/GameCorePublicAccess.h"

namespace GameCode::Bootstrap {
namespace {

using Engine::TextAsset;
using TextAssets = std::vector<std::shared_ptr<TextAsset>>;

struct CodePair {
    std::shared_ptr<TextAsset> dll;
    std::shared_ptr<TextAsset> pdb;
};

// Pairs code and symbol assets by module name as they arrive, in whatever order.
class CodePairs {
public:
    void Add(const std::shared_ptr<TextAsset>& asset) {
        const std::string moduleName = ModuleNameOf(asset->Name());
        // The index is taken before the vector grows, so a new name gets the slot appended next.
        // If "A.pdb" comes first, "A" maps to 0; "A.dll" then finds 0 and fills the other half of
        // that pair.
        auto [at, added] = indexOf_.try_emplace(moduleName, pairs_.size());
        if (added) pairs_.emplace_back();
        CodePair& pair = pairs_[at->second];
        (IsSymbols(asset->Name()) ? pair.pdb : pair.dll) = asset;
    }

    /// Throws when the module lacks its pair or one of its two assets.
    const CodePair& Take(const std::string& moduleName, const std::string& loadError) const {
        // The reference returned points into pairs_, and a later Add may move the elements.
        // LoadCode therefore takes pairs only after its wait for the load.
        const auto at = indexOf_.find(moduleName);
        if (at == indexOf_.end()) {
            throw std::out_of_range("no assets for module " + moduleName +
                                    (loadError.empty() ? "" : " (loading its label failed: " + loadError + ")"));
        }
        const CodePair& pair = pairs_[at->second];
        if (!pair.dll) throw std::runtime_error("module " + moduleName + " has no code asset");
        if (!pair.pdb) throw std::runtime_error("module " + moduleName + " has no symbol asset");
        return pair;
    }

private:
    static std::string ModuleNameOf(const std::string& assetName) {
        // Only the last extension is cut, because module names contain dots themselves:
        // "GameCode.Bootstrap.Hot.dll" gives "GameCode.Bootstrap.Hot".
        const std::size_t dot = assetName.rfind('.');
        return dot == std::string::npos ? assetName : assetName.substr(0, dot);
    }
    static bool IsSymbols(const std::string& assetName) {
        return assetName.find(GameBootstrapHotCode::kSymbolMark) != std::string::npos;
    }

    std::vector<CodePair> pairs_;
    std::map<std::string, std::size_t> indexOf_;
};

// The SHA-256 the signed catalogue lists for this code asset (by name under the label). When the
// name is listed more than once, the entry these bytes match; the loader checks the bytes again.
std::string CatalogueDigestOf(const std::string& label, const TextAsset& code) {
    const Engine::ContentCatalog* catalog = Engine::Assets::Catalog();
    if (catalog == nullptr) return {};
    const std::string actual = Engine::CodeLoader::Sha256Hex(code.Bytes());
    std::string listed;
    for (const Engine::CatalogAsset* asset : catalog->Resolve(label)) {
        if (asset->name != code.Name()) continue;
        const std::string digest = asset->sha256;
        if (digest == actual) return digest;
        // Keeps the first digest as the fallback. If no entry matches, the caller gets a digest
        // that differs from these bytes; a name that is not listed gives an empty string.
        if (listed.empty()) listed = digest;
    }
    return listed;
}

std::string LoadError(const Engine::AssetOperation& load) {
    // Validity comes first, so a released operation is never asked for its outcome.
    if (!load.IsValid()) return "the load was released";
    return load.Succeeded() ? "" : load.Error();
}

// Someone else may have released the operation during the wait.
void ReleaseIfValid(const Engine::AssetOperation& load) {
    if (load.IsValid()) Engine::Assets::Release(load);
}

}  // namespace

Engine::Task<> GameBootstrapHotCode::HotCompileCode() {
    // Held in the coroutine's frame, this keeps the object alive across the waits. It throws
    // std::bad_weak_ptr if no shared pointer owns the object.
    const auto self = shared_from_this();
    auto load = Engine::Assets::LoadAssetsAsync<TextAsset>(metaDllReference);
    co_await Engine::WaitAsync(load);
    // A load released during the wait counts as no metadata, and the code load still follows.
    const TextAssets metadata = load.IsValid() ? load.Result() : TextAssets{};
    Engine::Log::Info("Metadata assets: " + std::to_string(metadata.size()));
    for (const std::shared_ptr<TextAsset>& asset : metadata) {
        if (!asset) continue;
        const auto result = Engine::CodeLoader::RegisterMetadata(asset->Bytes());
        Engine::Log::Info("Register metadata " + asset->Name() + ": " + std::to_string(static_cast<int>(result)));
    }
    ReleaseIfValid(load);
    co_await LoadCode();
}

Engine::Task<> GameBootstrapHotCode::LoadCode() {
    const auto self = shared_from_this();
    // Shared with the callback, so the pairs stay valid for as long as either the callback or this
    // coroutine holds them.
    auto pairs = std::make_shared<CodePairs>();
    auto load = Engine::Assets::LoadAssetsAsync<TextAsset>(hotDllReference, [pairs](const std::shared_ptr<TextAsset>& asset) {
        Engine::Log::Info(std::string(kCompileLinePrefix) + asset->Name());
        pairs->Add(asset);
    });
    co_await Engine::WaitAsync(load);
    for (std::string_view moduleName : Core::GameCorePublicAccess::CodeLoadOrder) {
        const std::string name(moduleName);
        // A retry after a failed load keeps what loaded before: loading a module twice would give
        // the process two copies of its statics.
        if (hotCodes.contains(name)) continue;
        // The load's error only adds detail for a module without any asset. A failed load does not
        // stop the loop by itself, so modules whose two assets did arrive are still tried.
        const CodePair& pair = pairs->Take(name, LoadError(load));
        const std::string digest = CatalogueDigestOf(hotDllReference, *pair.dll);
        std::shared_ptr<const Engine::CodeModule> module;
        std::string error;
        // A catch handler cannot contain co_await, so the exception is stored here, carried back
        // to the main thread and rethrown there.
        std::exception_ptr thrown;
        co_await Engine::SwitchToThreadPool();
        try {
            Engine::CodeLoader::TryLoad(name, pair.dll->Bytes(), pair.pdb->Bytes(), digest, module, error);
        } catch (...) {
            thrown = std::current_exception();
        }
        // The switch back comes before any throw or write, so hotCodes is changed on the main
        // thread and callers see failures there too.
        co_await Engine::SwitchToMainThread();
        if (thrown) std::rethrow_exception(thrown);
        if (!module) throw std::runtime_error(error);
        hotCodes[name] = std::move(module);
    }
    ReleaseIfValid(load);
}

Engine::Task<> GameBootstrapHotCode::WarmUpSingletons() { return CallEntry("WarmUpSingletons"); }
Engine::Task<> GameBootstrapHotCode::WarmUpServerConnection() { return CallEntry("WarmUpServerConnection"); }
Engine::Task<> GameBootstrapHotCode::MarkServerReady() { return CallEntry("MarkServerReady"); }

// The name is taken by value so that the coroutine owns its text after the calling wrapper has
// returned.
Engine::Task<> GameBootstrapHotCode::CallEntry(std::string methodName) {
    const auto self = shared_from_this();
    const auto found = hotCodes.find(std::string(kEntryModule));
    if (found == hotCodes.end()) throw std::out_of_range("module " + std::string(kEntryModule) + " is not loaded");
    const Engine::ModuleType* type = found->second->FindType(kEntryType);
    if (type == nullptr) {
        throw std::runtime_error("module " + std::string(kEntryModule) + " has no type " + std::string(kEntryType));
    }
    const Engine::ModuleMethod* method = type->FindMethod(methodName);
    if (method == nullptr) throw std::runtime_error("type " + std::string(kEntryType) + " has no method " + methodName);
    // The delegate is a local of this coroutine, so it outlives the task it starts, which is
    // awaited to its end.
    const AsyncAwaitableDelegate call = method->CreateDelegate<Engine::Task<>()>();
    co_await call();
}

}  // namespace GameCode::Bootstrap
