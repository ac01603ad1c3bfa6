/*
 * Implements the asset operations as jobs that advance by repeated Step calls: fetching the
 * catalogue, downloading bundles, loading assets, copying templates and building scenes. Jobs that
 * take a key first wait for the catalogue, starting its initialisation if needed, and those that
 * need bundles then join shared downloads through BundleJob. LoadJob adds references to the loaded
 * assets, which pass to the operation's release action on success and go back through GiveBack on
 * failure or cancel. Template copies are made in BeforeComplete, whereas a scene is built over
 * several steps. The Assets functions at the end create the jobs and hand them to Start.
 */
#include <fmt/format.h>

#include "engine/assets/AssetSystem.h"
#include "engine/assets/CatalogSignature.h"
#include "engine/assets/TextFetch.h"
#include "engine/core/Application.h"

namespace Engine {
namespace AssetsDetail {
namespace {

// Fetches the hash file first, and the catalogue only when the cached copy does not match it. The
// phases fall through within one Step, so content that is there at once needs no second step;
// while a fetch is pending, Step returns and the next one polls again.
class InitializeJob : public Job {
public:
    using Job::Job;
    void Step() override {
        AssetSystem& sys = Sys();
        if (phase_ == 0) {
            if (sys.settings.contentRoot.empty()) return Fail(kNotConfiguredError);
            sys.cache = std::make_unique<AssetCache>(sys.settings.cacheFolder.empty()
                                                         ? Application::CacheFolder() / "content"
                                                         : sys.settings.cacheFolder);
            sys.cache->RemoveStaleParts();
            hashFetch_.Start(Join(sys.settings.contentRoot, HashName()), AssetSettings::kMaxHashFileBytes);
            phase_ = 1;
        }
        if (phase_ == 1) {
            if (!hashFetch_.Poll()) return;
            if (!hashFetch_.ok) return Fail(hashFetch_.error);
            std::string error;
            if (!CatalogSignature::TryParse(hashFetch_.text, signature_, error)) return Fail(error);
            // The name at the final URL decides the release: catalog_7.hash becomes catalog_7.json
            // by cutting the 5 characters of the ending. The result is both the file name in the
            // cache and the source of the expected version.
            jsonName_ = LastSegment(hashFetch_.finalUrl);
            if (jsonName_.ends_with(".hash")) jsonName_ = jsonName_.substr(0, jsonName_.size() - 5) + ".json";
            if (std::optional<std::string> cached = sys.cache->ReadCatalog(jsonName_);
                cached && Sha256::HexOf(*cached) == signature_.sha256) {
                return Accept(*cached, false);
            }
            jsonFetch_.Start(Join(sys.settings.contentRoot, sys.settings.catalogName), sys.settings.maxCatalogBytes);
            phase_ = 2;
        }
        if (phase_ == 2) {
            if (!jsonFetch_.Poll()) return;
            if (!jsonFetch_.ok) return Fail(jsonFetch_.error);
            Accept(jsonFetch_.text, true);
        }
    }

private:
    static std::string HashName() {
        std::string name = Sys().settings.catalogName;
        std::size_t dot = name.find_last_of('.');
        return (dot == std::string::npos ? name : name.substr(0, dot)) + ".hash";
    }
    // The signature is checked before parsing, the version after it, because the version is read
    // from the parsed catalogue. Sys().catalog is filled only when these checks pass. A failed
    // store is just logged, since the catalogue in memory can still be used.
    void Accept(const std::string& json, bool store) {
        AssetSystem& sys = Sys();
        std::string error;
        if (!signature_.Verify(json, sys.settings.publicKeyHex, error)) return Fail(error);
        ContentCatalog catalog;
        if (!ContentCatalog::TryParse(json, catalog, error)) return Fail(error);
        // The signature holds for any release; only the version inside it tells an old one apart.
        if (const std::string wanted = ContentCatalog::VersionOfName(jsonName_); catalog.Version() != wanted) {
            return Fail(fmt::format(kWrongVersionError, jsonName_,
                                    catalog.Version().empty() ? std::string("none") : catalog.Version(), wanted));
        }
        if (store && !sys.cache->WriteCatalog(jsonName_, json, error)) Log::Warning(error);
        sys.catalog = std::move(catalog);
        Succeed(std::any(true));
    }

    int phase_ = 0;
    TextFetch hashFetch_;
    TextFetch jsonFetch_;
    CatalogSignature signature_;
    std::string jsonName_;
};

// The initialisation a job waits for: the running one, or a new one when none ran or the last
// one failed. Started inside a step, it is stepped at once so that a local root completes now.
std::shared_ptr<OperationState> InitializationToWaitFor() {
    AssetSystem& sys = Sys();
    if (!sys.init || (sys.init->done && sys.init->status == OperationStatus::Failed)) {
        // Called from within a step, so Start only queues the job. The state must be stored before
        // the loop below, which finds the new job by it.
        sys.init = Start<InitializeJob>().State();
        for (const auto& job : sys.jobs) {
            if (job->StatePtr() == sys.init) StepJob(*job);
        }
    }
    return sys.init;
}

// Base of the jobs that need the catalogue and some bundles in the cache.
class BundleJob : public Job {
public:
    using Job::Job;
    // A job that is dropped without completing still leaves its downloads. LeaveAll can run more
    // than once because it empties the list.
    ~BundleJob() override { LeaveAll(); }
    void GiveBack() override { LeaveAll(); }

protected:
    /// True when the catalogue is there; fails the job when its initialisation failed.
    bool NeedCatalog() {
        if (Sys().catalog) return true;
        // Kept for the life of the job, so that a failed initialisation fails this job instead of
        // being started afresh by its next step.
        if (!init_) init_ = InitializationToWaitFor();
        // Read again because stepping the initialisation may have filled the catalogue although
        // its operation is not done yet, for instance under test latency.
        if (Sys().catalog) return true;
        if (init_->done) Fail(init_->error);
        return false;
    }
    std::string Missing(const std::string& key) const { return fmt::format(kMissingKeyError, key); }
    /// Failure message injected for this key, if any.
    bool InjectedFailure(const std::string& key) {
        const auto& failing = Sys().controls.FailingKeys();
        auto it = failing.find(key);
        if (it == failing.end()) return false;
        Fail(it->second.empty() ? Missing(key) : it->second);
        return true;
    }
    // Meant to run once per job, because it adds to totalBytes and joins downloads. Only bundles
    // absent from the cache count: with 10 MB cached and 4 MB missing, the total is 4 MB.
    void RequireBundles(const std::vector<const CatalogBundle*>& bundles) {
        for (const CatalogBundle* bundle : bundles) {
            if (Sys().cache->Has(*bundle)) continue;
            WarnIfDamaged(*bundle);
            waits_.push_back(JoinDownload(*bundle));
            State().download.totalBytes += bundle->size;
        }
        requested_ = true;
    }
    /// True once every required bundle is cached; fails the job on the first failed download.
    bool BundlesReady() {
        std::uint64_t received = 0;
        bool allDone = true;
        for (const auto& wait : waits_) {
            received += std::min(wait->received, wait->bundle.size);
            if (wait->done && !wait->ok) {
                // Fail comes first because wait refers to an element of the list that LeaveAll
                // clears.
                Fail(wait->error);
                LeaveAll();
                return false;
            }
            allDone = allDone && wait->done;
        }
        // After the waits are left, later calls find none and sum to 0; the maximum keeps the
        // reported bytes from falling back. Such a call returns true, which LoadJob relies on
        // while it waits for decoding.
        State().download.downloadedBytes = std::max(State().download.downloadedBytes, received);
        SetProgress(State().download.Percent() * DownloadShare());
        if (allDone) LeaveAll();
        return allDone;
    }
    virtual float DownloadShare() const { return 1.0f; }
    bool requested_ = false;

private:
    void LeaveAll() {
        for (const auto& wait : waits_) LeaveDownload(wait);
        waits_.clear();
    }
    std::vector<std::shared_ptr<BundleDownload>> waits_;
    std::shared_ptr<OperationState> init_;
};

// Sums the bundles that are not in the cache, so 0 means that nothing has to be downloaded, while
// an unknown key is a failure. The result must be an std::int64_t, the type of the operation that
// GetDownloadSizeAsync returns.
class DownloadSizeJob : public BundleJob {
public:
    DownloadSizeJob(std::shared_ptr<OperationState> state, std::string key) : BundleJob(std::move(state)), key_(std::move(key)) {}
    void Step() override {
        if (!NeedCatalog()) return;
        if (InjectedFailure(key_)) return;
        if (Sys().catalog->Resolve(key_).empty()) return Fail(Missing(key_));
        std::int64_t size = 0;
        for (const CatalogBundle* bundle : Sys().catalog->BundlesFor(key_)) {
            if (!Sys().cache->Has(*bundle)) size += static_cast<std::int64_t>(bundle->size);
        }
        Succeed(std::any(size));
    }

private:
    std::string key_;
};

class DownloadJob : public BundleJob {
public:
    DownloadJob(std::shared_ptr<OperationState> state, std::string key) : BundleJob(std::move(state)), key_(std::move(key)) {}
    void Step() override {
        if (!NeedCatalog()) return;
        if (!requested_) {
            if (InjectedFailure(key_)) return;
            if (Sys().catalog->Resolve(key_).empty()) return Fail(Missing(key_));
            RequireBundles(Sys().catalog->BundlesFor(key_));
        }
        if (BundlesReady()) Succeed(std::any());
    }

private:
    std::string key_;
};

// Loads one or several assets (with their bundles) and holds one reference to each.
class LoadJob : public BundleJob {
public:
    LoadJob(std::shared_ptr<OperationState> state, std::string key, std::span<const AssetType> accepted, bool single)
        : BundleJob(std::move(state)), key_(std::move(key)), accepted_(accepted.begin(), accepted.end()), single_(single) {}

    void Step() override {
        if (!NeedCatalog()) return;
        if (!requested_ && !Resolve()) return;
        if (!BundlesReady()) return;
        // Goes on after the assets already held: with 3 wanted and 1 held it starts at index 1, so
        // that a repeated step does not acquire an asset twice.
        for (std::size_t i = held_.size(); i < wanted_.size(); ++i) {
            const CatalogAsset* asset = wanted_[i];
            std::string error;
            Acquired got = AcquireAsset(*asset, error);
            decodeWait_ = std::move(got.wait);
            if (decodeWait_) return;  // decoding on a worker: a later step takes it
            if (!got.object) {
                // One failed asset fails the whole operation, so the references taken so far go
                // back.
                GiveBack();
                return Fail(error);
            }
            held_.push_back(asset->key);
            loaded_.push_back(got.object);
            // Runs as soon as an asset is acquired, before the operation is done, and so also when
            // a later asset fails.
            if (perAsset_) perAsset_(got.object);
        }
        Loaded();
    }
    // Emptying the lists matters: after a failed step CompleteJob calls this a second time, and
    // the references must not be released twice.
    void GiveBack() override {
        BundleJob::GiveBack();
        decodeWait_ = DecodeWait();
        for (const std::string& key : held_) ReleaseAsset(key);
        held_.clear();
        loaded_.clear();
    }
    std::function<void()> ReleaseOnSuccess() override { return ReleaseAction(); }
    /// What Release must give back once the job completed.
    std::function<void()> ReleaseAction() {
        // The keys are copied because the job is destroyed after completion and this action may
        // run later. The job's destructor releases no assets for the same reason: after a success
        // the references belong to this action.
        return [keys = held_] {
            for (const std::string& key : keys) ReleaseAsset(key);
        };
    }

    // A single load needs wrap and a list load needs wrapList, set before Start, since Start can
    // run the job as far as Loaded. Jobs that override Loaded need neither.
    Assets::Wrap wrap;
    Assets::WrapList wrapList;
    void SetPerAsset(Assets::PerAsset perAsset) { perAsset_ = std::move(perAsset); }

protected:
    virtual void Loaded() {
        if (single_) {
            Succeed(wrap(loaded_.front()));
        } else {
            Succeed(wrapList(loaded_));
        }
    }
    const std::vector<std::shared_ptr<void>>& LoadedObjects() const { return loaded_; }
    const std::string& Key() const { return key_; }

private:
    bool Accepts(AssetType type) const { return std::find(accepted_.begin(), accepted_.end(), type) != accepted_.end(); }

    // Turns the key into the wanted assets and the bundles they need. Fail returns nothing, so the
    // comma expressions below record the failure and then yield false.
    bool Resolve() {
        if (InjectedFailure(key_)) return false;
        const ContentCatalog& catalog = *Sys().catalog;
        if (single_) {
            const CatalogAsset* asset = catalog.FindAsset(key_);
            if (asset == nullptr) return Fail(Missing(key_)), false;
            if (!Accepts(asset->type)) return Fail(fmt::format(kWrongTypeError, key_, ToString(asset->type))), false;
            wanted_.push_back(asset);
        } else {
            std::vector<const CatalogAsset*> all = catalog.Resolve(key_);
            if (all.empty()) return Fail(Missing(key_)), false;
            for (const CatalogAsset* asset : all) {
                // Other types are skipped without an error: a label that matches 3 assets, 1 of
                // them accepted, loads 1, and with none accepted wrapList gets an empty list. A
                // single load fails on a wrong type instead.
                if (Accepts(asset->type)) wanted_.push_back(asset);
            }
        }
        std::vector<const CatalogBundle*> bundles;
        for (const CatalogAsset* asset : catalog.WithDependencies(wanted_)) {
            const CatalogBundle* bundle = catalog.FindBundle(asset->bundle);
            if (std::find(bundles.begin(), bundles.end(), bundle) == bundles.end()) bundles.push_back(bundle);
        }
        RequireBundles(bundles);
        return true;
    }

    std::string key_;
    std::vector<AssetType> accepted_;
    bool single_;
    // These point into Sys().catalog, which must therefore stay in place while the job runs.
    std::vector<const CatalogAsset*> wanted_;
    std::vector<std::string> held_;
    std::vector<std::shared_ptr<void>> loaded_;
    Assets::PerAsset perAsset_;
    DecodeWait decodeWait_;
};

// Fillers for requests without a pose; Make does not read them when hasPose is false. The
// quaternion takes w first.
glm::vec3 kOrigin(0.0f);
glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

// Copies of a template, made when the operation completes so that a cancel leaves none.
struct CopyRequest {
    // The Assets functions fill these by position in a brace list, so the order of the fields
    // matters.
    int count = 1;
    Ref<Transform> parent;
    bool hasParent = false;
    bool hasPose = false;
    bool worldSpace = false;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};

    std::vector<Ref<SceneObject>> Make(const ObjectTemplate& original) const {
        Transform* under = parent.Get();  // a destroyed parent counts as none
        std::vector<Ref<SceneObject>> copies;
        // A negative count would turn into a huge size here, so InstantiateTemplateJob rejects it
        // beforehand; 0 gives an empty list.
        copies.reserve(static_cast<std::size_t>(count));
        try {
            for (int i = 0; i < count; ++i) {
                SceneObject* made = nullptr;
                // A pose takes precedence over worldSpace. Without one, a world-space copy is made
                // with no parent and attached afterwards, provided the parent still exists.
                if (hasPose) {
                    made = &original.Instantiate(under, position, rotation);
                } else if (worldSpace && under != nullptr) {
                    made = &original.Instantiate(nullptr);
                    made->GetTransform().SetParent(under, true);
                } else {
                    made = &original.Instantiate(under);
                }
                copies.emplace_back(made);
            }
        } catch (...) {
            // Either the full number of copies is returned or none remain; a copy that is already
            // gone is skipped.
            for (const Ref<SceneObject>& copy : copies) {
                if (copy) DestroyImmediate(*copy.Get());
            }
            throw;
        }
        return copies;
    }
};

class InstantiateTemplateJob : public Job {
public:
    InstantiateTemplateJob(std::shared_ptr<OperationState> state, std::shared_ptr<const ObjectTemplate> original,
                           CopyRequest request)
        : Job(std::move(state)), original_(std::move(original)), request_(std::move(request)) {}
    void Step() override {
        if (!original_) return Fail("Cannot instantiate a missing template");
        if (request_.count < 0) return Fail("Cannot instantiate a negative number of copies");
        Succeed(std::any());
    }
    void BeforeComplete() override { State().result = std::any(request_.Make(*original_)); }

private:
    std::shared_ptr<const ObjectTemplate> original_;
    CopyRequest request_;
};

class InstantiateKeyJob : public LoadJob {
public:
    InstantiateKeyJob(std::shared_ptr<OperationState> state, std::string key, CopyRequest request)
        : LoadJob(std::move(state), std::move(key), AssetTypesOf<ObjectTemplate>::kTypes, true),
          request_(std::move(request)) {}
    // Makes the copy and ties it to the operation's release. Because onRelease is set here,
    // CompleteJob does not use ReleaseOnSuccess, so the action must release the template itself,
    // which it does after destroying a copy that still exists. If Make throws, CompleteJob gives
    // the template reference back.
    void BeforeComplete() override {
        auto original = std::static_pointer_cast<ObjectTemplate>(LoadedObjects().front());
        Ref<SceneObject> copy = request_.Make(*original).front();
        State().result = std::any(copy);
        Sys().instances[copy.InstanceId()] = StatePtr();
        auto releaseTemplate = ReleaseAction();
        State().onRelease = [copy, releaseTemplate] {
            Sys().instances.erase(copy.InstanceId());
            if (copy) Destroy(*copy.Get());
            releaseTemplate();
        };
    }

protected:
    void Loaded() override { Succeed(std::any()); }

private:
    CopyRequest request_;
};

// Loads the scene asset, then instantiates its roots over as many steps as that takes. A filled
// asset_ marks the second stage, in which Step goes straight to Build.
class SceneJob : public LoadJob {
public:
    SceneJob(std::shared_ptr<OperationState> state, std::string key, LoadSceneMode mode)
        : LoadJob(std::move(state), std::move(key), AssetTypesOf<SceneAsset>::kTypes, true), mode_(mode) {}
    void Step() override {
        if (!asset_) {
            LoadJob::Step();
            return;
        }
        Build();
    }
    void GiveBack() override {
        // A partly built scene is unloaded before the reference to its asset goes back.
        if (scene_ != nullptr && scene_->IsLoaded()) SceneManager::UnloadScene(*scene_);
        scene_ = nullptr;
        LoadJob::GiveBack();
    }
    void BeforeComplete() override {
        State().result = std::any(scene_);
        auto releaseScene = ReleaseAction();
        State().onRelease = [scene = scene_, releaseScene] {
            if (scene != nullptr && scene->IsLoaded()) SceneManager::UnloadScene(*scene);
            releaseScene();
        };
    }

protected:
    // Downloads fill the first half of the progress and Build fills the second.
    float DownloadShare() const override { return 0.5f; }
    void Loaded() override {
        asset_ = std::static_pointer_cast<SceneAsset>(LoadedObjects().front());
        scene_ = &SceneManager::LoadScene(asset_->Name(), mode_);
        // At least 1 because Build divides by it. An empty scene reports 0.5 there, and
        // CompleteJob then sets 1.
        total_ = std::max<std::size_t>(1, asset_->ObjectCount());
        Build();
    }

private:
    void Build() {
        std::size_t builtThisStep = 0;
        // The limit is tested before a root is made, and a root is not split: with a limit of 40,
        // roots of 30 and 50 objects are both made in one step, and the next root waits for
        // another.
        while (next_ < asset_->Roots().size() && builtThisStep < Assets::kSceneObjectsPerFrame) {
            const ObjectTemplate& root = asset_->Roots()[next_++];
            SceneObject& object = root.Instantiate(nullptr);
            SceneManager::MoveObjectToScene(object, *scene_);
            builtThisStep += root.ObjectCount();
            built_ += root.ObjectCount();
        }
        // With 25 of 100 objects built this gives 0.5 + 0.5 * 0.25 = 0.625.
        SetProgress(0.5f + 0.5f * static_cast<float>(built_) / static_cast<float>(total_));
        if (next_ == asset_->Roots().size()) Succeed(std::any());
    }

    LoadSceneMode mode_;
    std::shared_ptr<SceneAsset> asset_;
    Scene* scene_ = nullptr;
    std::size_t next_ = 0;
    std::size_t built_ = 0;
    std::size_t total_ = 1;
};

}  // namespace
}  // namespace AssetsDetail

using namespace AssetsDetail;

AssetOperation Assets::InitializeAsync() {
    AssetSystem& sys = Sys();
    // Once the catalogue is there no job is queued: the caller gets an operation that is already
    // done, with the same true result that InitializeJob gives.
    if (sys.catalog) {
        auto state = NewState();
        state->done = true;
        state->status = OperationStatus::Succeeded;
        state->progress = 1.0f;
        state->result = std::any(true);
        return AssetOperation(state);
    }
    if (sys.init && !sys.init->done) return AssetOperation(sys.init);
    AssetOperation op = Start<InitializeJob>();
    sys.init = op.State();
    return op;
}

AssetOperationT<std::int64_t> Assets::GetDownloadSizeAsync(const std::string& keyOrLabel) {
    return AssetOperationT<std::int64_t>(Start<DownloadSizeJob>(keyOrLabel));
}

AssetOperation Assets::DownloadDependenciesAsync(const std::string& keyOrLabel) {
    return Start<DownloadJob>(keyOrLabel);
}

AssetOperation Assets::LoadAssetUntyped(const std::string& key, std::span<const AssetType> accepted, Wrap wrap) {
    auto job = std::make_unique<LoadJob>(NewState(), key, accepted, true);
    job->wrap = std::move(wrap);
    return Start(std::move(job));
}

AssetOperation Assets::LoadAssetsUntyped(const std::string& keyOrLabel, std::span<const AssetType> accepted,
                                         WrapList wrap, PerAsset perAsset) {
    auto job = std::make_unique<LoadJob>(NewState(), keyOrLabel, accepted, false);
    job->wrapList = std::move(wrap);
    job->SetPerAsset(std::move(perAsset));
    return Start(std::move(job));
}

AssetOperationT<Ref<SceneObject>> Assets::InstantiateAsync(const std::string& key, Transform* parent,
                                                          const glm::vec3& position, const glm::quat& rotation) {
    // The count must be 1 or more here, because InstantiateKeyJob takes the front of the list of
    // copies.
    CopyRequest request{1, Ref<Transform>(parent), parent != nullptr, true, true, position, rotation};
    return AssetOperationT<Ref<SceneObject>>(Start<InstantiateKeyJob>(key, request));
}

AssetOperationT<Ref<SceneObject>> Assets::InstantiateAsync(const std::string& key, Transform* parent,
                                                          bool instantiateInWorldSpace) {
    CopyRequest request{1, Ref<Transform>(parent), parent != nullptr, false, instantiateInWorldSpace, kOrigin, kIdentity};
    return AssetOperationT<Ref<SceneObject>>(Start<InstantiateKeyJob>(key, request));
}

AssetOperationT<std::vector<Ref<SceneObject>>> Assets::InstantiateAsync(std::shared_ptr<const ObjectTemplate> original,
                                                                       int count, Transform* parent,
                                                                       const glm::vec3& position,
                                                                       const glm::quat& rotation) {
    CopyRequest request{count, Ref<Transform>(parent), parent != nullptr, true, true, position, rotation};
    return AssetOperationT<std::vector<Ref<SceneObject>>>(Start<InstantiateTemplateJob>(std::move(original), request));
}

AssetOperationT<std::vector<Ref<SceneObject>>> Assets::InstantiateAsync(std::shared_ptr<const ObjectTemplate> original,
                                                                       int count, Transform* parent) {
    CopyRequest request{count, Ref<Transform>(parent), parent != nullptr, false, false, kOrigin, kIdentity};
    return AssetOperationT<std::vector<Ref<SceneObject>>>(Start<InstantiateTemplateJob>(std::move(original), request));
}

AssetOperationT<Scene*> Assets::LoadSceneAsync(const std::string& key, LoadSceneMode mode) {
    // The result is stored only at completion, so the caller gets the scene pointer after the last
    // root has been built.
    return AssetOperationT<Scene*>(Start<SceneJob>(key, mode));
}

}  // namespace Engine
