#pragma once
// Drives every sent WebRequest through one libcurl multi handle. Poll moves all transfers on
// without blocking and completes the finished ones; the frame loop calls it once a frame on the
// main thread, and tests or blocking waits call it by hand. Between frames the main pump moves
// data on its sockets as it arrives (IdleUntil), leaving completions to the next Poll.
//
//     auto request = Engine::WebRequest::Get(url);
//     request->Send();                              // through WebRequestPump::Main()
//     Engine::WebRequestPump::Main().RunUntil([&] { return request->IsDone(); }, std::chrono::seconds(5));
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

    std::size_t ActiveCount() const { return active_.size(); }

private:
    friend class WebRequest;
    void Add(WebRequest& request);
    void InstallFrameHook();
    /// Moves transfers on; returns how many are still running.
    int Transfer();
    void Remove(WebRequest& request);

    CURLM* multi_ = nullptr;
    std::unordered_map<CURL*, WebRequest*> active_;
    bool frameHooked_ = false;
};

}  // namespace Engine
