// The loading screen: the bar smoothed towards its target once a frame, its text line, the one
// modal dialog with two buttons, and byte counts for people.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "src/bootstrap/GameBootstrap.h"
#include "src/core/access/GameCorePublicAccess.h"

namespace GameCode::Bootstrap {
namespace {

// Draws the start-up progress and puts questions to the player through one dialog. Once a frame
// currentProgress moves part of the way to targetProgress, which the start-up routine sets, and
// the result drives handle, bar and text together. The dialog keeps its two actions in members:
// InitDialog hooks up the buttons, ShowErrorDialog swaps the actions and texts, and a click hides
// the panel and then runs the stored action. InitDialog must therefore run before a dialog is
// shown, or its buttons have no handlers.
constexpr float kSmoothingPerSecond = 2.0f;
constexpr float kDownloadScale = 1.0f;
// Outside a download the bar and the percentage reach at most half: a currentProgress of 0.8 is
// shown as 0.4, or 40%.
constexpr float kLoadingScale = 0.5f;
constexpr std::string_view kDownloadBytesText = "资源下载中...（{}）";
constexpr std::string_view kDownloadPercentText = "资源下载中...（{}%）";
constexpr std::string_view kLoadingPercentText = "房间资源加载中...（{}%）";
constexpr std::string_view kNoDialogPanelLine = "[Bootstrap] Dialog panel not assigned! Title: {}, Message: {}";

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = kKiB * 1024;
constexpr std::int64_t kGiB = kMiB * 1024;

/// {0:P0}: the value times 100, rounded half away from zero to a whole number.
long long WholePercent(float value) { return std::llround(static_cast<double>(value) * 100.0); }

/// bytes / unit with two decimals, rounded half away from zero on the exact quotient ({0:F2}).
/// Only for bytes >= unit > 0, so every product stays within 64 bits.
std::string TwoDecimals(std::int64_t bytes, std::int64_t unit) {
    std::int64_t whole = bytes / unit;
    const std::int64_t scaledRest = (bytes % unit) * 100;
    std::int64_t hundredths = scaledRest / unit;
    // Twice the remainder is held against the unit, which rounds without floating point. 2047
    // bytes in units of 1024 leave 1023, and 102300 / 1024 gives 99 with remainder 924, so
    // hundredths becomes 100. The carry below then turns that into 2.00 instead of 1.100.
    if ((scaledRest % unit) * 2 >= unit) ++hundredths;
    if (hundredths == 100) {
        ++whole;
        hundredths = 0;
    }
    return fmt::format("{}.{:02}", whole, hundredths);
}

void SetActive(const Engine::Ref<Engine::SceneObject>& object, bool active) {
    if (Engine::SceneObject* target = object.Get()) target->SetActive(active);
}

template <typename T>
void SetLabel(const Engine::Ref<T>& label, const std::string& text) {
    if (T* target = label.Get()) target->SetText(text);
}

}  // namespace

void GameBootstrap::UpdateUI(float deltaTime) {
    // The clamp keeps a long frame from overshooting: 0.25 s covers half of the remaining gap, and
    // 0.5 s or more lands on the target at once.
    const float step = std::clamp(kSmoothingPerSecond * deltaTime, 0.0f, 1.0f);
    currentProgress = std::clamp(currentProgress + step * (targetProgress - currentProgress), 0.0f, 1.0f);
    const float shown = currentProgress * (isDownloading ? kDownloadScale : kLoadingScale);
    if (Engine::UI::RectTransform* handle = handleRect.Get()) {
        handle->SetAnchoredPosition(leftHandlePos + (rightHandlePos - leftHandlePos) * std::clamp(shown, 0.0f, 1.0f));
    }
    if (Engine::UI::Image* bar = fillBar.Get()) bar->SetFillAmount(shown);
    if (Engine::UI::Text* text = fillText.Get()) {
        if (isDownloading && downloadBytesDisplays && !downloadBytesDisplays->empty()) {
            text->SetText(fmt::format(fmt::runtime(kDownloadBytesText), *downloadBytesDisplays));
        } else if (isDownloading) {
            text->SetText(fmt::format(fmt::runtime(kDownloadPercentText), WholePercent(shown)));
        } else {
            text->SetText(fmt::format(fmt::runtime(kLoadingPercentText), WholePercent(shown)));
        }
    }
}

void GameBootstrap::SetupFeedVersionImage() {
    const bool feed = Core::GameCorePublicAccess::IsFeedVersion();
    if (Engine::UI::Image* image = bgOfFeed.Get()) image->SetEnabled(feed);
    if (Engine::UI::Image* image = bgOfNonFeed.Get()) image->SetEnabled(!feed);
}

void GameBootstrap::InitDialog() {
    SetActive(dialogPanel, false);
    if (Engine::UI::Button* button = dialogRetryButton.Get()) {
        button->onClick.Add([this] { OnDialogRetryClicked(); }, this);
    }
    if (Engine::UI::Button* button = dialogExitButton.Get()) {
        button->onClick.Add([this] { OnDialogExitClicked(); }, this);
    }
}

void GameBootstrap::ShowErrorDialog(const std::string& title, const std::string& message, DialogAction onRetry,
                                    DialogAction onExit, const std::string& retryText, const std::string& exitText) {
    // Without a panel both texts go to the log and the new actions are dropped, so no click can
    // run them.
    if (!dialogPanel) {
        Engine::Log::Error(fmt::format(fmt::runtime(kNoDialogPanelLine), title, message));
        return;
    }
    _onDialogRetry = std::move(onRetry);
    // An empty exit action is replaced by quitting the application. An empty retry action is kept
    // as it is, and its button then just closes the dialog.
    _onDialogExit = onExit ? std::move(onExit) : DialogAction([] { Engine::Application::Quit(kLeaveExitCode); });
    _isDialogShowing = true;
    SetLabel(dialogTitle, title);
    SetLabel(dialogMessage, message);
    if (Engine::UI::Button* button = dialogRetryButton.Get()) button->Owner().SetActive(true);
    if (Engine::UI::Button* button = dialogExitButton.Get()) button->Owner().SetActive(true);
    SetLabel(dialogRetryButtonText, retryText);
    SetLabel(dialogExitButtonText, exitText);
    SetActive(dialogPanel, true);
}

void GameBootstrap::HideDialog() {
    _isDialogShowing = false;
    SetActive(dialogPanel, false);
}

// Hiding comes first so that a dialog opened by the action stays visible. The action is copied
// before the call because it may open such a dialog, and ShowErrorDialog would then overwrite the
// member while it is running.
void GameBootstrap::OnDialogRetryClicked() {
    HideDialog();
    if (DialogAction action = _onDialogRetry) action();
}

void GameBootstrap::OnDialogExitClicked() {
    HideDialog();
    if (DialogAction action = _onDialogExit) action();
}

std::string GameBootstrap::FormatBytes(std::int64_t bytes) {
    // The unit is picked before rounding, so 1048575 bytes, one short of a MiB, print as
    // 1024.00KB. Values below 1024 are printed whole.
    if (bytes >= kGiB) return TwoDecimals(bytes, kGiB) + "GB";
    if (bytes >= kMiB) return TwoDecimals(bytes, kMiB) + "MB";
    if (bytes >= kKiB) return TwoDecimals(bytes, kKiB) + "KB";
    return std::to_string(bytes) + "B";
}

std::string GameBootstrap::FormatDownloadProgress(std::int64_t downloaded, std::int64_t total) {
    return FormatBytes(downloaded) + "/" + FormatBytes(total);
}

}  // namespace GameCode::Bootstrap
