#pragma once
// The host application, simulated in process: it takes the bridge's envelope calls and answers
// them as a real host does. The login page hides the game, reports the configured user (with its
// session token) and shows the game again; the launch parameters are handed out once; other pages
// hide and show the game; tracker and native-log calls are only recorded; post requests are
// performed over HTTP against the configured service address and answered with "OnPostRequest".
// Tests script it: answer delays in frames, scripted post answers (failures, errNo values), a
// second login with a new token, a logout, any other host message.
//
//     Engine::SimulatedHost::Options options;
//     options.serviceAddress = "http://127.0.0.1:8080";
//     options.user = nlohmann::ordered_json{{"uid", "u1"}, {"fjwuss", "token"}};
//     auto host = std::make_shared<Engine::SimulatedHost>(options, Engine::HostBridge::PostTo("[FJW SDK Manager]"));
//     Engine::HostBridge::Install(host);
//     host->Login(secondUser);   // later: a re-login with a new token
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/host/HostTransport.h"

namespace Engine {

class SimulatedHost : public HostTransport {
public:
    static constexpr std::string_view kBridgeClass = "com.tormavelinde.bridge.VorgaBridge";
    static constexpr std::string_view kBridgeMethod = "_vorgaCommonCallNative";
    static constexpr std::string_view kLoginPage = "app://na/login";
    static constexpr std::string_view kLoginCallback = "OnLoginCallback";
    static constexpr std::string_view kPageHide = "OnPageHide";
    static constexpr std::string_view kPageShow = "OnPageShow";
    static constexpr std::string_view kPostRequestCallback = "OnPostRequest";
    static constexpr long kDefaultRequestTimeoutMs = 10000;
    static constexpr std::size_t kDefaultMaxAnswerBytes = 1 << 20;
    static constexpr const char* kAnswerTooLarge = "the service's answer exceeds the size cap";

    struct Options {
        /// Base address of the configuration service; a post request's path is appended to it.
        std::string serviceAddress;
        /// The user the login page reports; none: the page stays open until Login().
        std::optional<nlohmann::ordered_json> user;
        /// The block "RetriveAndClearLaunchParams" hands out once (afterwards "{}").
        nlohmann::ordered_json launchParameters = nlohmann::ordered_json::object();
        /// Frames each answer is held before it goes to the receiver (see Tick).
        int answerDelayFrames = 0;
        /// Pages other than the login page show the game again right after hiding it; when false
        /// they stay open until ClosePage().
        bool autoClosePages = true;
        long requestTimeoutMs = kDefaultRequestTimeoutMs;
        /// Largest service answer taken in; a longer one fails the post request at once.
        std::size_t maxAnswerBytes = kDefaultMaxAnswerBytes;
    };

    /// A scripted answer to the next post request, sent instead of performing it.
    struct PostAnswer {
        int errNo = 0;
        std::string errstr;
        std::optional<std::string> data;
    };

    SimulatedHost(Options options, HostReceiver receiver);
    ~SimulatedHost() override;
    SimulatedHost(const SimulatedHost&) = delete;
    SimulatedHost& operator=(const SimulatedHost&) = delete;

    /// Accepts envelope calls on the bridge class; any other class or method throws, as a missing
    /// Java class would. Main thread.
    void CallStatic(const std::string& className, const std::string& methodName,
                    const std::string& argument) override;

    /// One frame has passed: answers whose delay ran out go to the receiver. Runs by itself at
    /// every frame start.
    void Tick();

    // Scripting, main thread.
    /// Makes `user` the logged-in user and reports it (a second login, a new token).
    void Login(nlohmann::ordered_json user);
    /// Reports the current user with an empty session token.
    void Logout();
    /// Closes the most recently opened page that is still open: the game is shown again.
    void ClosePage();
    void ScriptPostAnswer(PostAnswer answer);
    void SetAnswerDelayFrames(int frames);
    /// Sends any host message.
    void Send(const std::string& method, const std::string& payload);

    // Inspection, main thread.
    /// Envelopes received, parsed, in order; with a name only those whose "func" matches.
    std::vector<nlohmann::ordered_json> Calls(std::string_view func = {}) const;
    int OpenPages() const { return static_cast<int>(openPages_.size()); }
    /// Post requests handed to HTTP whose answer has not been made yet.
    int PostRequestsInFlight() const { return inFlight_.load(); }

private:
    struct HttpJob {
        std::string requestId;
        std::string url;
        std::string body;
        std::vector<std::string> headers;
    };
    struct Held {
        int framesLeft;
        std::string method;
        std::string payload;
    };

    void HandleEnvelope(const nlohmann::ordered_json& envelope);
    void OpenPage(const std::string& address, const std::string& callback);
    void HandlePostRequest(const std::string& params);
    void Answer(std::string method, std::string payload);
    void AnswerPost(const std::string& requestId, int errNo, const std::string& errstr,
                    const std::optional<std::string>& data);
    void WorkLoop();
    void Perform(const HttpJob& job);

    Options options_;
    HostReceiver receiver_;
    std::vector<nlohmann::ordered_json> calls_;
    std::vector<std::string> openPages_;
    std::optional<std::string> waitingLoginCallback_;
    std::deque<PostAnswer> scriptedAnswers_;

    std::mutex mutex_;  // guards held_, jobs_, stopping_, answerDelayFrames_
    std::condition_variable wake_;
    std::deque<Held> held_;
    std::deque<HttpJob> jobs_;
    int answerDelayFrames_;
    bool stopping_ = false;
    std::atomic<bool> abort_{false};
    std::atomic<int> inFlight_{0};
    std::thread worker_;
    Engine::FrameHook tick_;
};

}  // namespace Engine
