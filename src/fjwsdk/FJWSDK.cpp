/*
 * Carries messages between the game and its host application. Outgoing calls are serialised and
 * handed to the Java bridge at once. Incoming host methods pass a nesting check, and most are then
 * logged under a budget and queued until LateUpdate delivers them to subscribers; login also
 * updates the current user first, while disconnects and the indexed extra callbacks skip the
 * queue. The queue, the table of open post requests and the log budgets sit in one process-wide
 * block rather than in the component. The queue exists only from Awake to OnDestroy, and what
 * arrives outside that span is not queued.
 */
#include "src/fjwsdk/FJWSDK.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "engine/core/JsonDepth.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/LogSecrets.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/WarningBudget.h"
#include "src/fjwsdk/FJWAndroidBridge.h"
#include "src/fjwsdk/OpenPostRequestPageCall.h"

namespace {

using Json = nlohmann::ordered_json;
using Callback = FJWSDK::Callback;

constexpr std::string_view kSendLog = "Try send data to native : ";
constexpr std::string_view kLoginLog = "222222 Received login callback from native : ";
constexpr std::string_view kPageShowLog = "Received page show callback from native : {0} nativePageCounter:{1}";
constexpr std::string_view kPageHideLog = "Received page hide callback from native : {0} nativePageCounter:{1}";
constexpr std::string_view kDefaultLog = "Received callback from native : ";
constexpr std::string_view kLogoutLog = "用户选择登出，断开连接，重新执行";
constexpr std::string_view kSwitchAccountLog = "用户切换账号，断开连接，重新执行";
constexpr std::string_view kExtraMethodPrefix = "OnExtraFJWCallback";
constexpr std::string_view kTokenMember = "fjwuss";
constexpr std::string_view kCrashKeyMember = "crashAppKey";
constexpr std::string_view kMaskedValue = "***";
// Stands in for a payload that cannot be read, since it may still hold a secret.
constexpr std::string_view kWithheldPayload = "(unreadable payload withheld)";
constexpr std::int32_t kCoinOne = 1;
constexpr std::int32_t kCoinTwo = 2;

// One host method that is merely logged and queued. logText is also the key of the method's log
// budget, so two rows with the same text would share one.
struct QueuedMethod {
    std::string_view method;
    std::string_view logText;
    Callback code;
    std::string_view secretMember;  // empty: logged as received
};

// The registered handlers keep references to these rows, so the table needs static storage.
constexpr QueuedMethod kQueuedMethods[] = {
    {"OnTranslatedBack", "Received translation : ", Callback::OnAudioTranslate, {}},
    {"OnStudyInfoChanged", "Received study info from native : ", Callback::OnStudyInfo, {}},
    {"OnRequireTeleportToFriend", "Received teleport to friend from native : ", Callback::OnTeleportToFriend, {}},
    {"OnQuestionStatusChanged", "Received question status from native : ", Callback::OnQuestionStatus, {}},
    {"OnFriendUnreadCount", "Received friend unread : ", Callback::OnUserFriendCount, {}},
    {"OnVideoListStatusChanged", "Received video list status changed from native : ", Callback::OnVideoStatusChanged, {}},
    {"OnRequestJumpUI", "Received jump ui from native : ", Callback::OnRequestJumpUI, {}},
    {"OnLaunchParamRetrived", "OnLaunchParamRetrived from native : ", Callback::OnLaunchParamRetrived, kCrashKeyMember},
    {"OnPostRequest", "Received post request from native : ", Callback::OnPostRequest, {}},
    {"OnFJWExtraCallback", "OnExtraCallback from native : ", Callback::OnExtraCallback, {}},
    {"OnChestStatusChanged", "OnChestStatusChanged from native : ", Callback::OnChestStatusChanged, {}},
    {"OnRequireGoToFarm", "Received teleport to farm from native : ", Callback::OnTeleportToFarm, {}},
};

// State that must survive the component. pendingCallbacks is the exception: its being set or not
// tells whether there is an awake instance to deliver to.
struct Statics {
    bool instanceExist = false;
    FJWSDK* currentInstance = nullptr;
    std::map<std::string, std::string> postRequestDic;
    std::optional<FJWSDK::PendingQueue> pendingCallbacks;
    std::string nextPostRequestAPPID{FJWSDK::kPostRequestPid};
    FJWSDK::IndexedEvent onExtraCallbackReceivedNonSafe;
    /// Per host method's log text: a host flooding one callback cannot flood the log with it.
    Engine::WarningBudgets logBudgets{FJWSDK::kHostLinesPerSecond};
    /// The budgets run on the world's clock, which starts again with a new world.
    Engine::Subscription budgetsReset;
};

Statics& Shared() {
    static Statics* statics = [] {
        auto* created = new Statics();  // process-wide; outlives every instance
        // The lambda can hold the raw pointer because the block is never deleted.
        created->budgetsReset = Engine::FrameLoop::WorldReset().Subscribe([created] { created->logBudgets.Clear(); });
        return created;
    }();
    return *statics;
}

// Masks every member named `secret` and collects the masked values as they appear in a dump.
bool MaskMembers(Json& value, std::string_view secret, std::vector<std::string>& values) {
    bool masked = false;
    if (value.is_object()) {
        for (auto& [name, member] : value.items()) {
            if (name == secret) {
                std::string text = member.dump();
                // Only the quotes go; the escapes stay, so the value matches the dumped text even
                // inside a longer string. With "fjwuss":"t1" and "msg":"id t1", t1 is collected
                // and the second member later reads "id ***".
                if (member.is_string()) text = text.substr(1, text.size() - 2);
                // An empty value must not be collected: find matches it at every position and each
                // replacement lengthens the text, so the loop in Loggable would never end.
                if (!text.empty()) values.push_back(std::move(text));
                member = kMaskedValue;
                masked = true;
            } else {
                // The recursive call stands left of the "or" on purpose. The other way round,
                // short-circuiting would skip the remaining members once one had been masked.
                masked = MaskMembers(member, secret, values) || masked;
            }
        }
    } else if (value.is_array()) {
        for (Json& element : value) masked = MaskMembers(element, secret, values) || masked;
    }
    return masked;
}

// The payload as it may be logged: the value of every member named `secret` masked, at any depth,
// also where that value is repeated inside another member; a payload that is not JSON is withheld whole.
std::string Loggable(std::string_view payload, std::string_view secret) {
    if (secret.empty()) return std::string(payload);
    // With these arguments a parse error yields a discarded value instead of an exception.
    Json document = Json::parse(payload, nullptr, false);
    if (document.is_discarded()) return std::string(kWithheldPayload);
    std::vector<std::string> values;
    // Without such a member the payload is logged exactly as received, not in re-serialised form.
    if (!MaskMembers(document, secret, values)) return std::string(payload);
    std::string text = document.dump();
    for (const std::string& value : values) {
        // The search resumes behind the inserted mask. Resuming at the same position, a secret of
        // "*" would keep matching its own replacement.
        for (std::size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + kMaskedValue.size())) {
            text.replace(at, value.size(), kMaskedValue);
        }
    }
    return text;
}

// Every host method refuses a payload nested too deeply to walk, before it is logged or queued.
std::function<void(std::string_view)> Bounded(std::string_view method, std::function<void(std::string_view)> handler) {
    // Method name and handler are copied or moved into the closure, because the name may come from
    // a string that lives only for one turn of the registering loop.
    return [method = std::string(method), handler = std::move(handler)](std::string_view payload) {
        // Checked ahead of the handler because MaskMembers recurses once per nesting level, so the
        // payload's depth decides how much stack it uses.
        if (!Engine::JsonDepth::Within(payload)) {
            Engine::Log::Warning(fmt::format("{}Dropped a {} callback from native: its payload nests deeper than {} levels",
                                             FJWSDK::kLogTag, method, Engine::JsonDepth::kMaxDepth));
            return;
        }
        handler(payload);
    };
}

// Whatever text the token comes back in later (a service's error text, say), no log line shows it.
void RememberSessionToken(const FJWUser& user) {
    Engine::LogSecrets::Set(Engine::LogSecrets::kSessionToken, user.fjwuss.value_or(""));
}

}  // namespace

void FJWSDK::LogHostLine(std::string_view method, const std::string& line) {
    // No value means the budget is used up and the line is dropped; otherwise the number returned
    // goes into the suffix. Callers pass the fixed log text as the key, since payloads vary and
    // would each open a budget of their own.
    if (const std::optional<std::uint64_t> held = Shared().logBudgets.Take(method, Engine::Time::UnscaledTime())) {
        Engine::Log::Info(line + Engine::WarningBudget::Suffix(*held));
    }
}

namespace {

bool IsWhiteSpaceOnly(std::string_view text) {
    // The white space of the host platform's string test, as UTF-8.
    static constexpr std::array<std::string_view, 25> kSpaces = {
        " ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085", "\u00A0", "\u1680",
        "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
        "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    while (!text.empty()) {
        const auto space = std::find_if(kSpaces.begin(), kSpaces.end(),
                                        [&](std::string_view candidate) { return text.starts_with(candidate); });
        if (space == kSpaces.end()) return false;
        text.remove_prefix(space->size());
    }
    return true;
}

// Makes a random UUID: 16 bytes as 32 hex digits in groups of 8-4-4-4-12, 36 characters with the
// hyphens.
std::string NewRequestId() {
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure.
    static const bool sodiumReady = sodium_init() >= 0;
    if (!sodiumReady) throw std::runtime_error("the random source could not be initialised");
    std::array<unsigned char, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
        id += fmt::format("{:02x}", bytes[i]);
    }
    return id;
}

}  // namespace

std::optional<std::string> FJWSDK::LogCall::GetParamStringData() const {
    // Both branches return text, since the envelope carries params as a string: the object built
    // below arrives there as escaped JSON, not as a nested object.
    if (!param) return "{}";
    return Compact({{"tag", TextValue(param->tag)},
                    {"level", TextValue(param->level)},
                    {"message", TextValue(param->message)}});
}

// Host methods are registered from construction, but the queue appears only in Awake; Queue drops
// what comes in between.
FJWSDK::FJWSDK() { RegisterHostMethods(); }

// Creates the component on first use and again after OnDestroy has cleared the registration. The
// pointer is set only once AddComponent has returned, so DirectInstance gives null until then.
FJWSDK& FJWSDK::Instance() {
    Statics& shared = Shared();
    if (!shared.instanceExist) {
        Engine::SceneObject& object = Engine::SceneObject::Create(std::string(kObjectName));
        object.DontDestroyOnLoad();
        FJWSDK& sdk = object.AddComponent<FJWSDK>();
        shared.currentInstance = &sdk;
        shared.instanceExist = true;
    }
    return *shared.currentInstance;
}

// Never creates anything, so callers must expect null before the first Instance() call and after
// destruction.
FJWSDK* FJWSDK::DirectInstance() { return Shared().currentInstance; }

void FJWSDK::CallNative(const FJWCommonCallBase& call, bool suppressLog) {
    // Serialising comes first, so text that is not UTF-8 throws before anything is logged or sent.
    // The log line in turn precedes the bridge call and appears even if that call throws.
    const std::string envelope = call.ToJson();
    if (!suppressLog) Engine::Log::Info(fmt::format("{}{}{}", kLogTag, kSendLog, envelope));
    FJWAndroidBridge::_vorgaCommonCallNative(envelope);
}

void FJWSDK::CallTrackerLog(const std::string& eventName, std::optional<TrackerLogCall::Properties> props) {
    TrackerLogCall call;
    call.p = std::make_shared<TrackerLogCall::Parameter>();
    call.p->eventName = eventName;
    call.p->properties = std::move(props);
    // Tracker events are sent without the usual log line.
    CallNative(call, true);
}

void FJWSDK::OpenPostRequest(const std::string& url, const std::string& paramData) {
    QuizeSendCommandPostRequest(url, paramData);
}

void FJWSDK::QuizeSendCommandPostRequest(const std::string& url, const std::string& paramsData,
                                         const std::string& headers, const std::string& config) {
    const std::string requestId = NewRequestId();
    OpenPostRequestPageCall call;
    // The values are matched by position and are all strings, so a swapped pair would still
    // compile; keep them in the order the struct declares.
    call.detail = {requestId, url, std::string(kPostRequestPid), paramsData, headers, config};
    CallNative(call);
    // Only a request the host has taken can be answered.
    Shared().postRequestDic[requestId] = url;
}

// Returns a copy, which stays usable after RemovePostRequest; an unknown id gives none.
std::optional<std::string> FJWSDK::GetPostRequest(const std::string& reuquestId) {
    const auto& requests = Shared().postRequestDic;
    const auto it = requests.find(reuquestId);
    if (it == requests.end()) return std::nullopt;
    return it->second;
}

// The only place where an entry leaves the table. Entries outlive the component, so a request that
// is never removed stays for the life of the process. An unknown id does nothing.
void FJWSDK::RemovePostRequest(const std::string& requestId) { Shared().postRequestDic.erase(requestId); }

bool FJWSDK::HasValidLoginState() const {
    return currentUser_ && currentUser_->fjwuss && !IsWhiteSpaceOnly(*currentUser_->fjwuss);
}

std::string& FJWSDK::nextPostRequestAPPID() { return Shared().nextPostRequestAPPID; }

FJWSDK::IndexedEvent& FJWSDK::onExtraCallbackReceivedNonSafe() { return Shared().onExtraCallbackReceivedNonSafe; }

// Skips the queue: subscribers run before this returns, and their exceptions reach the caller
// instead of being logged.
void FJWSDK::SimulateCallbackInEditor(Callback callback, const std::string& jsonString) {
    callbackSafe.Invoke(callback, jsonString);
}

void FJWSDK::SimulateCallbackInEditor(Callback callback, const std::string& key, std::any data) {
    // Stored before the event is raised, because subscribers receive only the key and may fetch
    // the data from inside their handler.
    editorCallbackDataCache[key] = std::move(data);
    callbackSafe.Invoke(callback, key);
}

// An unknown key gives an empty std::any. A known one is copied and stays in the cache, so it can
// be read again.
std::any FJWSDK::GetEditorCallbackData(const std::string& key) const {
    const auto it = editorCallbackDataCache.find(key);
    return it == editorCallbackDataCache.end() ? std::any() : it->second;
}

// Starts with an empty queue, discarding whatever an existing one still held.
void FJWSDK::Awake() { Shared().pendingCallbacks.emplace(); }

void FJWSDK::LateUpdate() { DrainPendingCallbacks(); }

void FJWSDK::OnDestroy() {
    Statics& shared = Shared();
    shared.pendingCallbacks.reset();
    callbackSafe.Clear();
    // Only the registered object clears the registration; after that the next Instance() call
    // builds a new one.
    if (shared.currentInstance == this) {
        shared.currentInstance = nullptr;
        shared.instanceExist = false;
    }
}

void FJWSDK::DrainPendingCallbacks() {
    // Refers to the process-wide optional, not to a member, so the loop can see the queue vanish
    // when a subscriber destroys this object.
    std::optional<PendingQueue>& pending = Shared().pendingCallbacks;
    // A subscriber may destroy this object (the queue then goes) or queue more (delivered now).
    while (IsAlive() && pending && !pending->empty()) {
        // Moved out and popped before delivery: a subscriber that drops the queue would otherwise
        // leave a dangling reference, and a nested drain would deliver the same item twice.
        const std::pair<Callback, std::string> item = std::move(pending->front());
        pending->pop_front();
        // Waits on the answer are checked in the next frame's update: during the start-up that
        // frame need not wait for its turn.
        Engine::FrameLoop::RequestEarlyFrame();
        // Without subscribers the item is discarded, not kept for a later one.
        if (callbackSafe.Empty()) continue;
        // Caught per item, so an exception from one delivery does not hold back the items behind
        // it.
        try {
            callbackSafe.Invoke(item.first, item.second);
        } catch (...) {
            Engine::Log::CurrentException();
        }
    }
}

void FJWSDK::RegisterHostMethods() {
    AddMessageHandler("OnLoginCallback",
                      Bounded("OnLoginCallback", [this](std::string_view payload) { OnLoginCallback(payload); }));
    AddMessageHandler("OnPageShow", Bounded("OnPageShow", [this](std::string_view payload) {
                          // Hiding the game's page adds one and showing it takes one away, so a
                          // hide followed by its show leaves the counter where it was.
                          OnPageChange(kPageShowLog, -1, Callback::OnPageShow, payload);
                      }));
    AddMessageHandler("OnPageHide", Bounded("OnPageHide", [this](std::string_view payload) {
                          OnPageChange(kPageHideLog, +1, Callback::OnPageHide, payload);
                      }));
    for (const QueuedMethod& entry : kQueuedMethods) {
        AddMessageHandler(std::string(entry.method), Bounded(entry.method, [this, &entry](std::string_view payload) {
                              // Masking affects the log alone; subscribers get the payload as
                              // received.
                              LogReceived(entry.logText, Loggable(payload, entry.secretMember));
                              Queue(entry.code, payload);
                          }));
    }
    AddMessageHandler(std::string(FJWCommonCallBase::kDefaultCallback),
                      Bounded(FJWCommonCallBase::kDefaultCallback,
                              [this](std::string_view payload) { LogReceived(kDefaultLog, payload); }));
    for (std::int32_t index = 0; index < kExtraCallbackCount; ++index) {
        const std::string method = fmt::format("{}{}", kExtraMethodPrefix, index);
        // index is captured by value because the loop variable changes and is gone by the time the
        // host calls.
        AddMessageHandler(method, Bounded(method, [this, index](std::string_view payload) {
                              OnExtraFJWCallback(index, payload);
                          }));
    }
}

void FJWSDK::LogReceived(std::string_view text, std::string_view payload) {
    LogHostLine(text, fmt::format("{}{}{}", kLogTag, text, payload));
}

void FJWSDK::Queue(Callback code, std::string_view payload) {
    std::optional<PendingQueue>& pending = Shared().pendingCallbacks;
    // The view is valid only during the host's call, so the text is copied for delivery in
    // LateUpdate.
    if (pending) pending->emplace_back(code, std::string(payload));
}

void FJWSDK::OnPageChange(std::string_view format, int delta, Callback code, std::string_view jsonData) {
    // Changes at once, while subscribers hear of it at the next drain. If a hide and a show arrive
    // before that, both deliveries see the counter after the second change.
    nativePageCounter += delta;
    // The inner result goes to the outer call as an argument, so braces in the JSON payload are
    // never read as placeholders. The unfilled format serves as the budget key.
    LogHostLine(format, fmt::format("{}{}", kLogTag, fmt::format(fmt::runtime(format), jsonData, nativePageCounter)));
    Queue(code, jsonData);
}

// Runs the receivers inside the host's own call, not from LateUpdate, and neither logs the payload
// nor catches what they throw. With no receivers the text is not even copied.
void FJWSDK::OnExtraFJWCallback(std::int32_t index, std::string_view jsonData) {
    IndexedEvent& receivers = onExtraCallbackReceivedNonSafe();
    if (!receivers.Empty()) receivers.Invoke(index, std::string(jsonData));
}

void FJWSDK::OnLoginCallback(std::string_view jsonData) {
    LogReceived(kLoginLog, Loggable(jsonData, kTokenMember));
    if (!currentUser_) {
        // If parsing throws, currentUser_ stays unset and nothing is queued, so the next login is
        // again treated as the first.
        currentUser_ = std::make_shared<FJWUser>(FJWUser::FromJson(jsonData));
        // Done before the login is queued, so the token is registered with the log by the time
        // subscribers run.
        RememberSessionToken(*currentUser_);
        Queue(Callback::OnLogin, jsonData);
        return;
    }
    ApplyRepeatedLogin(jsonData);
}

void FJWSDK::ApplyRepeatedLogin(std::string_view jsonData) {
    // The record is updated in place, so whoever shares the pointer sees the new values.
    // Everything needed for comparing or restoring must therefore be copied out before the new
    // JSON is read.
    FJWUser& user = *currentUser_;
    const std::optional<std::string> token = user.fjwuss;
    const std::optional<std::string> uid = user.uid;
    const std::int32_t coinOne = user.GetCoin(kCoinOne);
    const std::int32_t coinTwo = user.GetCoin(kCoinTwo);
    const std::int32_t studyStreakDays = user.studyStreakDays;
    user.FromJsonAndKeepAllDefault(jsonData);
    RememberSessionToken(user);
    // Tested before the comparison below, since a missing token also differs from the old one and
    // a logout would be reported as an account switch.
    if (!user.fjwuss || user.fjwuss->empty()) {
        Disconnect(kLogoutLog, jsonData);
        return;
    }
    // A new token for the same uid counts as a switch too. Both early returns leave the user
    // holding what was just read, without the local coins and streak.
    if (user.uid != uid || user.fjwuss != token) {
        Disconnect(kSwitchAccountLog, jsonData);
        return;
    }
    // The local amounts and streak win over the host's on a repeated login of the same account.
    user.AddCoin(kCoinOne, coinOne);
    user.AddCoin(kCoinTwo, coinTwo);
    user.studyStreakDays = studyStreakDays;
    Queue(Callback::OnLogin, jsonData);
}

void FJWSDK::Disconnect(std::string_view reason, std::string_view jsonData) {
    Engine::Log::Info(reason);
    // Raised immediately, ahead of callbacks still waiting in the queue, and exceptions from
    // subscribers go on to the caller. currentUser_ is not cleared here, so a later login is again
    // handled as a repeated one.
    if (!callbackSafe.Empty()) callbackSafe.Invoke(Callback::OnDisconnect, std::string(jsonData));
}
