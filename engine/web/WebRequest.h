#pragma once
// One HTTP(S) request on libcurl: any method, request headers, a raw upload with its content type,
// a buffered (or streamed) download, and optionally a decoded texture or audio clip. It is sent
// through a WebRequestPump, which the frame loop polls once a frame; completion happens on the
// main thread inside that poll. Only http and https are spoken, with certificate and host name
// verification always on.
//
//     auto request = Engine::WebRequest::Get("https://example.test/config");
//     request->SetRequestHeader("Accept", "application/json");
//     request->SetTimeoutSeconds(5);
//     request->Completed.Add([](Engine::WebRequest& r) { use(r.Result(), r.Text(), r.Error()); }, this);
//     request->Send();
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Event.h"
#include "engine/audio/AudioClip.h"
#include "engine/web/Texture.h"

typedef void CURL;
struct curl_slist;

namespace Engine {

class WebRequestPump;

class WebRequest {
public:
    static constexpr long kMaxRedirects = 8;
    static constexpr const char* kAllowedProtocols = "http,https";
    static constexpr const char* kDefaultUploadContentType = "application/octet-stream";
    static constexpr const char* kTimeoutError = "Request timeout";
    static constexpr const char* kAbortedError = "Request aborted";
    static constexpr const char* kSinkRefusedError = "Download handler failed to process the data";
    static constexpr const char* kResponseTooLargeError = "Response body exceeds the size cap";
    /// libcurl's receive buffer: the most body bytes one sink call is offered.
    static constexpr std::size_t kReceiveBufferBytes = 512 * 1024;
    /// An error status's body is kept for its text only, up to this many bytes.
    static constexpr std::size_t kMaxErrorBodyBytes = 64 * 1024;

    enum class ResultKind : std::uint8_t {
        InProgress,
        Success,
        ConnectionError,      ///< no answer: unreachable, time-out, aborted, cut short
        ProtocolError,        ///< the server answered with status 400 or above
        DataProcessingError,  ///< the body arrived but could not be decoded or consumed
    };

    enum class DownloadKind : std::uint8_t { Buffer, Texture, AudioClip };

    struct HeaderNameLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using HeaderMap = std::map<std::string, std::string, HeaderNameLess>;

    /// Receives the body of a successful response as it arrives, instead of the buffer. Returning
    /// false ends the request as a data-processing error.
    using BodySink = std::function<bool(std::span<const std::uint8_t>)>;
    /// What a pausing body sink answers for a piece of the body.
    enum class SinkAnswer : std::uint8_t { Taken, Refused, Paused };
    /// A body sink that may answer Paused: it took nothing, the transfer waits, and the pump
    /// offers the same bytes again at its next Poll, or sooner after WebRequestPump::Wake.
    using PausingBodySink = std::function<SinkAnswer(std::span<const std::uint8_t>)>;

    WebRequest(std::string url, std::string method);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    /// GET with a buffered download.
    static std::unique_ptr<WebRequest> Get(std::string url);
    /// GET whose body is decoded into a texture (PNG or JPEG).
    static std::unique_ptr<WebRequest> GetTexture(std::string url);
    /// GET whose body is decoded into an audio clip (MP3).
    static std::unique_ptr<WebRequest> GetAudioClip(std::string url);

    const std::string& Url() const { return url_; }
    /// Only before Send (request hooks rewrite the address here).
    void SetUrl(std::string url);
    const std::string& Method() const { return method_; }

    /// Replaces a header of the same name (which keeps its place). Headers are sent in the order
    /// they were first set. A name that is not an HTTP token or a value with a line break is
    /// refused with std::invalid_argument.
    void SetRequestHeader(std::string_view name, std::string_view value);
    const HeaderMap& RequestHeaders() const { return requestHeaders_; }
    /// The request takes the bytes over and frees them with itself.
    void SetUploadData(std::vector<std::uint8_t> bytes, std::string contentType = kDefaultUploadContentType);
    void SetDownloadKind(DownloadKind kind);
    void SetBodySink(BodySink sink);
    void SetPausingBodySink(PausingBodySink sink);
    /// Longest wait for the connection, in seconds (0: libcurl's default).
    void SetConnectTimeoutSeconds(int seconds);
    /// Ends the request as a time-out once it moved fewer than bytesPerSecond for `seconds` in a
    /// row, waiting for the first byte included (0 for either: no such limit).
    void SetLowSpeedLimit(int bytesPerSecond, int seconds);
    /// When set, a request whose address is https follows redirects to https addresses only; a
    /// redirect elsewhere ends it as a connection error. Off by default.
    void SetKeepHttpsOnRedirects(bool keep);
    /// 0: no limit (the default).
    void SetTimeoutSeconds(int seconds);
    int TimeoutSeconds() const { return timeoutSeconds_; }
    /// Largest response body taken in, in bytes; a longer one (or a longer announced length) ends
    /// the request as a data-processing error as soon as the cap is passed, its partial body
    /// dropped. 0: no cap (the default).
    void SetMaxResponseBytes(std::uint64_t bytes);
    std::uint64_t MaxResponseBytes() const { return maxResponseBytes_; }

    /// True for an absolute http:// or https:// address (either in any letter case).
    static bool IsWebAddress(std::string_view url);
    /// A PEM file of the certificate authorities that requests configured from now on trust
    /// instead of the system's store (a private authority); empty: the system's store again.
    /// Main thread.
    static void SetTrustedCertificatesFile(std::string path);

    /// Starts the transfer through the pump (the main pump by default). Sending twice, or after
    /// Dispose, is an InvalidOperation.
    void Send();
    void Send(WebRequestPump& pump);
    /// Ends an unfinished request as a connection error "Request aborted"; Completed fires.
    void Abort();
    /// Stops the transfer without completion and frees the upload, the buffer and the decoded data.
    void Dispose();

    bool IsDone() const { return result_ != ResultKind::InProgress; }
    bool IsSent() const { return sent_; }
    ResultKind Result() const { return result_; }
    bool Succeeded() const { return result_ == ResultKind::Success; }
    /// Empty on success or while in progress.
    const std::string& Error() const { return error_; }
    /// Also while the body arrives (a body sink may ask), then of the response it belongs to.
    long ResponseCode() const { return responseCode_; }
    std::optional<std::string> GetResponseHeader(std::string_view name) const;
    const HeaderMap& ResponseHeaders() const { return responseHeaders_; }

    /// The buffered body (also the body of an error status).
    const std::vector<std::uint8_t>& Data() const { return body_; }
    std::string Text() const { return std::string(body_.begin(), body_.end()); }
    std::shared_ptr<Texture> DownloadedTexture() const { return texture_; }
    std::shared_ptr<AudioClip> DownloadedAudioClip() const { return audioClip_; }

    std::uint64_t DownloadedBytes() const { return downloadedBytes_; }
    /// Content-Length of the response, when it gave one.
    std::optional<std::uint64_t> ExpectedBytes() const { return expectedBytes_; }
    /// 0..1; 1 once done.
    float DownloadProgress() const;

    /// Fires once when the request ends (success, failure or Abort), on the main thread.
    Event<WebRequest&> Completed;

private:
    friend class WebRequestPump;

    void RequireUnsent(const char* what) const;
    void Configure();
    void Finish(int curlCode);
    void Complete(ResultKind result, std::string error);
    void Decode();
    bool DecodeBody(std::string& error);
    void AppendRequestHeaders();
    bool ExceedsResponseCap(std::size_t incomingBytes) const;
    void ReleaseHandle();
    void ConfigureLimits();
    std::string StatusError() const;
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);

    std::string url_;
    std::string method_;
    HeaderMap requestHeaders_;
    std::vector<std::string> requestHeaderOrder_;
    std::vector<std::uint8_t> upload_;
    std::string uploadContentType_;
    bool hasUpload_ = false;
    bool keepHttpsOnRedirects_ = false;
    int connectTimeoutSeconds_ = 0;
    int lowSpeedBytesPerSecond_ = 0;
    int lowSpeedSeconds_ = 0;
    DownloadKind downloadKind_ = DownloadKind::Buffer;
    PausingBodySink sink_;
    int timeoutSeconds_ = 0;
    std::uint64_t maxResponseBytes_ = 0;

    CURL* handle_ = nullptr;
    curl_slist* headerList_ = nullptr;
    WebRequestPump* pump_ = nullptr;
    std::vector<char> curlError_;
    bool sent_ = false;
    bool disposed_ = false;
    bool sinkRefused_ = false;
    bool paused_ = false;
    bool capExceeded_ = false;
    bool errorBodyCut_ = false;

    ResultKind result_ = ResultKind::InProgress;
    std::string error_;
    long responseCode_ = 0;
    std::string statusReason_;
    HeaderMap responseHeaders_;
    std::vector<std::uint8_t> body_;
    std::uint64_t downloadedBytes_ = 0;
    std::optional<std::uint64_t> expectedBytes_;
    std::shared_ptr<Texture> texture_;
    std::shared_ptr<AudioClip> audioClip_;
};

}  // namespace Engine
