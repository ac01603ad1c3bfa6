/*
 * Holds the current analytics back end and swaps it through Install, which both the default set-up
 * and Warmup use. The framework's warm-up has to finish before a real back end goes in, and each
 * back end is installed before its own InitAsync is awaited.
 */
#include "src/core/web/VeltoAnalysisManager.h"

#include <stdexcept>

#include "engine/core/Errors.h"
#include "engine/tasks/TaskWaits.h"

namespace GameCode::Core {

class VeltoAnalysisManager::DefaultPlatformCode final : public PlatformCode {
public:
    Engine::Task<void> InitAsync() override { co_await Engine::SwitchToMainThread(); }
    void Dispose() override {}
    void StartLevel(const std::string&) override {}
    void FinishLevel(const std::string&) override {}
    void FailLevel(const std::string&) override {}
    void CustomEvent(std::string_view, const VeltoAutoDisposeDictionary<std::string, std::string>&) override {}
};

Engine::Task<void> VeltoAnalysisManager::InitAsync() {
    // The local copy lives in the coroutine frame, so a replacement during the wait drops the
    // manager's share without destroying the object whose InitAsync is still running.
    std::shared_ptr<PlatformCode> installed = Install(std::make_shared<DefaultPlatformCode>());
    co_await installed->InitAsync();
}

void VeltoAnalysisManager::ReleaseMemory(bool /*isQuitingPlayMode*/) {
    if (code == nullptr) return;
    code->Dispose();
    // With the pointer reset, a second release returns early and Dispose is not called twice.
    code.reset();
}

std::shared_ptr<VeltoAnalysisManager::PlatformCode> VeltoAnalysisManager::Install(std::shared_ptr<PlatformCode> platformCode) {
    // The old back end is disposed while it is still the installed one, then replaced.
    if (code != nullptr) code->Dispose();
    code = platformCode;
    return platformCode;
}

Engine::Task<VeltoAnalysisManager*> VeltoAnalysisManager::Warmup(std::unique_ptr<PlatformCode> platformCode) {
    if (platformCode == nullptr) throw std::invalid_argument("VeltoAnalysisManager::Warmup needs a back end");
    std::shared_ptr<PlatformCode> backEnd = std::move(platformCode);
    // On first use this installs the default back end; installing ours earlier would let the
    // default replace it.
    VeltoAnalysisManager* manager = co_await VeltoSingleton::Warmup();
    if (manager == nullptr) {
        throw Engine::InvalidOperation(
            "VeltoAnalysisManager is client-only and refused in this process; the back end was not installed");
    }
    // The manager can be released while the back end initialises, so the handle is asked again
    // after the wait instead of returning the raw pointer from before it.
    Engine::Ref<VeltoAnalysisManager> kept = manager;
    manager->Install(backEnd);
    co_await backEnd->InitAsync();
    co_return kept.Get();
}

}  // namespace GameCode::Core
