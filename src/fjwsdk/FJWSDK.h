#pragma once
// The process-wide meeting point of the game and the host application, a component on the object
// "[FJW SDK Manager]": it sends calls in the envelope, receives the host's named callbacks there,
// queues them and replays them to callbackSafe in its late update, keeps the logged-in user with
// the rules that turn a changed login into a disconnect notice, counts the host pages covering the
// game, and sends post requests, remembering each request id's path.
//
//     FJWSDK& sdk = FJWSDK::Instance();
//     Engine::Subscription token = sdk.callbackSafe.Subscribe([](FJWSDK::Callback kind, const std::string& payload) {
//         if (kind == FJWSDK::Callback::OnPostRequest) { ... }
//     });
//     FJWSDK::OpenPostRequest("/gameui/app/vorgaconfig", body);
#include <any>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "src/fjwsdk/FJWCommonCallBase.h"
#include "src/fjwsdk/FJWUser.h"
#include "src/fjwsdk/TrackerLogCall.h"

class FJWSDK : public Engine::Component {
public:
    static constexpr std::string_view kObjectName = "[FJW SDK Manager]";
    /// Opens most of this object's log lines.
    static constexpr std::string_view kLogTag = "<color=green>[FJW_SDK]</color> ";
    /// Info lines each host method writes at most per second; the rest are counted on the next.
    static constexpr int kHostLinesPerSecond = 20;
    /// An info line caused by one host method, within that method's budget of lines a second.
    static void LogHostLine(std::string_view method, const std::string& line);
    /// App id sent with every post request.
    static constexpr std::string_view kPostRequestPid = "tormavel";
    static constexpr int kExtraCallbackCount = 10;

    enum class Callback : std::int32_t {
        OnLogin = 0,
        OnPageShow = 1,
        OnPageHide = 2,
        OnAudioTranslate = 3,
        OnStudyInfo = 4,
        OnTeleportToFriend = 5,
        OnQuestionStatus = 6,
        OnUserFriendCount = 7,
        OnVideoStatusChanged = 8,
        OnRequestJumpUI = 9,
        OnLaunchParamRetrived = 10,
        OnPostRequest = 11,
        OnPostRequestEditorSimulate = 12,
        OnDisconnect = 13,
        OnExtraCallback = 14,
        OnChestStatusChanged = 15,
        OnTeleportToFarm = 16,
    };

    /// A line for the host's native log.
    class LogCall : public FJWCommonCallBase {
    public:
        struct LogCallParam {
            std::optional<std::string> tag;
            std::optional<std::string> level;
            std::optional<std::string> message;
        };

        /// May be null; the parameter text is then "{}".
        std::shared_ptr<LogCallParam> param;

    protected:
        std::optional<std::string> GetFunctionName() const override { return "NativeLog"; }
        std::optional<std::string> GetParamStringData() const override;
    };

    using CallbackEvent = Engine::Event<Callback, const std::string&>;
    using IndexedEvent = Engine::Event<std::int32_t, const std::string&>;
    using PendingQueue = std::deque<std::pair<Callback, std::string>>;

    FJWSDK();

    /// The instance, made on first use on a new object "[FJW SDK Manager]" that survives scene loads.
    static FJWSDK& Instance();
    /// The instance made by Instance, or null; never creates.
    static FJWSDK* DirectInstance();

    // Outgoing.
    /// Serialises the call, logs the envelope unless suppressLog, and hands it to the host bridge.
    static void CallNative(const FJWCommonCallBase& call, bool suppressLog = false);
    /// Sends a tracker event; never logged.
    static void CallTrackerLog(const std::string& eventName,
                               std::optional<TrackerLogCall::Properties> props = std::nullopt);
    /// Sends a post request under a new request id and then remembers the id with url.
    static void OpenPostRequest(const std::string& url, const std::string& paramData = "");
    /// The path remembered for the request id, or none.
    static std::optional<std::string> GetPostRequest(const std::string& reuquestId);
    static void RemovePostRequest(const std::string& requestId);

    // Host pages, opened full screen in the host's sized web view; a page address passed in
    // (jumpUrl) replaces the built "fjw://quize/page/<action>?<query>". Null texts are written as
    // nothing. Implemented in FJWSDK.Pages.cpp.
    static constexpr std::string_view kPageAddressPrefix = "fjw://quize/page/";
    static constexpr std::string_view kFromPlazaSuffix = "&pageFrom=gamePlaza";
    /// QuizeOpenMathTest opens from the plaza for this resource type.
    static constexpr std::int32_t kPlazaResourceType = 10;
    using PageText = std::optional<std::string>;

    static void QuizeSwitchGrade(std::int32_t subjectId, std::int32_t gradeId, const PageText& jumpUrl = "");
    static void QuizeSwitchUnit(const PageText& bookId, const PageText& jumpUrl);
    static void QuizeOpenStudyMode();
    static void QuizeOpenTest(const PageText& bookId, const PageText& unitId, std::int32_t type,
                              std::int32_t hideNativeTitleBar, std::int32_t fjwScreenFull, std::int32_t hideStatus,
                              std::int32_t resourceType, const PageText& featureType, const PageText& jumpUrl,
                              const PageText& enterSource);
    static void QuizeOpenMathTest(const PageText& bookId, const PageText& unitId, std::int32_t resourceType,
                                  std::int32_t isGuide, const PageText& featureType, const PageText& jumpUrl,
                                  const PageText& enterSource = std::nullopt);
    static void QuizeOpenAdvanceVideoList(const PageText& bookId, const PageText& unitId, const PageText& pageType,
                                          std::int32_t hideNativeTitleBar, std::int32_t fjwScreenFull,
                                          std::int32_t hideStatus);
    static void QuizeOpenAccurateStudyVideoList(const PageText& bookId, const PageText& unitId, const PageText& course,
                                                const PageText& featureType, const PageText& jumpUrl,
                                                const PageText& enterSource);
    static void OpenParentCenter(bool isFromPlaza = false);
    static void OpenUserCenter(bool isFromPlaza = false, const PageText& jumpUrl = "");
    static void OpenSettingsCenter(bool isFromPlaza = false);
    static void OpenFeedsLike(bool isFromPlaza = false);
    /// Opens a task page address (a task's taskUrl) as it is; with an entry source it appends
    /// "&enterSource=<source>&featureType=<the address's own feature type>". A null url throws
    /// std::invalid_argument.
    static void OpenTaskLink(const PageText& url, const PageText& enterSource);

    // State.
    /// A user is logged in with a token that is not empty or white space only.
    bool HasValidLoginState() const;
    /// The user of the last accepted login callback (shared, not copied), or null.
    const std::shared_ptr<FJWUser>& CurrentUser() const { return currentUser_; }

    /// App id value for downloaded code; post requests always send kPostRequestPid.
    static std::string& nextPostRequestAPPID();
    /// Receives the numbered extra callbacks (index 0 to 9) at once, in the host's delivery.
    static IndexedEvent& onExtraCallbackReceivedNonSafe();

    // Editor simulation.
    void SimulateCallbackInEditor(Callback callback, const std::string& jsonString);
    void SimulateCallbackInEditor(Callback callback, const std::string& key, std::any data);
    /// The stored object, or an empty any.
    std::any GetEditorCallbackData(const std::string& key) const;

    /// Replays the queued host callbacks to callbackSafe; the late update runs it once a frame.
    void DrainPendingCallbacks();

    void Awake() override;
    void LateUpdate() override;
    void OnDestroy() override;

    // Instance members, in declaration order.
    /// Every queued host callback, once a frame; OnDisconnect at once.
    CallbackEvent callbackSafe;
    /// Offered to downloaded code; never raised here.
    IndexedEvent hotAsset;
    std::map<std::string, std::any> editorCallbackDataCache;
    /// Host pages covering the game: +1 on each page hide, -1 on each page show, unbounded.
    std::int32_t nativePageCounter = 0;

private:
    static void QuizeSendCommandPostRequest(const std::string& url, const std::string& paramsData,
                                            const std::string& headers = "", const std::string& config = "");
    static void QuizeSendCommand(bool needOpaque, bool isFromPlaza, std::string_view action,
                                 std::string_view finalUrlWithoutPrefix, const PageText& url = "",
                                 const PageText& enterSource = std::nullopt);
    static void QuizeSendTaskCommand(bool needOpaque, const PageText& url = "");
    void RegisterHostMethods();
    void Queue(Callback code, std::string_view payload);
    void LogReceived(std::string_view text, std::string_view payload);
    void OnLoginCallback(std::string_view jsonData);
    void ApplyRepeatedLogin(std::string_view jsonData);
    void Disconnect(std::string_view reason, std::string_view jsonData);
    void OnPageChange(std::string_view format, int delta, Callback code, std::string_view jsonData);
    void OnExtraFJWCallback(std::int32_t index, std::string_view jsonData);

    std::shared_ptr<FJWUser> currentUser_;
};
