// Content download with progress and retry, the retry-or-exit wait after a failure, and the
// rewrite of catalogue file names to the running code version.
#include <fmt/format.h>

#include <array>
#include <memory>

#include "engine/assets/Assets.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/tasks/TaskWaits.h"
#include "src/bootstrap/GameBootstrap.h"
#include "src/core/access/GameCorePublicAccess.h"
#include "src/core/access/GameVersions.h"
#include "src/fjwsdk/OpenNativePageCall.h"

namespace GameCode::Bootstrap {
namespace {

using Core::GameCorePublicAccess;
using Core::GameVersions;

constexpr std::string_view kDownloadFailedFallback = "Download dependencies failed.";
constexpr std::string_view kFailureLine = "[Bootstrap] {}: {}";
constexpr std::string_view kDownloadFailedMessage =
    "资源下载失败，请检查网络连接。\n网络恢复后将自动重试，也可以点击重试。\n\n错误信息：";
constexpr std::string_view kVideoFeedPage = "app://na/videofeed";

constexpr std::string_view kCatalogPrefix = "catalog_";
// An address must end in one of these to be rewritten, so one with a query after the suffix is
// left alone.
constexpr std::array<std::string_view, 3> kCatalogSuffixes = {".hash", ".json", ".bin"};
constexpr std::string_view kOnlineCatalogName = "catalog_{}{}";
constexpr std::string_view kDevelopmentCatalogName = "catalog_dev_{}{}";
constexpr std::string_view kOnlineRewriteLine = "Replace url 11 => ";
constexpr std::string_view kDevelopmentRewriteLine = "Replace url  11=> ";

/// The buttons' choices of one retry-or-exit dialog.
struct RetryChoice {
    bool shouldRetry = false;
    bool shouldExit = false;
};

// Replaces the file name of a catalogue address with one built from the running code version,
// keeping the suffix. With code version 1700, catalog_5.json becomes catalog_1700.json under the
// online pattern and catalog_dev_1700.json under the development one. Other addresses return early
// and the request stays unchanged.
void RewriteCatalogName(Engine::WebRequest& request, std::string_view pattern, std::string_view logText) {
    const std::string& address = request.Url();
    std::string_view suffix;
    for (const std::string_view candidate : kCatalogSuffixes) {
        if (address.ends_with(candidate)) suffix = candidate;
    }
    if (suffix.empty()) return;
    const std::size_t slash = address.rfind('/');
    const std::string oldName = slash == std::string::npos ? address : address.substr(slash + 1);
    if (!oldName.starts_with(kCatalogPrefix)) return;
    // The pattern is a parameter, so fmt checks it only at run time; it takes the version first
    // and the suffix second.
    const std::string newName = fmt::format(fmt::runtime(pattern), GameVersions::GameCodeVersion(), suffix);
    std::string rewritten;
    std::size_t at = 0;
    // Searches the old address only and continues behind each match, so inserted names are not
    // matched again. An earlier path part that contains the file name is replaced as well.
    for (std::size_t found = address.find(oldName); found != std::string::npos; found = address.find(oldName, at)) {
        rewritten += address.substr(at, found - at) + newName;
        at = found + oldName.size();
    }
    rewritten += address.substr(at);
    // The address may refer to the request's own string, so the new text is complete before it is
    // set, and the log line uses the new text.
    request.SetUrl(rewritten);
    Engine::Log::Info(std::string(logText) + rewritten);
}

}  // namespace

// Starts a new download for each attempt and updates the progress once a frame until it is done.
// The routine returns normally both on success and after the user chose to exit, so a caller has
// to look at bootstrapStartupAborted to tell them apart. The texts are taken by value because the
// coroutine uses them after it has been suspended.
Engine::Routine GameBootstrap::DownloadBootstrapDependenciesWithRetry(std::string key, float beginProgress,
                                                                      float endProgress, std::string failureTitle,
                                                                      bool showDownloadBytes, bool isServerRole) {
    while (!bootstrapStartupAborted) {
        Engine::AssetOperation download = Engine::Assets::DownloadDependenciesAsync(key);
        while (!download.IsDone()) {
            const Engine::DownloadStatus status = download.GetDownloadStatus();
            // Maps the download's share into this step's range: from 0.2 to 0.6 with Percent() at
            // 0.5 gives 0.2 + 0.5 * 0.4 = 0.4.
            targetProgress = beginProgress + status.Percent() * (endProgress - beginProgress);
            if (showDownloadBytes) {
                downloadBytesDisplays = FormatDownloadProgress(static_cast<std::int64_t>(status.downloadedBytes),
                                                               static_cast<std::int64_t>(status.totalBytes));
            }
            co_await Engine::NextFrame();
        }
        if (download.Succeeded()) {
            // The loop can end before it has seen the final status, so the end value is set
            // explicitly.
            targetProgress = endProgress;
            if (showDownloadBytes) downloadBytesDisplays.reset();
            Engine::Assets::Release(download);
            co_return;
        }
        // The error text has to be read before the operation is released.
        const std::string message = ResolveBootstrapOperationError(download, std::string(kDownloadFailedFallback));
        Engine::Assets::Release(download);
        if (showDownloadBytes) downloadBytesDisplays.reset();
        co_await WaitForBootstrapDownloadRetryOrExit(failureTitle, message, isServerRole);
    }
}

// Returning means "try again" unless bootstrapStartupAborted was set; the download loop tests that
// flag next.
Engine::Routine GameBootstrap::WaitForBootstrapDownloadRetryOrExit(std::string title, std::string errorMessage,
                                                                   bool isServerRole) {
    Engine::Log::Error(fmt::format(fmt::runtime(kFailureLine), title, errorMessage));
    // A server shows no dialog: it waits the fixed time and retries.
    if (isServerRole) {
        co_await Engine::Delay(kAutoRetrySeconds, Engine::DelayClock::Realtime);
        co_return;
    }
    // Shared with the buttons' actions, which may outlive this wait.
    auto choice = std::make_shared<RetryChoice>();
    ShowErrorDialog(
        title, std::string(GameBootstrap::kCentreTag) + std::string(kDownloadFailedMessage) + errorMessage,
        [choice] { choice->shouldRetry = true; }, [choice] { choice->shouldExit = true; }, std::string(GameBootstrap::kRetryText),
        std::string(GameBootstrap::kExitText));
    float elapsed = 0.0f;
    for (;;) {
        // Exit is tested before retry, so it wins if both were chosen between two frames.
        if (choice->shouldExit) {
            isDownloading = false;
            // Set before leaving, because opening the feed page does not end this routine's
            // caller; the flag is what stops the download loop.
            bootstrapStartupAborted = true;
            downloadBytesDisplays.reset();
            if (GameCorePublicAccess::IsFeedVersion()) {
                OpenVideoFeedPage();
            } else {
                Engine::Application::Quit(kLeaveExitCode);
            }
            co_return;
        }
        if (choice->shouldRetry) co_return;
        // Without a click nothing else here would take the dialog down before the next attempt, so
        // the timeout hides it.
        if (elapsed >= kAutoRetrySeconds) {
            HideDialog();
            co_return;
        }
        // Unscaled time keeps the wait independent of the game's time scale.
        elapsed += Engine::Time::UnscaledDeltaTime();
        co_await Engine::NextFrame();
    }
}

// Validity is tested first, so status and error are read only from a valid operation. A failure
// without a text gives the fallback, which keeps the dialog from showing an empty reason.
std::string GameBootstrap::ResolveBootstrapOperationError(const Engine::AssetOperation& operation,
                                                          const std::string& fallback) {
    if (operation.IsValid() && operation.Status() == Engine::OperationStatus::Failed && !operation.Error().empty()) {
        return operation.Error();
    }
    return fallback;
}

void GameBootstrap::HandleCatalogURL(Engine::WebRequest& request) {
    RewriteCatalogName(request, kOnlineCatalogName, kOnlineRewriteLine);
}

void GameBootstrap::HandleCatalogURLDevEnv(Engine::WebRequest& request) {
    RewriteCatalogName(request, kDevelopmentCatalogName, kDevelopmentRewriteLine);
}

void GameBootstrap::OpenVideoFeedPage() const {
    OpenNativePageCall call;
    call.nativePageUrl = std::string(kVideoFeedPage);
    FJWSDK::CallNative(call);
}

}  // namespace GameCode::Bootstrap
