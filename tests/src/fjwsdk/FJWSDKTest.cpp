/*
 * Pins down how the SDK object treats messages from the host and calls to it. Host messages reach
 * it by object name and method name; ordinary callbacks are logged and queued, and the queue is
 * emptied to subscribers once in each frame, while a logout or change of account and the numbered
 * extra callbacks go out at once. Tests therefore send with Host, look at the state, run Frame and
 * look at what the recorder got. Calls the other way are read from a recording transport. Log
 * lines are part of the contract as well: their text, their rate and the masking of tokens.
 */
#include "src/fjwsdk/FJWSDK.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <stdexcept>

#include "engine/core/FrameLoop.h"
#include "engine/core/JsonDepth.h"
#include "engine/core/LogCapture.h"
#include "engine/core/LogSecrets.h"
#include "engine/core/Messages.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/host/HostBridge.h"
#include "engine/host/RecordingHostTransport.h"
#include "src/fjwsdk/CloseIMPage.h"
#include "src/fjwsdk/OpenNativePageCall.h"

namespace {

using Callback = FJWSDK::Callback;
using Json = nlohmann::ordered_json;

// A std::string copy of the tag, so that expected lines can be put together with +.
const std::string kTag(FJWSDK::kLogTag);

// One callback as a subscriber received it. Equality lets whole lists be compared, which checks
// order, number and payload in one go.
struct Delivery {
    Callback kind;
    std::string payload;
    bool operator==(const Delivery&) const = default;
};

// GoogleTest prints failures through this; the callback kind appears as its number.
std::ostream& operator<<(std::ostream& out, const Delivery& d) {
    return out << "(" << static_cast<int>(d.kind) << ", " << d.payload << ")";
}

// Gives each test an empty world, so no SDK object exists until Instance is called, and a recorder
// in place of the host.
class FJWSDKTest : public testing::Test {
protected:
    void SetUp() override {
        Engine::Log::SetConsoleEnabled(false);
        Engine::FrameLoop::ResetWorld();
        Engine::HostBridge::Install(transport_);
    }
    void TearDown() override {
        Engine::FrameLoop::ResetWorld();
        Engine::HostBridge::Install(nullptr);
    }

    // Plays the host's part. Send runs the receiving method before it returns, unlike
    // Messages::Post, whose message waits for the next frame.
    static void Host(std::string_view method, std::string_view payload) {
        Engine::Messages::Send(FJWSDK::kObjectName, method, payload);
    }
    // A sixtieth of a second of game time; 60 calls make one second for the time-based rules.
    static void Frame() { Engine::FrameLoop::Step(1.0f / 60.0f); }

    /// Subscribes a recorder; deliveries made outside a frame count as "at once".
    Engine::Subscription Record(FJWSDK& sdk) {
        // The handler writes to the fixture, so the returned subscription must not outlive the
        // test; keeping it in a local variable ensures that.
        return sdk.callbackSafe.Subscribe([this](Callback kind, const std::string& payload) {
            // The phase is Idle outside FrameLoop::Step, so a delivery made directly from Host
            // lands in atOnce_ and one made by the queue in drained_.
            const bool inFrame = Engine::FrameLoop::CurrentPhase() != Engine::FramePhase::Idle;
            (inFrame ? drained_ : atOnce_).push_back({kind, payload});
        });
    }

    std::shared_ptr<Engine::RecordingHostTransport> transport_ = std::make_shared<Engine::RecordingHostTransport>();
    std::vector<Delivery> atOnce_;
    std::vector<Delivery> drained_;
};

TEST_F(FJWSDKTest, InstanceMakesOneSurvivingObjectUntilItIsDestroyed) {
    // Looking for the object must not create it; that is left to Instance.
    EXPECT_EQ(FJWSDK::DirectInstance(), nullptr);
    FJWSDK& sdk = FJWSDK::Instance();
    EXPECT_EQ(&FJWSDK::Instance(), &sdk);
    EXPECT_EQ(FJWSDK::DirectInstance(), &sdk);
    EXPECT_EQ(sdk.Owner().Name(), "[FJW SDK Manager]");
    EXPECT_TRUE(sdk.Owner().SurvivesSceneLoad());

    // Destroying the owner has to clear the stored instance as well, or the next Instance call
    // would return a dead object.
    Engine::DestroyImmediate(sdk.Owner());
    EXPECT_EQ(FJWSDK::DirectInstance(), nullptr);
    FJWSDK& second = FJWSDK::Instance();
    // Checks the new object through its id, not its address, since the memory of the first one may
    // have been used again.
    EXPECT_NE(second.InstanceId(), 0);
    EXPECT_EQ(FJWSDK::DirectInstance(), &second);
}

// One login step. With first set, that login is handled before recording begins, so the payload
// then meets an existing user; disconnect says which of the two callbacks is due, and line is the
// log text to look for, if any.
struct LoginCase {
    const char* name;
    std::optional<std::string> first;
    std::string payload;
    bool disconnect;
    std::optional<std::string> line;
    std::function<void(const FJWUser&)> check;
};

// A payload is judged against the user already held. No user, or the same uid and token, means
// OnLogin through the queue; an empty or absent token, or a different uid or token, means
// OnDisconnect at once. In either case the user record takes the new data.
TEST_F(FJWSDKTest, LoginRules) {
    // The reference user for the repeated logins, with three coins and a streak so that kept and
    // replaced values can be told apart.
    const std::string user1 = R"({"uid":"u1","fjwuss":"t1","coins":{"1":10,"2":20,"3":30},"studyStreakDays":4})";
    const std::vector<LoginCase> cases = {
        {"FirstLogin", std::nullopt, user1, false, std::nullopt,
         [](const FJWUser& u) {
             EXPECT_EQ(u.uid, "u1");
             EXPECT_EQ(u.GetCoin(1), 10);
         }},
        {"SameAccountChangedCoins", user1,
         R"({"uid":"u1","fjwuss":"t1","coins":{"1":99,"3":31},"studyStreakDays":9,"gradeId":5})", false, std::nullopt,
         [](const FJWUser& u) {
             // On a repeated login coins 1 and 2 keep their local values: 10 stays although 99
             // arrives, and 20 stays although none arrives. Coin 3 takes the incoming 31.
             EXPECT_EQ(u.coins, (std::map<std::int32_t, std::int32_t>{{1, 10}, {2, 20}, {3, 31}}));
             // The streak is kept too, 4 against an incoming 9, whereas gradeId is taken from the
             // payload.
             EXPECT_EQ(u.studyStreakDays, 4);
             EXPECT_EQ(u.gradeId, 5);
         }},
        {"SameAccountWithoutCoins", R"({"uid":"u1","fjwuss":"t1"})", R"({"uid":"u1","fjwuss":"t1"})", false,
         std::nullopt,
         [](const FJWUser& u) { EXPECT_EQ(u.coins, (std::map<std::int32_t, std::int32_t>{{1, 0}, {2, 0}})); }},
        {"EmptyToken", user1, R"({"uid":"u1","fjwuss":""})", true, "用户选择登出，断开连接，重新执行",
         [](const FJWUser& u) { EXPECT_EQ(u.fjwuss, ""); }},
        {"MissingToken", user1, R"({"uid":"u1","coins":{"1":1}})", true, "用户选择登出，断开连接，重新执行",
         [](const FJWUser& u) {
             // A login that disconnects replaces the data without that merge: coin 1 drops from 10
             // to the incoming 1, and coins 2 and 3 are gone.
             EXPECT_EQ(u.fjwuss, std::nullopt);
             EXPECT_EQ(u.coins, (std::map<std::int32_t, std::int32_t>{{1, 1}}));
         }},
        {"ChangedUid", user1, R"({"uid":"u2","fjwuss":"t1"})", true, "用户切换账号，断开连接，重新执行",
         [](const FJWUser& u) { EXPECT_EQ(u.uid, "u2"); }},
        {"ChangedToken", user1, R"({"uid":"u1","fjwuss":"t2"})", true, "用户切换账号，断开连接，重新执行",
         [](const FJWUser& u) { EXPECT_EQ(u.fjwuss, "t2"); }},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the previous case's SDK object, so its user and queue cannot affect this case.
        Engine::FrameLoop::ResetWorld();
        atOnce_.clear();
        drained_.clear();
        FJWSDK& sdk = FJWSDK::Instance();
        if (c.first) {
            // The frame empties the queue before the recorder subscribes; otherwise the first
            // login would be recorded as well.
            Host("OnLoginCallback", *c.first);
            Frame();
        }
        // Kept as a bare address, just to compare identity after the second login.
        const FJWUser* before = sdk.CurrentUser().get();
        Engine::Subscription token = Record(sdk);
        Engine::LogCapture capture;
        Host("OnLoginCallback", c.payload);
        // Copied before the frame runs, to separate what came during the host call from what came
        // later.
        const std::vector<Delivery> atOnce = atOnce_;
        Frame();

        const std::vector<Delivery> expected = {{c.disconnect ? Callback::OnDisconnect : Callback::OnLogin, c.payload}};
        // A disconnect must arrive inside the host call and must not be repeated by the queue; a
        // normal login must do the opposite.
        EXPECT_EQ(atOnce, c.disconnect ? expected : std::vector<Delivery>{});
        EXPECT_EQ(drained_, c.disconnect ? std::vector<Delivery>{} : expected);
        if (c.line) {
            EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, *c.line));
        }
        ASSERT_NE(sdk.CurrentUser(), nullptr);
        // Readers share the record: a repeated login merges into the same one.
        if (before != nullptr) {
            // Holds for a changed uid as well: the object stays and its contents change, so a
            // holder of the pointer sees the new user.
            EXPECT_EQ(sdk.CurrentUser().get(), before);
        }
        c.check(*sdk.CurrentUser());
    }
}

// Text that cannot be parsed is logged as an exception and goes no further: no user is set and no
// OnLogin is queued.
TEST_F(FJWSDKTest, AnUnreadableFirstLoginLeavesNoUser) {
    FJWSDK& sdk = FJWSDK::Instance();
    Engine::Subscription token = Record(sdk);
    Engine::LogCapture capture;
    Host("OnLoginCallback", "not json");
    Frame();
    EXPECT_EQ(sdk.CurrentUser(), nullptr);
    EXPECT_TRUE(drained_.empty());
    EXPECT_FALSE(capture.Texts(Engine::LogLevel::Exception).empty());
}

TEST_F(FJWSDKTest, PayloadsNestedPastTheBoundAreDroppedBeforeLoggingOrQueueing) {
    // The outer object is a level of its own, so nested(n) is n + 1 levels deep.
    const auto nested = [](int depth) {
        return R"({"uid":"u1","fjwuss":"t1","extra":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    FJWSDK& sdk = FJWSDK::Instance();
    Engine::Subscription token = Record(sdk);
    Engine::LogCapture capture;
    Host("OnLoginCallback", nested(20000));
    // kMaxDepth arrays inside the object make one level too many. The bound is not special to
    // logins, so another method is used here.
    Host("OnStudyInfoChanged", nested(Engine::JsonDepth::kMaxDepth));
    Frame();
    EXPECT_EQ(sdk.CurrentUser(), nullptr);
    EXPECT_TRUE(drained_.empty());
    // The warning names the method and the bound but not the payload.
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Warning,
                                 kTag + "Dropped a OnLoginCallback callback from native: its payload nests deeper than " +
                                     std::to_string(Engine::JsonDepth::kMaxDepth) + " levels"));
    // At the bound itself the payload is read as usual.
    Host("OnLoginCallback", nested(Engine::JsonDepth::kMaxDepth - 1));
    // kMaxDepth - 1 arrays and the object reach the bound exactly, and this login is accepted.
    Frame();
    ASSERT_NE(sdk.CurrentUser(), nullptr);
    EXPECT_EQ(sdk.CurrentUser()->uid, "u1");
}

// The budget limits log lines and not callbacks, and each method is counted separately.
TEST_F(FJWSDKTest, AFloodOfOneCallbackIsLoggedWithinItsBudgetAndStillDelivered) {
    FJWSDK& sdk = FJWSDK::Instance();
    Engine::Subscription token = Record(sdk);
    Engine::LogCapture capture;
    const std::string line = kTag + "Received study info from native : {}";
    // Five more than the budget, so the number of suppressed lines is known for the check at the
    // end.
    for (int i = 0; i < FJWSDK::kHostLinesPerSecond + 5; ++i) Host("OnStudyInfoChanged", "{}");
    Host("OnFriendUnreadCount", "{}");  // another method has a budget of its own
    Frame();
    // All budget + 5 study messages and the one friend count arrive, which makes budget + 6.
    EXPECT_EQ(drained_.size(), static_cast<std::size_t>(FJWSDK::kHostLinesPerSecond + 6));
    const std::vector<std::string> info = capture.Texts(Engine::LogLevel::Info);
    EXPECT_EQ(std::count(info.begin(), info.end(), line), FJWSDK::kHostLinesPerSecond);
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, kTag + "Received friend unread : {}"));
    for (int i = 0; i < 70; ++i) Frame();  // more than a second later
    // 70 frames are about 1.17 game seconds, so a new budget has begun. Its first line also
    // reports the five that were held back.
    Host("OnStudyInfoChanged", "{}");
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, line + " (5 similar lines suppressed)"));
}

// Blank covers more than spaces: a tab and the wide space U+3000 count too. Blanks around a real
// character do no harm, so " t " is valid.
TEST_F(FJWSDKTest, HasValidLoginStateNeedsANonBlankToken) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::nullopt, false}, {R"({"fjwuss":null})", false}, {R"({"fjwuss":""})", false},
        {R"({"fjwuss":" \t"})", false}, {R"({"fjwuss":"\u3000"})", false}, {R"({"fjwuss":"t"})", true},
        {R"({"fjwuss":" t "})", true}};
    for (const auto& [payload, expected] : cases) {
        SCOPED_TRACE(payload.value_or("no login"));
        Engine::FrameLoop::ResetWorld();
        FJWSDK& sdk = FJWSDK::Instance();
        if (payload) Host("OnLoginCallback", *payload);
        // No frame is needed: the user is updated while the host's message is handled, and the
        // queue just carries the notice to subscribers.
        EXPECT_EQ(sdk.HasValidLoginState(), expected);
    }
}

TEST_F(FJWSDKTest, DrainDeliversInOrderOncePerFrame) {
    FJWSDK& sdk = FJWSDK::Instance();
    Engine::Subscription token = Record(sdk);
    // Posted first but handled last: it waits for the start of the frame, while the two Host calls
    // below are queued at once. The order of delivery is therefore b, c, a.
    Engine::Messages::Post(std::string(FJWSDK::kObjectName), "OnPostRequest", "a");
    Host("OnStudyInfoChanged", "b");
    Host("OnRequestJumpUI", "c");
    EXPECT_TRUE(atOnce_.empty());
    Frame();  // the posted message arrives at frame start and is replayed in the same late update
    EXPECT_EQ(drained_, (std::vector<Delivery>{{Callback::OnStudyInfo, "b"},
                                              {Callback::OnRequestJumpUI, "c"},
                                              {Callback::OnPostRequest, "a"}}));
    // A second frame delivers nothing more, so an entry leaves the queue when it is delivered.
    Frame();
    EXPECT_EQ(drained_.size(), 3u);
}

// The drain goes on until the queue is empty, not up to the length it had at the start. Equal
// frame counts show that the added entry did not wait for another frame.
TEST_F(FJWSDKTest, CallbacksQueuedDuringTheDrainAreDeliveredInTheSameDrain) {
    FJWSDK& sdk = FJWSDK::Instance();
    std::vector<std::pair<std::string, std::int64_t>> seen;
    Engine::Subscription token = sdk.callbackSafe.Subscribe([&](Callback, const std::string& payload) {
        seen.emplace_back(payload, Engine::Time::FrameCount());
        // Queues again from inside a delivery, and only for the first payload, since answering
        // each one would keep the drain going without end.
        if (payload == "first") Host("OnPostRequest", "queued while draining");
    });
    Host("OnPostRequest", "first");
    Frame();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, "queued while draining");
    EXPECT_EQ(seen[1].second, seen[0].second);
}

// An exception ends the delivery of that one payload: subscribers already called have seen it,
// later ones have not. The next payload goes to both of them again.
TEST_F(FJWSDKTest, AThrowingSubscriberLosesOnlyThatPairForTheOnesAfterIt) {
    FJWSDK& sdk = FJWSDK::Instance();
    std::vector<std::string> before;
    std::vector<std::string> after;
    Engine::Subscription first = sdk.callbackSafe.Subscribe([&](Callback, const std::string& p) {
        before.push_back(p);
        if (p == "bad") throw std::runtime_error("subscriber failed");
    });
    Engine::Subscription second = sdk.callbackSafe.Subscribe([&](Callback, const std::string& p) { after.push_back(p); });
    Engine::LogCapture capture;
    Host("OnPostRequest", "bad");
    Host("OnPostRequest", "good");
    Frame();
    EXPECT_EQ(before, (std::vector<std::string>{"bad", "good"}));
    EXPECT_EQ(after, (std::vector<std::string>{"good"}));
    // The exception does not leave the frame; it ends up in the log with its own message.
    EXPECT_EQ(capture.Texts(Engine::LogLevel::Exception), (std::vector<std::string>{"subscriber failed"}));
}

TEST_F(FJWSDKTest, CallbacksWithoutSubscribersAreDroppedNotKept) {
    FJWSDK& sdk = FJWSDK::Instance();
    Host("OnPostRequest", "nobody listens");
    // The queue is emptied here although nobody is subscribed, so a later subscriber does not
    // receive old callbacks.
    Frame();
    Engine::Subscription token = Record(sdk);
    Frame();
    EXPECT_TRUE(drained_.empty());
}

// Delivery must notice a subscription that ends while it is running. The late subscriber comes
// second, so it is dropped before its turn for "kill" and must miss that payload as well as the
// next.
TEST_F(FJWSDKTest, ASubscriberGoneMidDrainIsNeverCalledAgain) {
    FJWSDK& sdk = FJWSDK::Instance();
    std::vector<std::string> late;
    // Held through a pointer so that the first subscriber can destroy it from inside the callback.
    auto lateToken = std::make_unique<Engine::Subscription>();
    Engine::Subscription killer = sdk.callbackSafe.Subscribe([&](Callback, const std::string& p) {
        if (p == "kill") lateToken.reset();  // the subscriber and its token go together
    });
    *lateToken = sdk.callbackSafe.Subscribe([&](Callback, const std::string& p) { late.push_back(p); });
    Host("OnPostRequest", "kill");
    Host("OnPostRequest", "after");
    Frame();
    EXPECT_TRUE(late.empty());
    EXPECT_EQ(sdk.callbackSafe.Count(), 1u);
}

// The SDK object is destroyed by one of its own subscribers in the middle of a drain, so the drain
// has to stop without touching the object or the rest of its queue.
TEST_F(FJWSDKTest, DestroyingTheObjectDropsItsQueueAndSubscribers) {
    FJWSDK& sdk = FJWSDK::Instance();
    std::vector<std::string> seen;
    Engine::Subscription token = sdk.callbackSafe.Subscribe([&](Callback, const std::string& p) {
        seen.push_back(p);
        if (p == "destroy") Engine::DestroyImmediate(FJWSDK::Instance().Owner());
    });
    Host("OnPostRequest", "destroy");
    Host("OnPostRequest", "lost");
    Frame();
    // "lost" was already queued behind "destroy" and is dropped together with the object.
    EXPECT_EQ(seen, (std::vector<std::string>{"destroy"}));
    // The new object starts with an empty queue and without the old subscriber, so seen stays at
    // one entry.
    FJWSDK& fresh = FJWSDK::Instance();
    Engine::Subscription again = Record(fresh);
    Frame();
    EXPECT_TRUE(drained_.empty());
    EXPECT_EQ(seen.size(), 1u);
}

// Host methods sent in order, the counter they must leave and the end of the last log line,
// without the tag.
struct PageCase {
    const char* name;
    std::vector<std::string> methods;
    std::int32_t counter;
    std::string lastLine;
};

// A hide adds one and a show takes one away, with no lower limit. Two hides and a show go 1, 2, 1,
// and a lone show gives -1.
TEST_F(FJWSDKTest, PageCounter) {
    const std::vector<PageCase> cases = {
        {"TwoHidesOneShow", {"OnPageHide", "OnPageHide", "OnPageShow"}, 1,
         "Received page show callback from native : p2 nativePageCounter:1"},
        {"ShowWithoutHide", {"OnPageShow"}, -1, "Received page show callback from native : p0 nativePageCounter:-1"},
        {"HideThenShow", {"OnPageHide", "OnPageShow"}, 0,
         "Received page show callback from native : p1 nativePageCounter:0"},
        {"OneHide", {"OnPageHide"}, 1, "Received page hide callback from native : p0 nativePageCounter:1"},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::FrameLoop::ResetWorld();
        drained_.clear();
        FJWSDK& sdk = FJWSDK::Instance();
        Engine::Subscription token = Record(sdk);
        Engine::LogCapture capture;
        std::vector<Delivery> expected;
        for (std::size_t i = 0; i < c.methods.size(); ++i) {
            // The index in the payload ties each delivery and log line to its message: the third
            // message carries p2.
            const std::string payload = std::string("p").append(std::to_string(i));
            Host(c.methods[i], payload);
            expected.push_back({c.methods[i] == "OnPageHide" ? Callback::OnPageHide : Callback::OnPageShow, payload});
        }
        // Read before the frame: the counter and the log line change when the message arrives,
        // while subscribers hear of it in the drain.
        EXPECT_EQ(sdk.nativePageCounter, c.counter);
        EXPECT_EQ(capture.Texts(Engine::LogLevel::Info).back(), kTag + c.lastLine);
        Frame();
        EXPECT_EQ(drained_, expected);
    }
}

// The method's name and its callback code are often unlike each other, for example
// OnTranslatedBack and OnAudioTranslate, so each pair is written out with the start of its log
// line.
TEST_F(FJWSDKTest, HostMethodsQueueTheirCodeAndLogTheirLine) {
    const std::vector<std::tuple<std::string, Callback, std::string>> cases = {
        {"OnTranslatedBack", Callback::OnAudioTranslate, "Received translation : "},
        {"OnStudyInfoChanged", Callback::OnStudyInfo, "Received study info from native : "},
        {"OnRequireTeleportToFriend", Callback::OnTeleportToFriend, "Received teleport to friend from native : "},
        {"OnQuestionStatusChanged", Callback::OnQuestionStatus, "Received question status from native : "},
        {"OnFriendUnreadCount", Callback::OnUserFriendCount, "Received friend unread : "},
        {"OnVideoListStatusChanged", Callback::OnVideoStatusChanged, "Received video list status changed from native : "},
        {"OnRequestJumpUI", Callback::OnRequestJumpUI, "Received jump ui from native : "},
        {"OnLaunchParamRetrived", Callback::OnLaunchParamRetrived, "OnLaunchParamRetrived from native : "},
        {"OnPostRequest", Callback::OnPostRequest, "Received post request from native : "},
        {"OnFJWExtraCallback", Callback::OnExtraCallback, "OnExtraCallback from native : "},
        {"OnChestStatusChanged", Callback::OnChestStatusChanged, "OnChestStatusChanged from native : "},
        {"OnRequireGoToFarm", Callback::OnTeleportToFarm, "Received teleport to farm from native : "},
        {"OnLoginCallback", Callback::OnLogin, "222222 Received login callback from native : "},
    };
    FJWSDK& sdk = FJWSDK::Instance();
    Engine::Subscription token = Record(sdk);
    for (const auto& [method, code, line] : cases) {
        SCOPED_TRACE(method);
        drained_.clear();
        Engine::LogCapture capture;
        // A login has to be readable JSON or nothing is queued. With no user held yet, one without
        // a token still counts as a login. The other methods pass their text on untouched, Chinese
        // characters included.
        const std::string payload = method == "OnLoginCallback" ? R"({"uid":"u"})" : R"({"v":"中文"})";
        Host(method, payload);
        // Taken at every log level, so an extra warning would fail the case too.
        EXPECT_EQ(capture.Texts(), (std::vector<std::string>{kTag + line + payload}));
        Frame();
        EXPECT_EQ(drained_, (std::vector<Delivery>{{code, payload}}));
    }
}

// This is the callback named in most outgoing calls, and subscribers are not told about it.
TEST_F(FJWSDKTest, TheDefaultCallbackIsOnlyLogged) {
    FJWSDK& sdk = FJWSDK::Instance();
    Engine::Subscription token = Record(sdk);
    Engine::LogCapture capture;
    Host("OnDefaultFJWCallback", "ok");
    Frame();
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{kTag + "Received callback from native : ok"}));
    EXPECT_TRUE(drained_.empty());
}

// The number at the end of the method's name reaches the subscriber as the index. These callbacks
// have an event of their own, shared by the class, and skip both the log and the queue.
TEST_F(FJWSDKTest, ExtraCallbacksGoAtOnceUnloggedAndUnqueued) {
    FJWSDK& sdk = FJWSDK::Instance();
    Engine::Subscription token = Record(sdk);
    std::vector<std::pair<std::int32_t, std::string>> extras;
    {
        Engine::Subscription extra = FJWSDK::onExtraCallbackReceivedNonSafe().Subscribe(
            [&](std::int32_t index, const std::string& payload) { extras.emplace_back(index, payload); });
        Engine::LogCapture capture;
        // Posted ahead of the extra callbacks, yet delivered after them, because it still has to
        // pass through the queue.
        Engine::Messages::Post(std::string(FJWSDK::kObjectName), "OnPostRequest", "queued");
        Engine::Messages::Post(std::string(FJWSDK::kObjectName), "OnExtraFJWCallback3", "three");
        Engine::Messages::Post(std::string(FJWSDK::kObjectName), "OnExtraFJWCallback9", "nine");
        Engine::Messages::Post(std::string(FJWSDK::kObjectName), "OnExtraFJWCallback0", "zero");
        // Runs during the drain and so proves the order: by then the three extra callbacks must
        // have arrived.
        sdk.callbackSafe.Add([&](Callback, const std::string&) { EXPECT_EQ(extras.size(), 3u); }, this);
        Frame();
        EXPECT_EQ(extras, (std::vector<std::pair<std::int32_t, std::string>>{{3, "three"}, {9, "nine"}, {0, "zero"}}));
        EXPECT_EQ(drained_, (std::vector<Delivery>{{Callback::OnPostRequest, "queued"}}));
        EXPECT_FALSE(capture.AnyContains("three"));
        // Add ties the handler to a key and returns nothing that is kept here, so it is removed by
        // the same key.
        sdk.callbackSafe.Remove(this);
    }
    // The subscription ended with the block above, so this message reaches nobody and the list
    // keeps its three entries.
    Host("OnExtraFJWCallback1", "after the subscriber went");
    EXPECT_EQ(extras.size(), 3u);
}

// The second argument of CallNative turns off the log line and not the sending. A tracker call
// leaves no line either, so three envelopes go out and one is logged.
TEST_F(FJWSDKTest, CallNativeLogsAndSendsTheEnvelopeUnlessSuppressed) {
    OpenNativePageCall call;
    call.nativePageUrl = "app://na/login";
    call.callbackFunctionName = "OnLoginCallback";
    const std::string envelope = R"({"func":"openNativePage","params":"app://na/login","callback":"OnLoginCallback"})";
    Engine::LogCapture capture;
    FJWSDK::CallNative(call);
    FJWSDK::CallNative(CloseIMPage(), true);
    FJWSDK::CallTrackerLog("K41_002", TrackerLogCall::Properties{{"resultId", "0"}});
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{kTag + "Try send data to native : " + envelope}));
    EXPECT_EQ(transport_->Arguments(),
              (std::vector<std::string>{
                  envelope, R"({"func":"CloseIMPage","params":"{}","callback":"OnDefaultFJWCallback"})",
                  R"({"func":"trackerLog","params":"{\"eventName\":\"K41_002\",\"params\":{\"resultId\":\"0\"}}","callback":"OnDefaultFJWCallback"})"}));
}

// CallNative does not catch the error, so the caller learns that the host never got the call.
TEST_F(FJWSDKTest, AFailedSendSurfacesToTheCaller) {
    Engine::HostBridge::Install(nullptr);
    EXPECT_THROW(FJWSDK::CallNative(CloseIMPage()), Engine::InvalidOperation);
}

// Checks, at the moment the host takes the call, whether the request id is already remembered.
class ProbeTransport : public Engine::HostTransport {
public:
    void CallStatic(const std::string&, const std::string&, const std::string& argument) override {
        // Parsed twice because the envelope holds params as a string with its own JSON document
        // inside.
        const Json params = Json::parse(Json::parse(argument)["params"].get<std::string>());
        // Recorded before the possible throw below, so a test can still ask for the id of a send
        // that failed.
        ids.push_back(params["requestId"].get<std::string>());
        storedDuringSend.push_back(FJWSDK::GetPostRequest(ids.back()).has_value());
        if (fail) throw std::runtime_error("host unavailable");
    }
    std::vector<std::string> ids;
    std::vector<bool> storedDuringSend;
    bool fail = false;
};

TEST_F(FJWSDKTest, PostRequestIdIsALowerCaseUuidV4StoredAfterTheSend) {
    auto probe = std::make_shared<ProbeTransport>();
    Engine::HostBridge::Install(probe);
    // Returns a reference to shared state, so the value is put back to the default pid after the
    // two requests.
    FJWSDK::nextPostRequestAPPID() = "tormalinde";
    FJWSDK::OpenPostRequest("/gameui/app/vorgaconfig", R"({"os":"linux"})");
    FJWSDK::OpenPostRequest("/other");
    FJWSDK::nextPostRequestAPPID() = std::string(FJWSDK::kPostRequestPid);

    // Version 4 has a 4 at the start of the third group, and its variant puts 8, 9, a or b at the
    // start of the fourth.
    const std::regex uuidV4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    ASSERT_EQ(probe->ids.size(), 2u);
    for (const std::string& id : probe->ids) EXPECT_TRUE(std::regex_match(id, uuidV4)) << id;
    EXPECT_NE(probe->ids[0], probe->ids[1]);
    // Neither id was known while the host had the call; the lookups below find both once the send
    // has returned.
    EXPECT_EQ(probe->storedDuringSend, (std::vector<bool>{false, false}));
    EXPECT_EQ(FJWSDK::GetPostRequest(probe->ids[0]), "/gameui/app/vorgaconfig");
    EXPECT_EQ(FJWSDK::GetPostRequest(probe->ids[1]), "/other");
    FJWSDK::RemovePostRequest(probe->ids[0]);
    // Removing an id twice must do no harm, since the second call finds nothing to remove.
    FJWSDK::RemovePostRequest(probe->ids[0]);
    EXPECT_EQ(FJWSDK::GetPostRequest(probe->ids[0]), std::nullopt);
    EXPECT_EQ(FJWSDK::GetPostRequest("never-sent"), std::nullopt);

    probe->fail = true;
    EXPECT_THROW(FJWSDK::OpenPostRequest("/lost"), std::runtime_error);
    // The send threw before the id was stored, so a failed request leaves no entry behind.
    EXPECT_EQ(FJWSDK::GetPostRequest(probe->ids.back()), std::nullopt);
    FJWSDK::RemovePostRequest(probe->ids[1]);
}

TEST_F(FJWSDKTest, PostRequestEnvelopeSendsTheFixedAppIdAndEmptyHeaders) {
    // Set to another value to show that the envelope does not use it: pid below is still the fixed
    // one.
    FJWSDK::nextPostRequestAPPID() = "tormalinde";
    FJWSDK::OpenPostRequest("/gameui/app/vorgaconfig", R"({"os":"linux","vorgaVersion":"11035"})");
    FJWSDK::nextPostRequestAPPID() = std::string(FJWSDK::kPostRequestPid);
    ASSERT_EQ(transport_->Calls().size(), 1u);
    const Json envelope = Json::parse(transport_->Arguments()[0]);
    EXPECT_EQ(envelope["func"], "PostRequest");
    EXPECT_EQ(envelope["callback"], "OnPostRequest");
    Json params = Json::parse(envelope["params"].get<std::string>());
    const std::string id = params["requestId"];
    // The id is random, so it is replaced by a fixed word; everything else can then be compared as
    // text, key order included.
    params["requestId"] = "ID";
    EXPECT_EQ(params.dump(),
              R"({"requestId":"ID","url":"/gameui/app/vorgaconfig","pid":"tormavel","params":"{\"os\":\"linux\",\"vorgaVersion\":\"11035\"}","headers":"","confing":""})");
    FJWSDK::RemovePostRequest(id);
}

TEST_F(FJWSDKTest, TheSessionTokenReachesNoLogLine) {
    const std::vector<std::pair<const char*, std::string>> logins = {
        {"FirstLogin", R"({"uid":"u1","fjwuss":"SECRET-1"})"},
        {"SameAccount", R"({"uid":"u1","fjwuss":"SECRET-1","coins":{"1":3}})"},
        {"ChangedToken", R"({"uid":"u1","fjwuss":"SECRET-2"})"},
        {"EscapedKey", R"({"uid":"u1","fjw\u0075ss":"SECRET-3"})"},
        {"DuplicateKey", R"({"fjwuss":"x","uid":"u1","fjwuss":"SECRET-4"})"},
        {"Nested", R"({"uid":"u1","fjwuss":"SECRET-5","extra":{"fjwuss":"SECRET-6"}})"},
        {"NumericToken", R"({"uid":"u1","fjwuss":987654321})"},
        {"Truncated", R"({"uid":"u1","fjwuss":"SECRET-7")"},
        {"WrongTypeElsewhere", R"({"uid":"u1","fjwuss":"SECRET-8","gradeId":"x"})"},
        {"NotUtf8", "{\"uid\":\"u1\",\"fjwuss\":\"SECRET-9\xff\"}"},
        {"TokenAlsoInAnotherMember", R"({"uid":"u1","fjwuss":"SECRET-10","avatarUrl":"https://a/b?t=SECRET-10"})"},
        {"Logout", R"({"uid":"u1","fjwuss":""})"},
    };
    FJWSDK& sdk = FJWSDK::Instance();
    // An empty subscriber, so that the callbacks are actually delivered and that path's log lines
    // are captured too.
    Engine::Subscription token = sdk.callbackSafe.Subscribe([](Callback, const std::string&) {});
    Engine::LogCapture capture;
    for (const auto& [name, payload] : logins) {
        Engine::Messages::Post(std::string(FJWSDK::kObjectName), "OnLoginCallback", payload);
        Frame();
    }
    // Launch parameters have a secret of their own, crashAppKey, and it is masked in the same way.
    for (const std::string_view launch : {R"({"crashAppId":"a1","crashAppKey":"SECRET-KEY"})",
                                          R"({"crashAppKey":"SECRET-K2","commonParams":"k=SECRET-K2"})"}) {
        Host("OnLaunchParamRetrived", launch);
        Frame();
    }
    // Looks at every captured level, because an error message could quote the payload as well. The
    // numeric token has no SECRET in it and is searched for separately.
    for (const std::string& line : capture.Texts()) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        EXPECT_EQ(line.find("987654321"), std::string::npos) << line;
    }
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info,
                                 kTag + R"(222222 Received login callback from native : {"uid":"u1","fjwuss":"***"})"));
    // Where the payload cannot be read its secret members cannot be found, so the text is replaced
    // as a whole.
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, kTag + "222222 Received login callback from native : " +
                                                             "(unreadable payload withheld)"));
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info,
                                 kTag + R"(OnLaunchParamRetrived from native : {"crashAppId":"a1","crashAppKey":"***"})"));
    // The token is also masked by value: found under fjwuss, it is replaced inside the address
    // too, while the rest of the address stays readable.
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, kTag + "222222 Received login callback from native : " +
                                                             R"({"uid":"u1","fjwuss":"***","avatarUrl":"https://a/b?t=***"})"));
    EXPECT_TRUE(capture.Contains(
        Engine::LogLevel::Info, kTag + R"(OnLaunchParamRetrived from native : {"crashAppKey":"***","commonParams":"k=***"})"));
}

// Logging in makes the token known to the log itself. From then on it is masked in other callbacks
// and in lines written without the SDK, such as the direct error below.
TEST_F(FJWSDKTest, TheCurrentTokenIsMaskedWhereverItIsEchoed) {
    FJWSDK& sdk = FJWSDK::Instance();
    Engine::Subscription token = sdk.callbackSafe.Subscribe([](Callback, const std::string&) {});
    Engine::LogCapture capture;
    Host("OnLoginCallback", R"({"uid":"u1","fjwuss":"SESSION-0001"})");
    Host("OnPostRequest", R"({"errNo":7,"errstr":"bad token SESSION-0001","requestId":"r"})");
    Engine::Log::Error("errStr:SESSION-0001");
    Frame();
    // The known secrets outlive this test's world, so they are cleared for later tests. The
    // captured lines were masked when written, so the checks below still hold.
    Engine::LogSecrets::ClearForTests();
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, kTag + "Received post request from native : " +
                                                             R"({"errNo":7,"errstr":"bad token ***","requestId":"r"})"));
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Error, "errStr:***"));
    for (const std::string& line : capture.Texts()) EXPECT_EQ(line.find("SESSION-0001"), std::string::npos) << line;
}

// Simulated callbacks skip the queue: no frame is run here, and both arrive in atOnce_.
TEST_F(FJWSDKTest, EditorSimulationCallsSubscribersAtOnce) {
    FJWSDK& sdk = FJWSDK::Instance();
    Engine::Subscription token = Record(sdk);
    sdk.SimulateCallbackInEditor(Callback::OnPostRequestEditorSimulate, R"({"errNo":0})");
    // The optional third argument is kept as a std::any under the payload text, so "key" is both
    // what subscribers get and what finds the 42 again.
    sdk.SimulateCallbackInEditor(Callback::OnStudyInfo, "key", 42);
    EXPECT_EQ(atOnce_, (std::vector<Delivery>{{Callback::OnPostRequestEditorSimulate, R"({"errNo":0})"},
                                             {Callback::OnStudyInfo, "key"}}));
    // The cast must name the stored type exactly; std::any does not convert between number types.
    EXPECT_EQ(std::any_cast<int>(sdk.GetEditorCallbackData("key")), 42);
    // An unknown key gives an empty std::any rather than an error.
    EXPECT_FALSE(sdk.GetEditorCallbackData("missing").has_value());
}

}  // namespace
