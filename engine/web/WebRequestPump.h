#pragma once
// Drives every sent WebRequest through one libcurl multi handle. Poll moves all transfers on
// without blocking and completes the finished ones; the frame loop calls it once a frame on the
// main thread, and tests or blocking waits call it by hand. Between frames the main pump moves
// data on its sockets as it arrives (IdleUntil), leaving completions to the next Poll.
//
//     auto request = Engine::WebRequest::Get(url);
//     request->Send();                              // through WebRequestPump::Main()
//     Engine::WebRequestPump::Main().RunUntil([&] { return request->IsDone(); }, std::chrono::seconds(5));
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <unordered_map>

typedef void CURLM;
typedef void CURL;

namespace Engine {

class WebRequest;

class WebRequestPump {
public:
    /// Order of the poll among the frame-start hooks: before the ones that read its results.
    static constexpr int kFrameHookOrder = -100;
    /// Longest sleep of one Wait step while nothing happens on the sockets.
    static constexpr int kWaitSliceMilliseconds = 10;
    /// Body bytes one pass over the transfers takes in at most (a piece more per transfer); the
    /// rest waits for the next pass, so that a fast download never holds the main thread long.
    static constexpr std::size_t kPassBudgetBytes = 1u << 20;

    WebRequestPump();
    ~WebRequestPump();
    WebRequestPump(const WebRequestPump&) = delete;
    WebRequestPump& operator=(const WebRequestPump&) = delete;

    /// The process-wide pump; the first request sent through it hooks its Poll into the start of
    /// every frame.
    static WebRequestPump& Main();

    /// Non-blocking: moves transfers on and completes finished requests (Completed fires here).
    void Poll();
    /// Moves data on the transfers' sockets as it arrives until the deadline, or until nothing is
    /// left running; completes nothing, so Completed still fires only in Poll. While the frame loop
    /// is loading, a finished transfer or input on a watched descriptor requests an early frame,
    /// and the wait ends once one is requested.
    void IdleUntil(std::chrono::steady_clock::time_point deadline);
    /// Sleeps until a socket is ready or the time passes, then polls.
    void Wait(std::chrono::milliseconds limit);
    /// Polls until done() is true or the limit passes; returns done().
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    /// Any thread: ends a wait of IdleUntil or Wait early, and has the transfers that a pausing
    /// body sink holds back offered their bytes again (their sink has room now).
    void Wake();

    std::size_t ActiveCount() const { return active_.size(); }

private:
    friend class WebRequest;
    void Add(WebRequest& request);
    void InstallFrameHook();
    /// Moves transfers on within the pass budget, first resuming the paused ones when a Wake or a
    /// spent budget asks for it (always when resumeAll); returns how many are still running.
    int Transfer(bool resumeAll);
    /// Called for each piece of a body: false when this pass has taken its budget already.
    bool TakeFromBudget(std::size_t bytes);
    void Remove(WebRequest& request);
    /// Unpauses the paused transfers; libcurl offers them their held bytes at once.
    void ResumePaused();

    CURLM* multi_ = nullptr;
    std::unordered_map<CURL*, WebRequest*> active_;
    bool frameHooked_ = false;
    std::atomic<bool> resumeWanted_{false};
    std::size_t passBytes_ = 0;
};

}  // namespace Engine
