/*
 * Runs one HTTP transfer on libcurl, from checked settings to a single result. The setters fill
 * the request while it is unsent; Send then turns those fields into options on an easy handle and
 * gives it to a pump. While the transfer runs, libcurl calls OnHeader and OnBody, which collect
 * headers, store or stream the body, and set a flag whenever they stop the transfer themselves.
 * Finish reads those flags with libcurl's code to choose the outcome, and a good answer passes
 * through Decode. Complete releases the libcurl objects before it fires the event, while Dispose
 * releases them without firing it.
 */
#include "engine/web/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "engine/core/Errors.h"
#include "engine/core/FrameLoop.h"
#include "engine/web/WebRequestPump.h"

namespace Engine {
namespace {

// The cast matters: std::isalnum is undefined for negative values, which a plain char above 127
// may have.
bool IsTokenChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// The length 3 is given explicitly because a view made from the bare literal would end at the NUL
// and search for the two line break characters only. A line break inside a value would end the
// header line early and begin another one.
bool HasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// Main thread, like every request's configuration.
std::string& TrustedCertificatesFile() {
    // Created on the first call, so it is ready whatever the order in which other static objects
    // are initialised.
    static std::string file;
    return file;
}

// Also drops the line ending that libcurl leaves on each header line passed to OnHeader.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.remove_suffix(1);
    return text;
}

}  // namespace

// Orders names by their lower-case letters, so "content-type" and "Content-Type" are neither less
// than the other and share one map entry. Every lookup in the header maps gets its
// case-insensitivity from here.
bool WebRequest::HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// The method must be a non-empty token, so a space or line break cannot reach the request line.
// Its case is kept and matters later: Configure compares with upper-case names, so "get" is sent
// as a custom method.
WebRequest::WebRequest(std::string url, std::string method) : url_(std::move(url)), method_(std::move(method)) {
    if (!IsToken(method_)) throw std::invalid_argument("Invalid HTTP method: " + method_);
}

WebRequest::~WebRequest() { Dispose(); }

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::make_unique<WebRequest>(std::move(url), "GET");
}

std::unique_ptr<WebRequest> WebRequest::GetTexture(std::string url) {
    auto request = Get(std::move(url));
    request->SetDownloadKind(DownloadKind::Texture);
    return request;
}

std::unique_ptr<WebRequest> WebRequest::GetAudioClip(std::string url) {
    auto request = Get(std::move(url));
    request->SetDownloadKind(DownloadKind::AudioClip);
    return request;
}

// Guards every setter and Send. Once Send has run, libcurl holds pointers into members such as the
// upload, so changing them would pull memory from under a running transfer.
void WebRequest::RequireUnsent(const char* what) const {
    if (sent_ || disposed_) throw InvalidOperation(std::string(what) + " after the request was sent or disposed");
}

void WebRequest::SetUrl(std::string url) {
    RequireUnsent("SetUrl");
    url_ = std::move(url);
}

void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
    RequireUnsent("SetRequestHeader");
    if (!IsToken(name)) throw std::invalid_argument("Invalid header name: " + std::string(name));
    if (HasLineBreakOrNul(value)) throw std::invalid_argument("Invalid value for header " + std::string(name));
    // Overwriting keeps the key already in the map: setting "Accept" and then "accept" leaves the
    // first spelling with the second value. The name joins the order list only when it is new, so
    // each entry there has exactly one match in the map, which AppendRequestHeaders relies on.
    auto [at, added] = requestHeaders_.insert_or_assign(std::string(name), std::string(value));
    if (added) requestHeaderOrder_.push_back(at->first);
}

void WebRequest::SetUploadData(std::vector<std::uint8_t> bytes, std::string contentType) {
    RequireUnsent("SetUploadData");
    if (HasLineBreakOrNul(contentType)) throw std::invalid_argument("Invalid upload content type");
    upload_ = std::move(bytes);
    uploadContentType_ = std::move(contentType);
    // A separate flag, because an empty vector is still an upload: Configure goes by this and not
    // by the size.
    hasUpload_ = true;
}

void WebRequest::SetDownloadKind(DownloadKind kind) {
    RequireUnsent("SetDownloadKind");
    downloadKind_ = kind;
}

// Stores a two-answer sink in the same field as a pausing one, so OnBody has one kind to call and
// the last sink set wins.
void WebRequest::SetBodySink(BodySink sink) {
    RequireUnsent("SetBodySink");
    // An empty function has to be caught before wrapping: the wrapper itself would count as set,
    // and OnBody would then call the empty function inside it and throw.
    if (!sink) {
        sink_ = nullptr;
        return;
    }
    sink_ = [sink = std::move(sink)](std::span<const std::uint8_t> bytes) {
        return sink(bytes) ? SinkAnswer::Taken : SinkAnswer::Refused;
    };
}

void WebRequest::SetPausingBodySink(PausingBodySink sink) {
    RequireUnsent("SetPausingBodySink");
    sink_ = std::move(sink);
}

void WebRequest::SetTimeoutSeconds(int seconds) {
    RequireUnsent("SetTimeoutSeconds");
    if (seconds < 0) throw std::invalid_argument("Time-out must not be negative");
    timeoutSeconds_ = seconds;
}

void WebRequest::SetKeepHttpsOnRedirects(bool keep) {
    RequireUnsent("SetKeepHttpsOnRedirects");
    keepHttpsOnRedirects_ = keep;
}

void WebRequest::SetConnectTimeoutSeconds(int seconds) {
    RequireUnsent("SetConnectTimeoutSeconds");
    if (seconds < 0) throw std::invalid_argument("A time-out must not be negative");
    connectTimeoutSeconds_ = seconds;
}

void WebRequest::SetLowSpeedLimit(int bytesPerSecond, int seconds) {
    RequireUnsent("SetLowSpeedLimit");
    if (bytesPerSecond < 0 || seconds < 0) throw std::invalid_argument("A speed limit must not be negative");
    lowSpeedBytesPerSecond_ = bytesPerSecond;
    lowSpeedSeconds_ = seconds;
}

void WebRequest::SetMaxResponseBytes(std::uint64_t bytes) {
    RequireUnsent("SetMaxResponseBytes");
    maxResponseBytes_ = bytes;
}

bool WebRequest::IsWebAddress(std::string_view url) {
    return StartsWithIgnoreCase(url, "http://") || StartsWithIgnoreCase(url, "https://");
}

void WebRequest::SetTrustedCertificatesFile(std::string path) { TrustedCertificatesFile() = std::move(path); }

void WebRequest::Send() { Send(WebRequestPump::Main()); }

void WebRequest::Send(WebRequestPump& pump) {
    RequireUnsent("Send");
    // Checked before sent_ changes, so a call refused here leaves the request unsent and still
    // configurable.
    if (&pump == &WebRequestPump::Main() && !FrameLoop::IsMainThread()) {
        throw InvalidOperation("WebRequest::Send through the main pump must be called on the main thread");
    }
    sent_ = true;
    handle_ = curl_easy_init();
    // Completion can therefore happen inside Send itself, before it returns. pump_ is still null
    // at this point, so ReleaseHandle has nothing to remove from a pump.
    if (handle_ == nullptr) {
        Complete(ResultKind::ConnectionError, "Could not create a transfer");
        return;
    }
    // All options are in place before the pump receives the handle.
    Configure();
    pump_ = &pump;
    pump.Add(*this);
}

// Translates the fields into options. libcurl copies most strings, but not the upload bytes, the
// header list or the error buffer: those must stay alive and unmoved until the handle is cleaned
// up.
void WebRequest::Configure() {
    // Zero-filled so that Finish reads an empty text when libcurl wrote no detail.
    curlError_.assign(CURL_ERROR_SIZE, '\0');
    curl_easy_setopt(handle_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    // Applies only if the first address is https: then a redirect to an http address fails the
    // transfer, while a request that began on http may still move between both.
    const bool httpsOnly = keepHttpsOnRedirects_ && StartsWithIgnoreCase(url_, "https://");
    curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, httpsOnly ? "https" : kAllowedProtocols);
    curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps libcurl from using signals for time-outs, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, curlError_.data());
    // Lets the request be found again from its easy handle.
    curl_easy_setopt(handle_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &WebRequest::OnBody);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &WebRequest::OnHeader);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle_, CURLOPT_BUFFERSIZE, static_cast<long>(kReceiveBufferBytes));
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds_));
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!TrustedCertificatesFile().empty()) curl_easy_setopt(handle_, CURLOPT_CAINFO, TrustedCertificatesFile().c_str());

    if (method_ == "HEAD") {
        curl_easy_setopt(handle_, CURLOPT_NOBODY, 1L);
    } else if (method_ != "GET" || hasUpload_) {
        // Setting a body below makes libcurl choose POST, so the method is named explicitly; a PUT
        // or a GET with an upload would otherwise go out as POST.
        curl_easy_setopt(handle_, CURLOPT_CUSTOMREQUEST, method_.c_str());
    }
    if (!hasUpload_ && (method_ == "POST" || method_ == "PUT" || method_ == "PATCH")) {
        // Servers want a length on these methods: send an empty body rather than none.
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
    if (hasUpload_) {
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(upload_.data()));
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload_.size()));
        // Without a type of its own, libcurl labels such a body as a web form. A Content-Type set
        // by the caller, in any letter case, takes precedence over the one given with the upload.
        if (!requestHeaders_.contains("Content-Type")) {
            headerList_ = curl_slist_append(headerList_, ("Content-Type: " + uploadContentType_).c_str());
        }
    }
    // No "Expect: 100-continue" round trip before uploads.
    headerList_ = curl_slist_append(headerList_, "Expect:");
    AppendRequestHeaders();
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headerList_);
    ConfigureLimits();
}

void WebRequest::AppendRequestHeaders() {
    for (const std::string& name : requestHeaderOrder_) {
        const std::string& value = requestHeaders_.find(name)->second;
        // "Name;" is curl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headerList_ = curl_slist_append(headerList_, line.c_str());
    }
}

// Zero leaves libcurl's own default in place. The speed limit needs both numbers: with 100 bytes
// per second and 30 seconds, the transfer ends after staying below 100 for 30 seconds.
void WebRequest::ConfigureLimits() {
    if (connectTimeoutSeconds_ > 0) {
        curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeoutSeconds_));
    }
    if (lowSpeedBytesPerSecond_ > 0 && lowSpeedSeconds_ > 0) {
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(lowSpeedBytesPerSecond_));
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(lowSpeedSeconds_));
    }
}

std::string WebRequest::StatusError() const {
    std::string error = "HTTP " + std::to_string(responseCode_);
    if (!statusReason_.empty()) error += " " + statusReason_;
    return error;
}

// Called by libcurl once per header line. Each path returns the full line length, because any
// other number would abort the transfer.
std::size_t WebRequest::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& request = *static_cast<WebRequest*>(self);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or an interim status) replaces the last one's headers.
        request.responseHeaders_.clear();
        request.expectedBytes_.reset();
        // Skips the protocol version, then the status code. "HTTP/1.1 404 Not Found" leaves "404
        // Not Found" and then the reason "Not Found"; an HTTP/2 status line has no reason, which
        // gives an empty string.
        std::string_view rest = line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
        std::size_t space = rest.find(' ');
        request.statusReason_ = space == std::string_view::npos ? "" : std::string(Trim(rest.substr(space + 1)));
        return line.size();
    }
    std::size_t colon = line.find(':');
    // The blank line that ends the headers has no colon and is passed over here.
    if (colon == std::string_view::npos) return line.size();
    std::string name(Trim(line.substr(0, colon)));
    std::string value(Trim(line.substr(colon + 1)));
    if (EqualsIgnoreCase(name, "Content-Length")) {
        std::uint64_t length = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        // Counts only if the whole value is a number that fits: "12abc" or an overflowing value
        // leaves the expected size unknown.
        if (error == std::errc() && end == value.data() + value.size()) request.expectedBytes_ = length;
    }
    // When a response repeats a header, the last value wins.
    request.responseHeaders_.insert_or_assign(std::move(name), std::move(value));
    return line.size();
}

// Called by libcurl for each piece of the body. Returning the piece's size accepts it, the pause
// code leaves it with libcurl, and 0 ends the transfer with CURLE_WRITE_ERROR, so a flag is set
// first to tell Finish why.
std::size_t WebRequest::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& request = *static_cast<WebRequest*>(self);
    std::size_t bytes = size * count;
    // Asked before anything is stored or counted, since a paused piece is delivered again and
    // would otherwise be counted twice.
    if (request.pump_ != nullptr && !request.pump_->TakeFromBudget(bytes)) {
        // libcurl keeps these bytes; the pump's next pass offers them again.
        request.paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Runs ahead of both the sink and the buffer, so neither receives a piece that crosses the
    // cap. Swapping with an empty vector releases the memory, which clear() would not.
    if (request.ExceedsResponseCap(bytes)) {
        request.capExceeded_ = true;
        std::vector<std::uint8_t>().swap(request.body_);
        return 0;
    }
    long status = 0;
    curl_easy_getinfo(request.handle_, CURLINFO_RESPONSE_CODE, &status);
    // A body sink may ask which answer this is (a 206 goes on where a range asked, a 200 does not).
    request.responseCode_ = status;
    // Error bodies always go to the buffer, so that the error text can show them.
    if (request.sink_ && status < 400) {
        switch (request.sink_(std::span(reinterpret_cast<const std::uint8_t*>(data), bytes))) {
            case SinkAnswer::Taken:
                request.downloadedBytes_ += bytes;
                return bytes;
            case SinkAnswer::Paused:
                // libcurl keeps these bytes and offers them again once the pump resumes us.
                request.paused_ = true;
                return CURL_WRITEFUNC_PAUSE;
            case SinkAnswer::Refused:
                break;
        }
        request.downloadedBytes_ += bytes;
        request.sinkRefused_ = true;
        return 0;
    }
    request.downloadedBytes_ += bytes;
    // The piece that would cross the limit is dropped whole: with 60000 bytes held, another 8000
    // would exceed 65536, so the text stays at 60000 bytes.
    if (status >= 400 && request.body_.size() + bytes > kMaxErrorBodyBytes) {
        // An endless error body ends the transfer; the status is reported as usual.
        request.errorBodyCut_ = true;
        return 0;
    }
    request.body_.insert(request.body_.end(), data, data + bytes);
    return bytes;
}

// An announced length above the cap fails on the first piece, without waiting for the rest.
// Otherwise the running total decides: with a cap of 1000 and 800 received, 200 more fit exactly
// and 201 do not.
bool WebRequest::ExceedsResponseCap(std::size_t incomingBytes) const {
    if (maxResponseBytes_ == 0) return false;
    if (expectedBytes_ && *expectedBytes_ > maxResponseBytes_) return true;
    return downloadedBytes_ + incomingBytes > maxResponseBytes_;
}

// Maps the end of the transfer to one result; the order of the tests is the rule. An exceeded cap
// comes first, so it outranks an error status. The status code is read up front because Complete
// frees the handle; it is 0 if no answer came.
void WebRequest::Finish(int curlCode) {
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &responseCode_);
    const auto code = static_cast<CURLcode>(curlCode);
    if (code == CURLE_WRITE_ERROR && capExceeded_) {
        Complete(ResultKind::DataProcessingError, kResponseTooLargeError);
        return;
    }
    if (code == CURLE_OK && responseCode_ >= 400) {
        std::string error = "HTTP " + std::to_string(responseCode_);
        if (!statusReason_.empty()) error += " " + statusReason_;
        Complete(ResultKind::ProtocolError, std::move(error));
        return;
    }
    // A sink is offered bodies below status 400 only, so this never hides an error status.
    if (code == CURLE_WRITE_ERROR && sinkRefused_) {
        Complete(ResultKind::DataProcessingError, kSinkRefusedError);
        return;
    }
    if (code == CURLE_WRITE_ERROR && errorBodyCut_) {
        Complete(ResultKind::ProtocolError, StatusError());
        return;
    }
    // Covers the total time-out, the connection time-out and the low speed limit, which libcurl
    // reports with the same code.
    if (code == CURLE_OPERATION_TIMEDOUT) {
        Complete(ResultKind::ConnectionError, kTimeoutError);
        return;
    }
    if (code != CURLE_OK) {
        std::string detail(curlError_.data());
        std::string error = curl_easy_strerror(code);
        if (!detail.empty()) error += ": " + detail;
        Complete(ResultKind::ConnectionError, std::move(error));
        return;
    }
    Decode();
}

void WebRequest::Decode() {
    std::string error;
    bool decoded = false;
    // Downloaded bytes are untrusted: whatever a decoder throws (out of memory on a huge picture,
    // say) ends this request as a failure instead of leaving it unfinished.
    try {
        decoded = DecodeBody(error);
    } catch (const std::exception& e) {
        error = std::string("Could not decode the download: ") + e.what();
    }
    if (!decoded) {
        texture_.reset();
        audioClip_.reset();
        Complete(ResultKind::DataProcessingError, std::move(error));
        return;
    }
    Complete(ResultKind::Success, "");
}

// Decodes into a local object and publishes it only on success, so the texture or clip getter
// never returns a half-filled result. A plain buffer needs no work and succeeds. The raw bytes
// stay in body_ either way.
bool WebRequest::DecodeBody(std::string& error) {
    if (downloadKind_ == DownloadKind::Texture) {
        auto texture = std::make_shared<Texture>();
        if (!Texture::TryDecode(body_, *texture, error)) return false;
        texture_ = std::move(texture);
    } else if (downloadKind_ == DownloadKind::AudioClip) {
        auto clip = std::make_shared<AudioClip>();
        if (!AudioClip::TryDecodeMp3(body_, *clip, error)) return false;
        audioClip_ = std::move(clip);
    }
    return true;
}

// Every ending except Dispose passes through here. The request leaves the pump and its result is
// stored before the event fires, so handlers see IsDone as true and find the final error text.
void WebRequest::Complete(ResultKind result, std::string error) {
    ReleaseHandle();
    result_ = result;
    error_ = std::move(error);
    Completed.Invoke(*this);
}

void WebRequest::Abort() {
    // Does nothing before Send, after the end or after Dispose, which keeps the event from firing
    // a second time.
    if (!sent_ || IsDone() || disposed_) return;
    Complete(ResultKind::ConnectionError, kAbortedError);
}

// Safe to repeat, and also run by the destructor. The result is left as it was, so a request
// disposed midway never reports IsDone. A texture or clip that a caller still holds stays alive
// through its shared pointer.
void WebRequest::Dispose() {
    if (disposed_) return;
    disposed_ = true;
    ReleaseHandle();
    Completed.Clear();
    sink_ = nullptr;
    std::vector<std::uint8_t>().swap(upload_);
    std::vector<std::uint8_t>().swap(body_);
    texture_.reset();
    audioClip_.reset();
}

// The order matters: the handle leaves the pump before it is cleaned up, and the header list is
// freed last because the handle refers to it until then. Each pointer is nulled, so Dispose after
// Complete finds nothing left to free.
void WebRequest::ReleaseHandle() {
    if (pump_ != nullptr) {
        pump_->Remove(*this);
        pump_ = nullptr;
    }
    if (handle_ != nullptr) {
        curl_easy_cleanup(handle_);
        handle_ = nullptr;
    }
    if (headerList_ != nullptr) {
        curl_slist_free_all(headerList_);
        headerList_ = nullptr;
    }
}

// Finds the name in any letter case and returns a copy, which stays valid when a new response
// clears the headers.
std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
    auto it = responseHeaders_.find(name);
    if (it == responseHeaders_.end()) return std::nullopt;
    return it->second;
}

float WebRequest::DownloadProgress() const {
    if (IsDone()) return 1.0f;
    // An unknown length reads as 0 until the request is done, and a stated length of 0 must not
    // become a divisor.
    if (!expectedBytes_ || *expectedBytes_ == 0) return 0.0f;
    // 500 of 2000 bytes gives 0.25. The division is done in double because a float cannot hold
    // large byte counts exactly, and the minimum holds the value at 1 if more arrives than was
    // announced.
    return std::min(1.0f, static_cast<float>(static_cast<double>(downloadedBytes_) / *expectedBytes_));
}

}  // namespace Engine
