// The start-up routine: the order of the steps, their waits and branches, the progress targets,
// the tracker events and the version-check loop.
#include "src/bootstrap/GameBootstrap.h"

#include <fmt/format.h>

#include <charconv>
#include <exception>
#include <memory>

#include "engine/assets/Assets.h"
#include "engine/assets/InstantiationContext.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Time.h"
#include "engine/tasks/TaskWaits.h"
#include "engine/ui/UIFieldReaders.h"
#include "src/bootstrap/GameBootstrapHotCode.h"
#include "src/core/access/GameCorePublicAccess.h"
#include "src/core/access/GameLaunchParameterSingleton.h"
#include "src/core/access/GameVersions.h"
#include "src/fjwsdk/OpenNativePageCall.h"

namespace GameCode::Bootstrap {
namespace {

using Core::GameCorePublicAccess;
using Core::GameVersions;

// Takes the program from Start to the loaded scene. RunStartup awaits one routine after another:
// version check, catalogue set-up, size measurement, a download if needed, code loading, base
// objects and scene. The steps share member state: versionCheckPassed, bootstrapStartupAborted and
// size decide what may run next, and targetProgress feeds the bar that Update redraws. Several
// routines hand a decision back through a bool reference owned by the awaiting caller. Server and
// client keep the same order, but the server's version check opens no dialog, and tracker events
// are sent for clients alone.
constexpr std::string_view kLoginPage = "app://na/login";
constexpr std::string_view kLoginCallback = "OnLoginCallback";

constexpr std::string_view kRenewedLoginLine = "检测到用户重新登录了";
constexpr std::string_view kNoLoginReason = "no usable login from the host within {} s";
constexpr std::string_view kNeedUpdateLine = "Need update... {}";
constexpr std::string_view kVersionCheckFailedLine = "[Bootstrap] Version check failed: ";
constexpr std::string_view kNoAnswerReason = "no answer";
constexpr std::string_view kNoDataReason = "an answer without data";
constexpr std::string_view kNotAvailableLine = "[Bootstrap] Server not available";
constexpr std::string_view kForcedVersionLine = "强制开启CodeVersion = {} 的服务器";
constexpr std::string_view kForcedUpdateLine = "需要更新代码, 当前代码版本 {}";
constexpr std::string_view kServerVersionFailedLine = "获取版本失败";
constexpr std::string_view kNeedDownloadLine = "===NEED DOWNLOAD {} BYTES";
constexpr std::string_view kEventSystemFailedLine = "[Bootstrap] EventSystem instantiate failed: ";

constexpr std::string_view kForceCodeVersionVariable = "ForceCodeVersion";
constexpr std::string_view kNativeLogTag = "Vorga";
constexpr std::string_view kNativeLogLevel = "ALERT";
constexpr std::string_view kNativeLogMessage = "Failed check version... Application version = {} ... Big version = {}";

constexpr std::string_view kNetworkErrorTitle = "网络错误";
constexpr std::string_view kNetworkErrorMessage = "无法获取版本信息，请检查网络连接后重试。\n\n错误信息：";
constexpr std::string_view kConnectionFailed = "连接失败";
constexpr std::string_view kCloseAppText = "关闭应用";
constexpr std::string_view kNotAvailableTitle = " ";
constexpr std::string_view kNotAvailableMessage = "没有可用更新资源，请重试或前往商店下载。";
constexpr std::string_view kDownloadTitle = "资源更新";
constexpr std::string_view kDownloadMessageHead = "需要下载 ";
constexpr std::string_view kDownloadMessageTail = " 的资源后才能使用，是否下载？";
constexpr std::string_view kDownloadText = "下载";

constexpr std::string_view kSizeCheckFailedTitle = "资源检查失败";
constexpr std::string_view kDownloadFailedTitle = "资源下载失败";
constexpr std::string_view kSizeCheckFallback = "Check download size failed.";
constexpr std::string_view kUnknownError = "Unknown error";

// The item id carries the code version, or 0 when the answer offers no usable version. The result
// id tells whether a download follows: 0 for nothing to fetch, 1 for a download.
constexpr std::string_view kVersionCheckedEvent = "K41_001";
constexpr std::string_view kDownloadDecidedEvent = "K41_002";
constexpr std::string_view kDownloadStartedEvent = "K41_003_1_1";
constexpr std::string_view kDownloadFinishedEvent = "K41_004_1_2";
constexpr std::string_view kItemId = "itemId";
constexpr std::string_view kResultId = "resultId";

// The download bar is split by stage: 0 to 0.1 for the runtime label, a gap up to 0.2 while the
// code is loaded, then 0.2 to 1 for the main label. The later values belong to the fresh bar that
// CreateBaseObjects starts at 0, where 0.4 plus the span of 0.6 ends at 1.
constexpr float kFirstDownloadEnd = 0.1f;
constexpr float kSecondDownloadBegin = 0.2f;
constexpr float kEventSystemProgress = 0.3f;
constexpr float kSceneProgressBegin = 0.4f;
constexpr float kSceneProgressSpan = 0.6f;

std::string Centred(std::string_view text) { return std::string(GameBootstrap::kCentreTag) + std::string(text); }

std::string CodeVersionText() { return std::to_string(GameVersions::GameCodeVersion()); }

/// An unsigned 64-bit decimal number with an optional leading "+", white space of any kind around
/// it allowed; none otherwise.
std::optional<std::uint64_t> ParseUnsigned(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
    const std::size_t first = text->find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = text->find_last_not_of(kWhiteSpace);
    const char* begin = text->data() + first;
    const char* end = text->data() + last + 1;
    // For " +42 " the trimmed range is "+42" and the result is 42. A lone "+" leaves an empty
    // range, which from_chars rejects, and "12a" fails because parsing stops before the end. A
    // number above 64 bits is an error too, not a cut-off value.
    if (*begin == '+') ++begin;  // one plus sign; from_chars takes digits only
    std::uint64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// An invalid operation counts as finished, so that a wait on it ends. Being finished therefore
// says nothing about success, which has to be tested separately.
bool IsFinished(const Engine::AssetOperation& operation) { return !operation.IsValid() || operation.IsDone(); }

// Serialized references point at objects of the same scene copy by path ("" is its root).
Engine::SceneObject& FindInCopy(const nlohmann::json& path) {
    // Paths have a meaning only inside the copy being built. Both failures throw, so a broken path
    // stops the field from being read instead of leaving an empty reference behind.
    const Engine::InstantiationContext* context = Engine::InstantiationContext::Current();
    if (context == nullptr) throw std::invalid_argument("object paths are read only while a copy is built");
    Engine::SceneObject* found = context->FindObject(path.get<std::string>());
    if (found == nullptr) throw std::invalid_argument("no object at path \"" + path.get<std::string>() + "\"");
    return *found;
}

template <typename T>
Engine::Ref<T> ComponentAt(const nlohmann::json& path) {
    // A null in the data is a reference left empty on purpose, which the users of these fields
    // test for. A path that leads nowhere, or to an object without the component, throws instead.
    if (path.is_null()) return {};
    T* component = FindInCopy(path).GetComponent<T>();
    if (component == nullptr) throw std::invalid_argument("no such component at \"" + path.get<std::string>() + "\"");
    return component;
}

/// The component of the build's role; nothing at run time changes it.
template <bool kServerBuild>
class RoleBootstrap final : public GameBootstrap {
public:
    RoleBootstrap() : GameBootstrap(kServerBuild) {}
};

template <typename T>
void RegisterFields(Engine::ComponentRegistry::Builder<T> type) {
    using Json = const nlohmann::json&;
    // These helpers take a pointer to a member and return the reader for it, so fields of one type
    // share one conversion. The pointers are to members of GameBootstrap and work on either role
    // class, since both derive from it.
    auto label = [](std::string GameBootstrap::*member) {
        return [member](T& b, Json v) { b.*member = v.get<std::string>(); };
    };
    auto reference = [](Engine::AssetReference GameBootstrap::*member) {
        return [member](T& b, Json v) { b.*member = v.get<Engine::AssetReference>(); };
    };
    auto vector = [](glm::vec2 GameBootstrap::*member) {
        return [member](T& b, Json v) { b.*member = Engine::UI::ReadVector2(v); };
    };
    // The quoted names are the keys under which the fields are registered. They are separate from
    // the C++ names, so renaming a member must leave its string alone.
    type.Field("networkManager", reference(&GameBootstrap::networkManager))
        .Field("cameraObject", reference(&GameBootstrap::cameraObject))
        .Field("eventSystem", reference(&GameBootstrap::eventSystem))
        .Field("downloadServer", label(&GameBootstrap::downloadServer))
        .Field("downloadClient", label(&GameBootstrap::downloadClient))
        .Field("hotRuntimeRequiredReference", label(&GameBootstrap::hotRuntimeRequiredReference))
        .Field("hotDllReference", label(&GameBootstrap::hotDllReference))
        .Field("metaDllReference", label(&GameBootstrap::metaDllReference))
        .Field("scriptMetaDataCollection", reference(&GameBootstrap::scriptMetaDataCollection))
        .Field("bootstrapUI", [](T& b, Json v) { b.bootstrapUI = v.is_null() ? nullptr : &FindInCopy(v); })
        .Field("bgOfFeed", [](T& b, Json v) { b.bgOfFeed = ComponentAt<Engine::UI::Image>(v); })
        .Field("bgOfNonFeed", [](T& b, Json v) { b.bgOfNonFeed = ComponentAt<Engine::UI::Image>(v); })
        .Field("canvasGroup", [](T& b, Json v) { b.canvasGroup = ComponentAt<Engine::UI::CanvasGroup>(v); })
        .Field("handleRect", [](T& b, Json v) { b.handleRect = ComponentAt<Engine::UI::RectTransform>(v); })
        .Field("leftHandlePos", vector(&GameBootstrap::leftHandlePos))
        .Field("rightHandlePos", vector(&GameBootstrap::rightHandlePos))
        .Field("fillBar", [](T& b, Json v) { b.fillBar = ComponentAt<Engine::UI::Image>(v); })
        .Field("fillText", [](T& b, Json v) { b.fillText = ComponentAt<Engine::UI::Text>(v); })
        .Field("audioSource", [](T& b, Json v) { b.audioSource = ComponentAt<Engine::Component>(v); })
        .Field("dialogPanel", [](T& b, Json v) { b.dialogPanel = v.is_null() ? nullptr : &FindInCopy(v); })
        .Field("dialogTitle", [](T& b, Json v) { b.dialogTitle = ComponentAt<Engine::UI::Text>(v); })
        .Field("dialogMessage", [](T& b, Json v) { b.dialogMessage = ComponentAt<Engine::UI::Text>(v); })
        .Field("dialogRetryButton", [](T& b, Json v) { b.dialogRetryButton = ComponentAt<Engine::UI::Button>(v); })
        .Field("dialogExitButton", [](T& b, Json v) { b.dialogExitButton = ComponentAt<Engine::UI::Button>(v); })
        .Field("dialogRetryButtonText", [](T& b, Json v) { b.dialogRetryButtonText = ComponentAt<Engine::UI::Text>(v); })
        .Field("dialogExitButtonText", [](T& b, Json v) { b.dialogExitButtonText = ComponentAt<Engine::UI::Text>(v); })
        .Field("configWaitSeconds", [](T& b, Json v) { b.configWaitSeconds = v.get<float>(); })
        .Field("reLoginWaitSeconds", [](T& b, Json v) { b.reLoginWaitSeconds = v.get<float>(); });
}

/// The reason the failed-check line names: the answer's errstr where it has one (the dialog shows
/// the same), else what the answer or its absence says, so that the line is never left empty.
std::string VersionCheckFailure(const std::optional<BootstrapVorgaConfigResponse>& answer,
                                const std::string& emptyReason) {
    if (!answer) return emptyReason.empty() ? std::string(kNoAnswerReason) : emptyReason;
    if (answer->errstr && !answer->errstr->empty()) return *answer->errstr;
    if (answer->errNo != 0) return fmt::format("errNo {}", answer->errNo);
    return std::string(kNoDataReason);
}

}  // namespace

GameBootstrap::GameBootstrap(bool isServerBuild)
    : hotCode(std::make_shared<GameBootstrapHotCode>()), isServerBuild_(isServerBuild) {}

GameBootstrap::~GameBootstrap() = default;

void GameBootstrap::RegisterComponentType(bool isServerBuild) {
    // The role is a template argument but the flag is known only at run time, so both classes are
    // spelled out here. Either one is registered under the same name, and data that names the
    // component need not know the role.
    if (isServerBuild) {
        RegisterFields(Engine::ComponentRegistry::Register<RoleBootstrap<true>>("GameBootstrap"));
    } else {
        RegisterFields(Engine::ComponentRegistry::Register<RoleBootstrap<false>>("GameBootstrap"));
    }
}

void GameBootstrap::Start() {
    // Set before the routine is created, so start-up code already finds it true. startupCompleted_
    // follows only on the last line of RunStartup; started without completed means still running
    // or ended early.
    startupStarted_ = true;
    startup_ = Engine::StartRoutine(*this, RunStartup());
}

void GameBootstrap::Update() { UpdateUI(Engine::Time::DeltaTime()); }

// Predicates awaited with WaitUntil capture by reference: GCC 12 destroys by-value captures of a
// lambda written inside a co_await expression twice.
Engine::Routine GameBootstrap::RunStartup() {
    currentProgress = targetProgress = 0.0f;
    co_await Core::GameLaunchParameterSingleton::Warmup();

    SetupFeedVersionImage();
    InitDialog();
    if (Engine::Component* sound = audioSource.Get()) sound->Owner().SetActive(true);
    Engine::Application::SetRunInBackground(true);
    GameCorePublicAccess::IsGrayTest = false;
    AskForLogin();
    isServer = isServerBuild_;
    shouldShowDownloadConfirm = false;
    if (Engine::UI::CanvasGroup* group = canvasGroup.Get()) group->SetAlpha(1.0f);

    if (isServer) {
        co_await CheckVersionOnServer();
        GameCorePublicAccess::MarkAsServer();
    } else {
        co_await CheckVersionOnClient();
        if (!versionCheckPassed) co_return;
        GameCorePublicAccess::MarkAsClient();
        Engine::Application::SetSleepTimeout(Engine::Application::kNeverSleep);
    }
    InstallCatalogHook();
    const Engine::AssetOperation initialising = Engine::Assets::InitializeAsync();
    co_await Engine::WaitUntil([&initialising] { return IsFinished(initialising); });

    co_await MeasureDownloadSize();
    if (bootstrapStartupAborted) co_return;
    if (size <= 0) {
        if (!isServer) SendTracker(std::string(kDownloadDecidedEvent), std::string(kResultId), "0");
        co_await LoadCodeWithRetry();
        if (bootstrapStartupAborted) co_return;
    } else {
        bool leave = false;
        co_await ConfirmDownload(leave);
        if (leave) co_return;
        co_await DownloadContent();
        if (bootstrapStartupAborted) co_return;
    }

    bool created = false;
    co_await CreateBaseObjects(created);
    if (!created) co_return;
    co_await hotCode->WarmUpSingletons();
    co_await LoadVoidScene();
    co_await hotCode->WarmUpServerConnection();
    if (isServer) {
        co_await hotCode->MarkServerReady();
    } else if (Engine::SceneObject* screen = bootstrapUI.Get()) {
        screen->SetActive(false);
    }
    startupCompleted_ = true;
}

void GameBootstrap::AskForLogin() {
    OpenNativePageCall login;
    login.nativePageUrl = std::string(kLoginPage);
    login.callbackFunctionName = std::string(kLoginCallback);
    FJWSDK::Instance();  // the login answer is delivered to the SDK's object, so it must exist
    FJWSDK::CallNative(login);
}

Engine::Routine GameBootstrap::CheckVersionOnClient() {
    originalToken.reset();
    bool leave = false;
    co_await WaitForFirstLogin(leave);
    if (leave) co_return;
    originalToken = FJWSDK::Instance().CurrentUser()->fjwuss;
    versionCheckPassed = false;
    while (!versionCheckPassed) {
        std::string emptyReason;
        std::optional<BootstrapVorgaConfigResponse> answer =
            co_await GetVorgaConfigViaClientDelegate(GameVersions::BigVersion, GetPlatformString(),
                                                     GameCorePublicAccess::IsOnline, configWaitSeconds, &emptyReason);
        if (answer && answer->errNo == kKickedErrNo) {
            bool loggedInAgain = false;
            co_await WaitForNewLogin(loggedInAgain);
            if (loggedInAgain) continue;
        } else if (answer && answer->errNo == 0 && answer->data) {
            if (answer->data->avaiable) {
                ApplyAvailableConfig(*answer->data);
                co_return;
            }
            co_await HandleNotAvailable();
            continue;
        }
        bool leave = false;
        co_await LeaveOrRetryAfterNetworkError(answer, emptyReason, leave);
        if (leave) co_return;
    }
}

// A host whose login never arrives, or arrives unreadable, must not hold the loading screen for
// ever: past the login wait the start-up fails as a version check without an answer does.
Engine::Routine GameBootstrap::WaitForFirstLogin(bool& leave) {
    auto loggedIn = [] { return FJWSDK::Instance().CurrentUser() != nullptr; };
    while (true) {
        const double started = Engine::Time::RealtimeSinceStartup();
        co_await Engine::WaitUntil([&] {
            return loggedIn() || Engine::Time::RealtimeSinceStartup() - started >= reLoginWaitSeconds;
        });
        if (loggedIn()) co_return;
        co_await LeaveOrRetryAfterNetworkError(std::nullopt, fmt::format(kNoLoginReason, reLoginWaitSeconds), leave);
        if (leave || loggedIn()) co_return;
        AskForLogin();
    }
}

Engine::Routine GameBootstrap::WaitForNewLogin(bool& loggedInAgain) {
    // Waits for a new login, but not for ever: a session that never comes back is a failed check.
    const double started = Engine::Time::RealtimeSinceStartup();
    // A login counts as new when there is a user with a non-empty token that differs from
    // originalToken. If no token was known before, any non-empty one counts.
    auto renewed = [this] {
        const std::shared_ptr<FJWUser>& user = FJWSDK::Instance().CurrentUser();
        return user != nullptr && user->fjwuss && !user->fjwuss->empty() && user->fjwuss != originalToken;
    };
    co_await Engine::WaitUntil([&] {
        return renewed() || Engine::Time::RealtimeSinceStartup() - started >= reLoginWaitSeconds;
    });
    // The wait ends for either of two reasons, so the condition is tested again. A login that
    // arrives just as the time runs out still counts.
    if (!renewed()) co_return;
    Engine::Log::Info(kRenewedLoginLine);
    // The new token becomes the one to compare with, so that a further kick needs yet another
    // login.
    originalToken = FJWSDK::Instance().CurrentUser()->fjwuss;
    loggedInAgain = true;
}

Engine::Routine GameBootstrap::LeaveOrRetryAfterNetworkError(
    const std::optional<BootstrapVorgaConfigResponse>& answer, const std::string& emptyReason, bool& leave) {
    auto choice = std::make_shared<DialogChoice>();
    ShowNetworkErrorDialog(answer, emptyReason, choice);
    co_await Engine::WaitUntil([&choice] { return choice->dialogClosed; });
    if (choice->accepted) co_return;
    if (GameCorePublicAccess::IsFeedVersion()) {
        OpenVideoFeedPage();
        co_await Engine::Delay(kFeedRetrySeconds);
        co_return;
    }
    Engine::Application::Quit(kLeaveExitCode);
    leave = true;
}

void GameBootstrap::ShowNetworkErrorDialog(const std::optional<BootstrapVorgaConfigResponse>& answer,
                                           const std::string& emptyReason, const std::shared_ptr<DialogChoice>& choice) {
    const std::optional<std::string> errstr = answer ? answer->errstr : std::nullopt;
    ShowErrorDialog(
        std::string(kNetworkErrorTitle),
        Centred(kNetworkErrorMessage) + errstr.value_or(std::string(kConnectionFailed)),
        [choice] {
            choice->dialogClosed = true;
            choice->accepted = true;
        },
        [choice] { choice->dialogClosed = true; }, std::string(GameBootstrap::kRetryText), std::string(kCloseAppText));
    Engine::Log::Error(std::string(kVersionCheckFailedLine) + VersionCheckFailure(answer, emptyReason));
}

Engine::Routine GameBootstrap::HandleNotAvailable() {
    SendTracker(std::string(kVersionCheckedEvent), std::string(kItemId), "0");
    FJWSDK::LogCall alert;
    alert.param = std::make_shared<FJWSDK::LogCall::LogCallParam>();
    alert.param->tag = std::string(kNativeLogTag);
    alert.param->level = std::string(kNativeLogLevel);
    alert.param->message =
        fmt::format(fmt::runtime(kNativeLogMessage), Engine::Application::Version(), GameVersions::BigVersion);
    FJWSDK::CallNative(alert);
    auto choice = std::make_shared<DialogChoice>();
    ShowErrorDialog(
        std::string(kNotAvailableTitle), Centred(kNotAvailableMessage), [choice] { choice->dialogClosed = true; },
        [this, choice] {
            // In a feed version the choice is closed so that the check can be repeated. Otherwise
            // the choice stays open after the quit request, which holds the waiting routine and
            // keeps it from asking again.
            if (GameCorePublicAccess::IsFeedVersion()) {
                OpenVideoFeedPage();
                choice->dialogClosed = true;
            } else {
                Engine::Application::Quit(kLeaveExitCode);
            }
        },
        std::string(GameBootstrap::kRetryText), std::string(GameBootstrap::kExitText));
    Engine::Log::Error(kNotAvailableLine);
    co_await Engine::WaitUntil([&choice] { return choice->dialogClosed; });
    // In a feed version the pause follows both buttons, so a retry is not immediate there.
    // Elsewhere a retry goes straight back to the request.
    if (GameCorePublicAccess::IsFeedVersion()) co_await Engine::Delay(kFeedNotAvailableRetrySeconds);
}

void GameBootstrap::ApplyAvailableConfig(const BootstrapVorgaConfigData& data) {
    // The version is applied before the event is sent, because CodeVersionText reads the version
    // in force at that moment.
    ApplyCodeVersion(data.vorgaCodeVersion);
    SendTracker(std::string(kVersionCheckedEvent), std::string(kItemId), CodeVersionText());
    // For these three flags 1 alone means yes; 0 and any other number mean no.
    GameCorePublicAccess::IsGrayTest = data.serverFlag == 1;
    GameCorePublicAccess::EnterFJWServer = data.toJun == 1;
    shouldShowDownloadConfirm = data.showDownload == 1;
    versionCheckPassed = true;
}

void GameBootstrap::ApplyCodeVersion(std::int32_t vorgaCodeVersion) {
    // A version equal to the built-in one needs no override and leaves the current setting
    // untouched. With a CodeVersion of 7, an answer of 8 sets the override to 8, while an answer
    // of 7 changes nothing.
    if (vorgaCodeVersion == GameVersions::CodeVersion) return;
    GameVersions::OverrideCodeVersion = vorgaCodeVersion;
    Engine::Log::Info(fmt::format(fmt::runtime(kNeedUpdateLine), GameVersions::GameCodeVersion()));
}

Engine::Routine GameBootstrap::CheckVersionOnServer() {
    // The server's settings come from its environment; its online flag picks the catalogue form.
    GameCorePublicAccess::ReadVarsFromEnv();
    const std::optional<std::uint64_t> forced =
        ParseUnsigned(Engine::Application::EnvironmentVariable(std::string(kForceCodeVersionVariable)));
    if (forced) Engine::Log::Info(fmt::format(fmt::runtime(kForcedVersionLine), *forced));
    // A forced version other than 0 settles the matter without a request. A forced 0 is logged and
    // then treated like no forced version.
    if (forced && *forced != 0) {
        // The low 32 bits are kept, so 4294967301 becomes 5. The offset is then taken off in
        // unsigned arithmetic, which wraps round where a signed subtraction could overflow.
        const auto low = static_cast<std::uint32_t>(*forced);
        GameVersions::OverrideCodeVersion =
            static_cast<std::int32_t>(low - static_cast<std::uint32_t>(kServerVersionOffset));
        Engine::Log::Info(fmt::format(fmt::runtime(kForcedUpdateLine), GameVersions::CodeVersion));
        co_return;
    }
    std::optional<BootstrapVorgaConfigResponse> answer = co_await GetVorgaConfigViaClientDelegate(
        GameVersions::BigVersion, GetPlatformString(), GameCorePublicAccess::ServerIsOnline(), configWaitSeconds);
    // The server asks once, with no dialog and no retry. It takes the code version alone from the
    // answer, and on failure start-up continues with the version already in force.
    if (answer && answer->errNo == 0 && answer->data && answer->data->avaiable) {
        ApplyCodeVersion(answer->data->vorgaCodeVersion);
    } else {
        Engine::Log::Error(kServerVersionFailedLine);
    }
}

void GameBootstrap::InstallCatalogHook() const {
    const bool online =
        GameCorePublicAccess::IsOnline || (isServer && GameCorePublicAccess::ServerIsOnline());
    Engine::Assets::AddRequestHook(online ? &GameBootstrap::HandleCatalogURL : &GameBootstrap::HandleCatalogURLDevEnv);
}

Engine::Routine GameBootstrap::MeasureDownloadSize() {
    // The label follows the role recorded by MarkAsServer or MarkAsClient, so one of them must
    // have run before. It is kept in a member because DownloadContent fetches the same label
    // later.
    bootstrapDownloadLabel = GameCorePublicAccess::AsServer() ? downloadServer : downloadClient;
    size = 0;
    while (!bootstrapStartupAborted) {
        const Engine::AssetOperationT<std::int64_t> measuring = Engine::Assets::GetDownloadSizeAsync(bootstrapDownloadLabel);
        co_await Engine::WaitUntil([&measuring] { return IsFinished(measuring); });
        if (measuring.Succeeded()) {
            // The result is read before the operation is released, as is the error text on the
            // failure path below. Both paths release, so repeated attempts do not pile up
            // operations.
            size = measuring.Result();
            Engine::Assets::Release(measuring);
            co_return;
        }
        const std::string message = ResolveBootstrapOperationError(measuring, std::string(kSizeCheckFallback));
        Engine::Assets::Release(measuring);
        // After this wait the loop measures again with a new operation, unless the abort flag was
        // set meanwhile.
        co_await WaitForBootstrapDownloadRetryOrExit(std::string(kSizeCheckFailedTitle), message, isServer);
    }
}

Engine::Routine GameBootstrap::ConfirmDownload(bool& leave) {
    if (!shouldShowDownloadConfirm || isServer) co_return;
    for (;;) {
        // Each round needs a new choice, because the old one is already marked closed and would
        // end the next wait at once.
        auto choice = std::make_shared<DialogChoice>();
        ShowErrorDialog(
            std::string(kDownloadTitle),
            Centred(kDownloadMessageHead) + FormatBytes(size) + std::string(kDownloadMessageTail),
            [choice] {
                choice->dialogClosed = true;
                choice->accepted = true;
            },
            [choice] { choice->dialogClosed = true; }, std::string(kDownloadText), std::string(GameBootstrap::kExitText));
        co_await Engine::WaitUntil([&choice] { return choice->dialogClosed; });
        if (choice->accepted) co_return;
        // Outside a feed version, refusing the download quits. In a feed version the feed page is
        // opened and the same question returns after a pause, so there the loop ends only by
        // accepting.
        if (!GameCorePublicAccess::IsFeedVersion()) {
            Engine::Application::Quit(kLeaveExitCode);
            leave = true;
            co_return;
        }
        OpenVideoFeedPage();
        co_await Engine::Delay(kFeedRetrySeconds);
    }
}

Engine::Routine GameBootstrap::DownloadContent() {
    if (!isServer) SendTracker(std::string(kDownloadDecidedEvent), std::string(kResultId), "1");
    // From here the bar uses its full length and the download texts. The flag is cleared only
    // after both downloads have succeeded, so the loading texts return for the base objects and
    // the scene.
    isDownloading = true;
    Engine::Log::Info(fmt::format(fmt::runtime(kNeedDownloadLine), size));
    if (!isServer) SendTracker(std::string(kDownloadStartedEvent), std::string(kItemId), CodeVersionText());
    targetProgress = 0.0f;
    co_await DownloadBootstrapDependenciesWithRetry(hotRuntimeRequiredReference, 0.0f, kFirstDownloadEnd,
                                                    std::string(kDownloadFailedTitle), false, isServer);
    // The abort flag is tested after each step that can offer a retry, so that the finished event
    // is not sent for a download that was given up.
    if (bootstrapStartupAborted) co_return;
    co_await LoadCodeWithRetry();
    if (bootstrapStartupAborted) co_return;
    // Clears any byte count left from before, so that the text line falls back to the percentage
    // until a new count is set.
    downloadBytesDisplays.reset();
    co_await DownloadBootstrapDependenciesWithRetry(bootstrapDownloadLabel, kSecondDownloadBegin, 1.0f,
                                                    std::string(kDownloadFailedTitle), true, isServer);
    if (bootstrapStartupAborted) co_return;
    isDownloading = false;
    if (!isServer) SendTracker(std::string(kDownloadFinishedEvent), std::string(kItemId), CodeVersionText());
}

Engine::Routine GameBootstrap::LoadCodeWithRetry() {
    PrepareHotCode();
    // A failed code load is offered again like a failed download instead of being passed over.
    for (;;) {
        // Every attempt gets a new task, since a coroutine that has ended with an exception cannot
        // be run again.
        Engine::Task<> loading = hotCode->HotCompileCode();
        // The failure text is carried out of the handlers because co_await is not allowed inside a
        // catch block, and the retry dialog has to be awaited.
        std::optional<std::string> failure;
        try {
            co_await loading;
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = std::string(kUnknownError);
        }
        if (!failure) co_return;
        co_await WaitForBootstrapDownloadRetryOrExit(std::string(kDownloadFailedTitle), *failure, isServer);
        if (bootstrapStartupAborted) co_return;
    }
}

void GameBootstrap::PrepareHotCode() {
    // hotCode works from its own copies of the labels, so they have to be handed over before
    // HotCompileCode is called. One transfer serves all attempts of the retry loop.
    hotCode->hotDllReference = hotDllReference;
    hotCode->metaDllReference = metaDllReference;
}

Engine::Routine GameBootstrap::CreateBaseObjects(bool& created) {
    // The bar starts again from 0 for this stage. Setting both values makes it jump there instead
    // of sliding back from where the download ended.
    currentProgress = targetProgress = 0.0f;
    // The two copies are made one after the other: the first is finished, and a further frame has
    // passed, before the second is begun.
    for (Engine::AssetReference* reference : {&networkManager, &cameraObject}) {
        const Engine::AssetOperation copy = reference->InstantiateAsync();
        co_await Engine::WaitUntil([&copy] { return IsFinished(copy); });
        co_await Engine::NextFrame();
    }
    const Engine::AssetOperationT<Engine::Ref<Engine::SceneObject>> events = eventSystem.InstantiateAsync();
    co_await Engine::WaitUntil([&events] { return IsFinished(events); });
    // A finished operation may have failed, or may have succeeded with an object that no longer
    // exists. Both give a null pointer here and end the routine with created still false.
    Engine::SceneObject* eventObject = events.Succeeded() ? events.Result().Get() : nullptr;
    if (eventObject == nullptr) {
        Engine::Log::Error(std::string(kEventSystemFailedLine) +
                           ResolveBootstrapOperationError(events, std::string(kUnknownError)));
        co_return;
    }
    eventObject->DontDestroyOnLoad();
    // This object is kept across scene changes as well, because the routine that is still running
    // belongs to it.
    Owner().DontDestroyOnLoad();
    Engine::Application::SetTargetFrameRate(kTargetFrameRate);
    targetProgress = kEventSystemProgress;
    created = true;
}

Engine::Routine GameBootstrap::LoadVoidScene() {
    targetProgress = kSceneProgressBegin;
    const Engine::AssetOperationT<Engine::Scene*> loading =
        Engine::Assets::LoadSceneAsync(std::string(kVoidScene), Engine::LoadSceneMode::Additive);
    while (!IsFinished(loading)) {
        // Half of the scene loaded gives 0.4 + 0.6 * 0.5 = 0.7. As no download is running, the bar
        // itself settles towards 0.35. After the loop the target keeps the value from the last
        // pass.
        targetProgress = kSceneProgressBegin + kSceneProgressSpan * loading.PercentComplete();
        co_await Engine::NextFrame();
    }
}

// Sends an event with exactly one property. The role is not tested here, so code shared by both
// roles must check isServer before calling.
void GameBootstrap::SendTracker(const std::string& eventName, const std::string& property,
                                const std::string& value) const {
    FJWSDK::CallTrackerLog(eventName, TrackerLogCall::Properties{{property, value}});
}

}  // namespace GameCode::Bootstrap
