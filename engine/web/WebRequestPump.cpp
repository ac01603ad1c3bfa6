/*
 * Drives libcurl transfers through one multi handle, without blocking in Poll. Add and Remove keep
 * active_, the map from easy handle to request, in step with that multi handle, and Poll moves
 * data and then hands each finished transfer to its request. The main pump is polled by the frame
 * loop and also uses its idle time, while other pumps advance only when their owner calls Poll,
 * Wait or RunUntil.
 */
#include "engine/web/WebRequestPump.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/web/WebRequest.h"

namespace Engine {

WebRequestPump::WebRequestPump() {
    static std::once_flag globalInit;
    // libcurl's global setup must run before the first multi handle exists, and the shared flag
    // keeps it to one run however many pumps are built.
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    if (multi_ == nullptr) throw std::runtime_error("curl_multi_init failed");
}

WebRequestPump::~WebRequestPump() {
    // Requests still running are stopped without completion; they stay valid objects.
    for (auto& [handle, request] : std::exchange(active_, {})) {
        curl_multi_remove_handle(multi_, handle);
        // Cleared so that the surviving request does not point at a destroyed pump.
        request->pump_ = nullptr;
    }
    curl_multi_cleanup(multi_);
}

WebRequestPump& WebRequestPump::Main() {
    static WebRequestPump* pump = new WebRequestPump();  // never destroyed: requests may outlive main
    return *pump;
}

void WebRequestPump::InstallFrameHook() {
    if (frameHooked_) return;
    frameHooked_ = true;
    // The callbacks capture this, which holds because only the main pump gets here and it is never
    // destroyed.
    FrameLoop::AddHook(FramePhase::FrameStart, [this] { Poll(); }, kFrameHookOrder).Release();
    FrameLoop::SetIdleWait([this](std::chrono::steady_clock::time_point deadline) { IdleUntil(deadline); },
                           [this] { curl_multi_wakeup(multi_); });
}

void WebRequestPump::Add(WebRequest& request) {
    if (this == &Main()) InstallFrameHook();
    curl_multi_add_handle(multi_, request.handle_);
    active_.emplace(request.handle_, &request);
}

void WebRequestPump::Remove(WebRequest& request) {
    // Erasing first tells whether the request is still listed, so a repeated Remove does nothing.
    // The request's handle must not be released before this call.
    if (active_.erase(request.handle_) > 0) curl_multi_remove_handle(multi_, request.handle_);
}

int WebRequestPump::Transfer() {
    int running = 0;
    curl_multi_perform(multi_, &running);
    return running;
}

void WebRequestPump::Poll() {
    if (active_.empty()) return;
    Transfer();
    std::vector<std::pair<CURL*, CURLcode>> finished;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        // Copied out before any completion runs, since a libcurl message does not survive the
        // removal of its handle.
        if (message->msg == CURLMSG_DONE) finished.emplace_back(message->easy_handle, message->data.result);
    }
    // A completion handler may abort, dispose or destroy any other request, so each one is looked
    // up again just before it completes.
    for (auto [handle, code] : finished) {
        auto it = active_.find(handle);
        if (it == active_.end()) continue;
        WebRequest* request = it->second;
        try {
            request->Finish(code);
        } catch (...) {
            // Caught per request, so one throwing completion does not keep the remaining finished
            // requests from completing.
            Log::CurrentException();
        }
    }
}

void WebRequestPump::IdleUntil(std::chrono::steady_clock::time_point deadline) {
    using std::chrono::milliseconds;
    std::vector<curl_waitfd> watched;
    for (int fd : FrameLoop::WatchedWhileIdle()) watched.push_back({fd, CURL_WAIT_POLLIN, 0});
    while (!active_.empty() && !FrameLoop::IsEarlyFrameRequested()) {
        // A finished transfer is completed by the next frame's Poll: while loading, that frame
        // need not wait for its turn.
        const int running = Transfer();
        // With three active requests and two still running, one has finished and waits for Poll.
        if (static_cast<std::size_t>(running) < active_.size()) FrameLoop::RequestEarlyFrame();
        if (running == 0) return;
        // Rounded down so the wait cannot overrun the deadline: 0.7 ms left becomes 0 and returns.
        const auto left = std::chrono::floor<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= milliseconds::zero()) return;
        for (curl_waitfd& fd : watched) fd.revents = 0;
        // Wakes on transfer activity, a readable watched descriptor, the time limit or
        // curl_multi_wakeup; the loop then checks again for an early frame request.
        curl_multi_poll(multi_, watched.data(), static_cast<unsigned>(watched.size()), static_cast<int>(left.count()),
                        nullptr);
        if (std::any_of(watched.begin(), watched.end(), [](const curl_waitfd& fd) { return fd.revents != 0; })) {
            FrameLoop::RequestEarlyFrame();
        }
    }
}

void WebRequestPump::Wait(std::chrono::milliseconds limit) {
    if (active_.empty()) {
        // Nothing in flight to wait on: give other work (a server thread) the time instead.
        std::this_thread::sleep_for(limit);
        return;
    }
    int ready = 0;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(limit.count()), &ready);
    Poll();
}

bool WebRequestPump::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        // The condition gets a last check at the deadline, so a limit of zero still tests it
        // without waiting.
        if (now >= deadline) return done();
        auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // Short slices let done() be tested again even when no transfer shows activity.
        Wait(std::min(slice, std::chrono::milliseconds(kWaitSliceMilliseconds)));
    }
    return true;
}

}  // namespace Engine
