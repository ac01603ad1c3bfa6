#pragma once
// The start-up component: turns a freshly launched process into a running game. When it starts
// it runs one routine, stepped once a frame: launch parameters, login, version check with the
// configuration service, catalogue rewrite, content download with progress and dialogs, loading
// of the downloaded modules, the base objects, the downloaded entry calls, and at the end the
// loading screen goes (client) or the server is marked ready. The role is fixed by the build:
// each executable registers the component type with its own role.
//
//     GameCode::Bootstrap::GameBootstrap::RegisterComponentType(/*isServerBuild=*/false);
//     Engine::Assets::LoadSceneAsync("scene/startup", Engine::LoadSceneMode::Single);   // holds one
//     // or by hand: object.AddComponent<GameBootstrap>(false) with its fields set
//     // every frame: UpdateUI(delta) smooths the bar; the routine moves on
//     if (bootstrap.StartupEnded() && !bootstrap.StartupCompleted()) Fail();
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

#include "engine/assets/AssetOperation.h"
#include "engine/assets/AssetReference.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/tasks/Routine.h"
#include "engine/tasks/RoutineHandle.h"
#include "engine/tasks/Task.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/web/WebRequest.h"
#include "src/bootstrap/BootstrapVorgaConfigResponse.h"
#include "src/fjwsdk/FJWSDK.h"

namespace GameCode::Bootstrap {

class GameBootstrapHotCode;

class GameBootstrap : public Engine::Component {
public:
    /// The server build's "ForceCodeVersion" holds the full code version; this is its big part.
    static constexpr std::int32_t kServerVersionOffset = 103500000;
    static constexpr std::int32_t kOnlineVersionOffset = 20000;
    static constexpr std::int32_t kOfflineVersionOffset = 10000;
    static constexpr std::int32_t kKickedErrNo = 2000;
    static constexpr std::string_view kConfigPath = "/gameui/app/vorgaconfig";
    /// How long a configuration request may last (real seconds) before it counts as failed.
    static constexpr float kDefaultConfigWaitSeconds = 15.0f;
    /// How long a wait for a login may last (real seconds), the first one or a new one after
    /// errNo 2000: a person may have to log in, which takes longer than a request.
    static constexpr float kDefaultReLoginWaitSeconds = 120.0f;
    /// A failed download or size check retries by itself after this many unscaled (client) or real
    /// (server) seconds.
    static constexpr float kAutoRetrySeconds = 5.0f;
    static constexpr float kFeedRetrySeconds = 2.0f;
    static constexpr float kFeedNotAvailableRetrySeconds = 0.5f;
    static constexpr int kTargetFrameRate = 60;
    /// Exit code when the user leaves a failed start-up.
    static constexpr int kLeaveExitCode = 1;
    static constexpr std::string_view kVoidScene = "scene/scene_void";
    /// Shared by every start-up dialog.
    static constexpr std::string_view kCentreTag = "<align=\"center\">";
    static constexpr std::string_view kRetryText = "重试";
    static constexpr std::string_view kExitText = "退出";

    /// The host's answer to a post request. "code" and "message" are second names of errNo and
    /// errstr: whichever stands later in the JSON wins.
    struct FjwPostRequestData {
        std::int32_t errNo = 0;
        std::optional<std::string> errstr;
        std::optional<std::string> requestId;
        std::optional<std::string> data;

        std::int32_t code() const { return errNo; }
        void setCode(std::int32_t value) { errNo = value; }
        const std::optional<std::string>& message() const { return errstr; }
        void setMessage(std::optional<std::string> value) { errstr = std::move(value); }
        bool IsSuccess() const { return errNo == 0; }
        bool IsKicked() const { return errNo == kKickedErrNo; }

        /// Throws Engine::FormatError for text that is not such a record.
        static FjwPostRequestData FromJson(std::string_view json);
    };

    /// Text-to-text map walked in insertion order; a null value is written as "".
    using FormFields = nlohmann::ordered_map<std::string, std::optional<std::string>>;
    using DialogAction = std::function<void()>;

    explicit GameBootstrap(bool isServerBuild = false);
    ~GameBootstrap() override;

    /// Registers "GameBootstrap" with the role of this build and every serialized field.
    static void RegisterComponentType(bool isServerBuild);

    // Fields of the start-up, in declaration order; RegisterComponentType serializes them in the same order.
    Engine::AssetReference networkManager;
    Engine::AssetReference cameraObject;
    Engine::AssetReference eventSystem;
    std::string downloadServer;
    std::string downloadClient;
    std::string hotRuntimeRequiredReference;
    std::string hotDllReference;
    std::string metaDllReference;
    /// Set in the scene; nothing reads it at run time (the metadata comes from its label).
    Engine::AssetReference scriptMetaDataCollection;
    Engine::Ref<Engine::SceneObject> bootstrapUI;
    /// Holds hotCodes, the loaded modules, for the whole process.
    std::shared_ptr<GameBootstrapHotCode> hotCode;
    bool bootstrapStartupAborted = false;

    // Loading UI.
    Engine::Ref<Engine::UI::Image> bgOfFeed;
    Engine::Ref<Engine::UI::Image> bgOfNonFeed;
    Engine::Ref<Engine::UI::CanvasGroup> canvasGroup;
    Engine::Ref<Engine::UI::RectTransform> handleRect;
    glm::vec2 leftHandlePos{0.0f};
    glm::vec2 rightHandlePos{0.0f};
    Engine::Ref<Engine::UI::Image> fillBar;
    Engine::Ref<Engine::UI::Text> fillText;
    /// The loading screen's sound; only its object is switched on (no audio output here).
    Engine::Ref<Engine::Component> audioSource;
    // Dialog UI.
    Engine::Ref<Engine::SceneObject> dialogPanel;
    Engine::Ref<Engine::UI::Text> dialogTitle;
    Engine::Ref<Engine::UI::Text> dialogMessage;
    Engine::Ref<Engine::UI::Button> dialogRetryButton;
    Engine::Ref<Engine::UI::Button> dialogExitButton;
    Engine::Ref<Engine::UI::Text> dialogRetryButtonText;
    Engine::Ref<Engine::UI::Text> dialogExitButtonText;
    float currentProgress = 0.0f;
    float targetProgress = 0.0f;
    bool isDownloading = false;
    std::optional<std::string> downloadBytesDisplays;

    /// Real seconds a configuration request may take.
    float configWaitSeconds = kDefaultConfigWaitSeconds;
    /// Real seconds a wait for a login (the first, or a new one after errNo 2000) may take.
    float reLoginWaitSeconds = kDefaultReLoginWaitSeconds;

    // Start-up routine.
    /// The routine; started by Start, stepped once a frame.
    Engine::Routine RunStartup();
    /// The routine reached its last step.
    bool StartupCompleted() const { return startupCompleted_; }
    /// The routine started and is over: completed, ended early or failed.
    bool StartupEnded() const { return startupStarted_ && !startup_.IsRunning(); }
    bool IsServerBuild() const { return isServerBuild_; }
    /// Bytes the start-up found missing for the role's label (0 before the size check).
    std::int64_t DownloadSize() const { return size; }

    // Configuration request.
    /// Asks the configuration service through the host's post request. Always ends: with the
    /// response, with none (no answer, failed or empty answer, no answer within waitSeconds), or
    /// with errNo -1 and the message of a local failure. Without a response, emptyReason (when
    /// given) is set to why: the post request's error, no answer in time, a host answer without data.
    static Engine::Task<std::optional<BootstrapVorgaConfigResponse>> GetVorgaConfigViaClientDelegate(
        std::int32_t bigVersion, std::string platform, bool isOnline, float waitSeconds = kDefaultConfigWaitSeconds,
        std::string* emptyReason = nullptr);
    /// "ios", "android", else "linux".
    static std::string GetPlatformString();
    static std::string BuildFormUrlEncodedContent(const FormFields& fields);

    // Content download.
    Engine::Routine DownloadBootstrapDependenciesWithRetry(std::string key, float beginProgress, float endProgress,
                                                           std::string failureTitle, bool showDownloadBytes,
                                                           bool isServer);
    Engine::Routine WaitForBootstrapDownloadRetryOrExit(std::string title, std::string errorMessage, bool isServer);
    /// The operation's failure message, or the fallback when it has none.
    static std::string ResolveBootstrapOperationError(const Engine::AssetOperation& operation,
                                                      const std::string& fallback);
    /// Catalogue-name rewrites (online and development form) for the asset system's requests.
    static void HandleCatalogURL(Engine::WebRequest& request);
    static void HandleCatalogURLDevEnv(Engine::WebRequest& request);

    // Loading screen and dialog.
    void UpdateUI(float deltaTime);
    void SetupFeedVersionImage();
    void InitDialog();
    /// Shows the one dialog, replacing what it showed before; a null onExit quits.
    void ShowErrorDialog(const std::string& title, const std::string& message, DialogAction onRetry,
                         DialogAction onExit, const std::string& retryText, const std::string& exitText);
    void HideDialog();
    void OnDialogRetryClicked();
    void OnDialogExitClicked();
    bool IsDialogShowing() const { return _isDialogShowing; }
    static std::string FormatBytes(std::int64_t bytes);
    static std::string FormatDownloadProgress(std::int64_t downloaded, std::int64_t total);

    void Start() override;
    void Update() override;

private:
    /// The answer to one question and what the dialog's buttons chose.
    struct DialogChoice {
        bool dialogClosed = false;
        bool accepted = false;
    };

    Engine::Routine CheckVersionOnClient();
    Engine::Routine CheckVersionOnServer();
    Engine::Routine WaitForNewLogin(bool& loggedInAgain);
    Engine::Routine WaitForFirstLogin(bool& leave);
    static void AskForLogin();
    Engine::Routine LeaveOrRetryAfterNetworkError(const std::optional<BootstrapVorgaConfigResponse>& answer,
                                                  const std::string& emptyReason, bool& leave);
    Engine::Routine HandleNotAvailable();
    Engine::Routine MeasureDownloadSize();
    Engine::Routine ConfirmDownload(bool& leave);
    Engine::Routine LoadCodeWithRetry();
    Engine::Routine DownloadContent();
    Engine::Routine CreateBaseObjects(bool& created);
    Engine::Routine LoadVoidScene();
    void ApplyAvailableConfig(const BootstrapVorgaConfigData& data);
    void ApplyCodeVersion(std::int32_t vorgaCodeVersion);
    void ShowNetworkErrorDialog(const std::optional<BootstrapVorgaConfigResponse>& answer,
                                const std::string& emptyReason, const std::shared_ptr<DialogChoice>& choice);
    void SendTracker(const std::string& eventName, const std::string& property, const std::string& value) const;
    void OpenVideoFeedPage() const;
    void InstallCatalogHook() const;
    void PrepareHotCode();

    const bool isServerBuild_;
    // Kept across the routine's steps.
    bool isServer = false;
    bool shouldShowDownloadConfirm = false;
    std::optional<std::string> originalToken;
    bool versionCheckPassed = false;
    std::string bootstrapDownloadLabel;
    std::int64_t size = 0;

    DialogAction _onDialogRetry;
    DialogAction _onDialogExit;
    bool _isDialogShowing = false;

    Engine::RoutineHandle startup_;
    bool startupStarted_ = false;
    bool startupCompleted_ = false;
};

}  // namespace GameCode::Bootstrap
