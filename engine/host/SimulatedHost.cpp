/*
 * Plays the host application inside the process. CallStatic checks an envelope, records it and
 * dispatches it by func, and results leave through Answer to the receiver. Pages, login state and
 * scripted answers are used without a lock by the calling side; mutex_ guards what the worker
 * thread shares: the job queue, the held messages, the delay and the stop flag. A post request
 * without a scripted answer is queued for the worker, which sends it with libcurl. While a delay
 * is set, Answer holds messages back and Tick releases them at a frame start.
 */
#include "engine/host/SimulatedHost.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/core/Log.h"

namespace Engine {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kOpenNativePage = "openNativePage";
constexpr std::string_view kOpenWebPage = "openWebPage";
constexpr std::string_view kOpenSizedWebPage = "showWebViewAtLocation";
constexpr std::string_view kLaunchParameters = "RetriveAndClearLaunchParams";
constexpr std::string_view kPostRequest = "PostRequest";
constexpr int kLocalFailure = -1;

// Text members of a host record: a string, or absent/null.
std::optional<std::string> TextMember(const Json& record, const char* name) {
    const auto it = record.find(name);
    // Absent and null both mean "not given"; another type throws, which HandlePostRequest turns
    // into a failure answer.
    if (it == record.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::invalid_argument(fmt::format("\"{}\" is not a text", name));
    return it->get<std::string>();
}

// Invalid UTF-8 is replaced instead of making dump throw, since a response body may hold any
// bytes.
std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string PagePayload(const std::string& address) { return Dump(Json{{"url", address}}); }

// The length is given because a plain C string would end at the NUL and leave it out of the
// search.
bool HasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Headers arrive as a JSON object of text members; anything that could break the header block is refused.
std::optional<std::vector<std::string>> ParseHeaders(const std::optional<std::string>& text) {
    std::vector<std::string> headers;
    // No text means no extra headers, which is an empty list; nullopt is kept for text that cannot
    // be used.
    if (!text || text->empty()) return headers;
    const Json parsed = Json::parse(*text, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    for (const auto& [name, value] : parsed.items()) {
        // A colon would move the border between name and value, a line break would start another
        // header, and a NUL would cut the line short when it is passed on as a C string.
        if (!value.is_string() || name.empty() || name.find(':') != std::string::npos || HasLineBreakOrNul(name) ||
            HasLineBreakOrNul(value.get_ref<const std::string&>())) {
            return std::nullopt;
        }
        headers.push_back(name + ": " + value.get<std::string>());
    }
    return headers;
}

// Carries the text and its limit through libcurl's single user pointer; tooLarge lets Perform tell
// a reached cap from other write errors.
struct CappedBody {
    std::string text;
    std::size_t cap = 0;
    bool tooLarge = false;
};

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto& body = *static_cast<CappedBody*>(target);
    // A body of exactly cap bytes is kept: with a cap of 10 and 8 bytes held, 2 more fit and 3 end
    // the transfer.
    if (body.text.size() + size * count > body.cap) {
        body.tooLarge = true;
        // Swapping gives the buffer back at once, whereas clear() would usually keep its capacity.
        std::string().swap(body.text);
        return 0;  // ends the transfer as a write error
    }
    body.text.append(data, size * count);
    return size * count;
}

// libcurl calls this during a transfer and gives up on a non-zero result, so the destructor need
// not wait for the request timeout.
int CheckAbort(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(abort)->load() ? 1 : 0;
}

}  // namespace

SimulatedHost::SimulatedHost(Options options, HostReceiver receiver)
    : options_(std::move(options)), receiver_(std::move(receiver)), answerDelayFrames_(options_.answerDelayFrames) {
    if (!receiver_) throw std::invalid_argument("a simulated host needs a receiver");
    if (answerDelayFrames_ < 0) throw std::invalid_argument("answer delay must not be negative");
    static std::once_flag curlReady;
    // libcurl's global set-up is meant to run once per process, however many hosts are made.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    tick_ = FrameLoop::AddHook(FramePhase::FrameStart, [this] { Tick(); });
    // Started last: if a check above threw with the thread already running, destroying the
    // joinable thread would end the process.
    worker_ = std::thread([this] { WorkLoop(); });
}

SimulatedHost::~SimulatedHost() {
    // The hook calls into this object, so it is let go before the rest is taken down.
    tick_.Reset();
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, or the worker could miss the wake-up between testing its condition
        // and falling asleep.
        stopping_ = true;
    }
    // Ends a transfer that is already running; the worker looks at stopping_ only between jobs.
    abort_.store(true);
    wake_.notify_all();
    worker_.join();
}

void SimulatedHost::CallStatic(const std::string& className, const std::string& methodName,
                               const std::string& argument) {
    if (className != kBridgeClass) throw std::runtime_error(fmt::format("host class \"{}\" not found", className));
    if (methodName != kBridgeMethod) {
        throw std::runtime_error(fmt::format("host method \"{}\" not found in \"{}\"", methodName, className));
    }
    Json envelope = Json::parse(argument, nullptr, false);
    // On a non-const object [] would add a missing member as null, so contains is asked first.
    const bool readable = envelope.is_object() && envelope.contains("func") && envelope["func"].is_string() &&
                          envelope.contains("params") && envelope["params"].is_string() &&
                          envelope.contains("callback") && envelope["callback"].is_string();
    if (!readable) throw std::invalid_argument("the host cannot read the call envelope");
    // Recorded before it is handled, so an envelope with an unknown func shows up in Calls too.
    calls_.push_back(envelope);
    HandleEnvelope(envelope);
}

void SimulatedHost::HandleEnvelope(const Json& envelope) {
    const std::string func = envelope["func"].get<std::string>();
    const std::string params = envelope["params"].get<std::string>();
    const std::string callback = envelope["callback"].get<std::string>();
    if (func == kOpenNativePage || func == kOpenWebPage) {
        OpenPage(params, callback);
    } else if (func == kOpenSizedWebPage) {
        const Json detail = Json::parse(params, nullptr, false);
        // Without a readable url the page still opens, under an empty address.
        const bool hasUrl = detail.is_object() && detail.contains("url") && detail["url"].is_string();
        OpenPage(hasUrl ? detail["url"].get<std::string>() : std::string(), callback);
    } else if (func == kLaunchParameters) {
        if (!callback.empty()) Answer(callback, Dump(options_.launchParameters));
        // The parameters are handed out once, so the next request gets {}. They are dropped even
        // when no callback was named.
        options_.launchParameters = Json::object();
    } else if (func == kPostRequest) {
        HandlePostRequest(params);
    }
    // Everything else (tracker events, the native log, ...) is only recorded.
}

void SimulatedHost::OpenPage(const std::string& address, const std::string& callback) {
    openPages_.push_back(address);
    Answer(std::string(kPageHide), PagePayload(address));
    // The login page does not follow autoClosePages. It stays open until Login or ClosePage,
    // though a user that is already set logs in at once and so closes it again.
    if (address == kLoginPage) {
        waitingLoginCallback_ = callback;
        if (options_.user) Login(*options_.user);
        return;
    }
    if (options_.autoClosePages) ClosePage();
}

void SimulatedHost::Login(Json user) {
    options_.user = std::move(user);
    // Without a waiting login page the record goes to kLoginCallback. A page opened with an empty
    // callback gets no login message but is still closed below.
    const std::string callback = waitingLoginCallback_.value_or(std::string(kLoginCallback));
    if (!callback.empty()) Answer(callback, Dump(*options_.user));
    if (!waitingLoginCallback_) return;
    waitingLoginCallback_.reset();
    // Other pages may lie on top of the login page, so the newest one is searched for from the
    // back.
    const auto page = std::find(openPages_.rbegin(), openPages_.rend(), std::string(kLoginPage));
    if (page == openPages_.rend()) return;
    // The base of a reverse iterator lies one past its element, hence std::next. With the pages
    // {login, other} the search stops at index 0, its base is index 1, and the base after
    // std::next is index 0, which is erased.
    openPages_.erase(std::next(page).base());
    Answer(std::string(kPageShow), PagePayload(std::string(kLoginPage)));
}

void SimulatedHost::Logout() {
    if (!options_.user) throw std::logic_error("no user is logged in to the simulated host");
    (*options_.user)["fjwuss"] = "";
    // A logout is told through the login callback: the same user record, with an empty "fjwuss".
    Answer(std::string(kLoginCallback), Dump(*options_.user));
}

void SimulatedHost::ClosePage() {
    if (openPages_.empty()) throw std::logic_error("the simulated host has no open page");
    const std::string address = openPages_.back();
    openPages_.pop_back();
    // Closing the login page gives up its callback, so a later Login answers on kLoginCallback
    // instead.
    if (address == kLoginPage) waitingLoginCallback_.reset();
    Answer(std::string(kPageShow), PagePayload(address));
}

void SimulatedHost::ScriptPostAnswer(PostAnswer answer) { scriptedAnswers_.push_back(std::move(answer)); }

void SimulatedHost::SetAnswerDelayFrames(int frames) {
    if (frames < 0) throw std::invalid_argument("answer delay must not be negative");
    // The worker reads the delay too, in Answer. Messages already held keep the count they were
    // given.
    std::lock_guard lock(mutex_);
    answerDelayFrames_ = frames;
}

void SimulatedHost::Send(const std::string& method, const std::string& payload) { Answer(method, payload); }

std::vector<Json> SimulatedHost::Calls(std::string_view func) const {
    std::vector<Json> matching;
    for (const Json& call : calls_) {
        // An empty func matches every call. Reading "func" from a const object needs the member to
        // exist, which CallStatic has checked before recording.
        if (func.empty() || call["func"].get_ref<const std::string&>() == func) matching.push_back(call);
    }
    return matching;
}

void SimulatedHost::HandlePostRequest(const std::string& params) {
    const Json detail = Json::parse(params, nullptr, false);
    std::optional<std::string> requestId;
    std::optional<std::string> path;
    std::optional<std::string> body;
    std::optional<std::string> headerText;
    try {
        if (!detail.is_object()) throw std::invalid_argument("not an object");
        // Read first, so that the failure answer can still name the request when a later member is
        // malformed.
        requestId = TextMember(detail, "requestId");
        path = TextMember(detail, "url");
        body = TextMember(detail, "params");
        headerText = TextMember(detail, "headers");
    } catch (const std::invalid_argument&) {
        AnswerPost(requestId.value_or(""), kLocalFailure, "malformed post request", std::nullopt);
        return;
    }
    const std::string id = requestId.value_or("");
    // Scripted answers are used up in order, one per request, and come before the checks of path,
    // address and headers, so they work without a service address.
    if (!scriptedAnswers_.empty()) {
        const PostAnswer answer = scriptedAnswers_.front();
        scriptedAnswers_.pop_front();
        AnswerPost(id, answer.errNo, answer.errstr, answer.data);
        return;
    }
    // The path is appended to the service address, so only a rooted path keeps the request on that service.
    if (!path || path->empty() || path->front() != '/') {
        AnswerPost(id, kLocalFailure, "invalid request path", std::nullopt);
        return;
    }
    if (options_.serviceAddress.empty()) {
        AnswerPost(id, kLocalFailure, "no service address", std::nullopt);
        return;
    }
    std::optional<std::vector<std::string>> headers = ParseHeaders(headerText);
    if (!headers) {
        AnswerPost(id, kLocalFailure, "invalid request headers", std::nullopt);
        return;
    }
    // Counted before the worker can see the job; otherwise its decrement could run first and take
    // the count below zero.
    inFlight_.fetch_add(1);
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({id, options_.serviceAddress + *path, body.value_or(""), std::move(*headers)});
    }
    wake_.notify_one();
}

void SimulatedHost::AnswerPost(const std::string& requestId, int errNo, const std::string& errstr,
                               const std::optional<std::string>& data) {
    Json answer = {{"errNo", errNo}, {"errstr", errstr}, {"requestId", requestId}, {"data", nullptr}};
    // The body goes in as one JSON string, unparsed. Null means there was no body to pass on,
    // while an empty body gives "".
    if (data) answer["data"] = *data;
    Answer(std::string(kPostRequestCallback), Dump(answer));
}

void SimulatedHost::Answer(std::string method, std::string payload) {
    {
        std::lock_guard lock(mutex_);
        // Held messages carry their own countdown; with a delay of 0 the receiver runs at once, on
        // the worker thread when a request has just finished there.
        if (answerDelayFrames_ > 0) {
            held_.push_back({answerDelayFrames_, std::move(method), std::move(payload)});
            return;
        }
    }
    // Called with the lock released, because the receiver may call back into this host, which
    // takes mutex_ again.
    receiver_(method, payload);
}

void SimulatedHost::Tick() {
    std::vector<Held> due;
    {
        std::lock_guard lock(mutex_);
        // A message held with 2 frames drops to 1 at the first tick, and to 0 at the second, which
        // sends it.
        for (Held& held : held_) --held.framesLeft;
        // The stable form keeps messages that fall due together in the order they were held, even
        // if their delays differed.
        const auto firstKept = std::stable_partition(held_.begin(), held_.end(),
                                                     [](const Held& held) { return held.framesLeft <= 0; });
        due.assign(std::make_move_iterator(held_.begin()), std::make_move_iterator(firstKept));
        held_.erase(held_.begin(), firstKept);
    }
    // Sent from a separate list after unlocking, so a message that the receiver sets off can join
    // held_ without disturbing this loop.
    for (const Held& held : due) receiver_(held.method, held.payload);
}

void SimulatedHost::WorkLoop() {
    while (true) {
        HttpJob job;
        {
            std::unique_lock lock(mutex_);
            // The condition covers false wake-ups as well as jobs queued before the wait began.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping goes before waiting jobs, which are dropped without an answer.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // A failing receiver must not end the worker, and with it the process.
        try {
            Perform(job);
        } catch (...) {
            Log::CurrentException();
        }
        // Lowered after a failed job too, and only once Perform is done, so an answer has been
        // handed on or held by then.
        inFlight_.fetch_sub(1);
    }
}

void SimulatedHost::Perform(const HttpJob& job) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        AnswerPost(job.requestId, kLocalFailure, "could not start the request", std::nullopt);
        return;
    }
    curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
    for (const std::string& header : job.headers) list = curl_slist_append(list, header.c_str());
    // libcurl does not copy the list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);
    CappedBody body{.text = {}, .cap = options_.maxAnswerBytes, .tooLarge = false};
    const std::string& response = body.text;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, job.url.c_str());
    // Other schemes that libcurl knows, such as file, are refused even if the service address
    // names one.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, and job outlives the transfer. The size is given separately,
    // so a body with NUL bytes is sent whole.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, job.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, options_.requestTimeoutMs);
    // Keeps libcurl from using signals for its timeouts, which would not suit a process with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Progress reporting is off by default, and CheckAbort would then not be called.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CheckAbort);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &abort_);
    const CURLcode result = curl_easy_perform(handle);
    if (abort_.load()) return;  // the host is going away; nobody waits for this answer
    // Tested before the result, where a reached cap would show only as a general write error.
    if (body.tooLarge) {
        AnswerPost(job.requestId, kLocalFailure, kAnswerTooLarge, std::nullopt);
        return;
    }
    if (result != CURLE_OK) {
        AnswerPost(job.requestId, kLocalFailure, curl_easy_strerror(result), std::nullopt);
        return;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // The status becomes errNo and the body is passed on: a 404 gives errNo 404 and "HTTP 404".
    // Redirects are not followed, so a 302 ends here as well.
    if (status < 200 || status > 299) {
        AnswerPost(job.requestId, static_cast<int>(status), fmt::format("HTTP {}", status), response);
        return;
    }
    AnswerPost(job.requestId, 0, "", response);
}

}  // namespace Engine
