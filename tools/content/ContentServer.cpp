/*
 * Answers each HTTP request from the first source that fits: an injected fault, a registered
 * route, then a regular file under the root. The catch-all handlers pass requests to Handle, which
 * logs them, spends a matching fault and sets up a response body. That body is produced after
 * Handle returns, chunk by chunk, through callbacks that apply the throttle and the cut-off. The
 * public methods may run beside the serving threads, so the lists share one mutex, while the stop
 * flag and the rate are atomics read for each chunk.
 */
#include "tools/content/ContentServer.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Tools {
namespace {

namespace fs = std::filesystem;

// The longest single sleep, which bounds how late a waiting response notices the stop flag.
constexpr auto kSleepSlice = std::chrono::milliseconds(10);

// The file behind one response, read with pread so that each chunk may come from any thread.
class OpenFile {
public:
    // Opening does not throw on failure; the caller has to ask IsOpen before reading.
    explicit OpenFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    bool IsOpen() const { return fd_ >= 0; }
    // May return fewer bytes than asked for, 0 at the end of the file and -1 on an error.
    ssize_t Read(char* buffer, std::size_t length, std::uint64_t offset) const {
        return ::pread(fd_, buffer, length, static_cast<off_t>(offset));
    }

private:
    int fd_;
};

// A request path names a file under the root only through plain segments.
std::optional<fs::path> ResolveUnder(const fs::path& root, const std::string& path) {
    // A NUL has to be refused because open() would end the name there and see another path than
    // the one checked here.
    if (path.empty() || path.front() != '/' || path.find('\\') != std::string::npos ||
        path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    fs::path relative;
    std::size_t start = 1;
    // The bound is <= so that a trailing slash yields one last empty segment: "/a/" gives "a",
    // then "" at start 3, and is refused. "/" is refused the same way.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        relative /= segment;
        start = end + 1;
    }
    fs::path full = root / relative;
    std::error_code code;
    // symlink_status does not follow the last component, so a link there is refused like a
    // directory. A missing file or an error gives another file type and ends here too.
    if (!fs::is_regular_file(fs::symlink_status(full, code))) return std::nullopt;
    return full;
}

}  // namespace

struct ContentServer::Impl {
    fs::path root;
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> throttle{0};

    mutable std::mutex mutex;
    std::vector<Fault> faults;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::vector<std::string> requested;

    // The first matching fault, with its count spent; none when nothing matches.
    std::optional<Fault> TakeFault(const std::string& path) {
        std::lock_guard lock(mutex);
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (path.find(it->pathContains) == std::string::npos) continue;
            Fault fault = *it;
            // Counts 2 to 1 and stays, 1 to 0 and is removed; -1 is never decremented and so lasts
            // until ClearFaults. The copy above is needed because erase invalidates the iterator.
            if (it->count > 0 && --it->count == 0) faults.erase(it);
            return fault;
        }
        return std::nullopt;
    }

    void SleepFor(std::chrono::nanoseconds duration) const {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (!stopping && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(kSleepSlice, until - std::chrono::steady_clock::now()));
        }
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            // Logged before any fault or route is looked up, so failed and unknown requests appear
            // too. The log keeps the query, while faults and routes match on the path without it.
            requested.push_back(req.target);
        }
        std::optional<Fault> fault = TakeFault(req.path);
        if (fault && fault->delay.count() > 0) SleepFor(fault->delay);
        if (fault && fault->status != 0) {
            res.status = fault->status;
            res.set_content(kFaultBody, "text/plain");
            return;
        }
        std::optional<std::uint64_t> truncate = fault ? fault->truncateAfterBytes : std::nullopt;
        // FindRoute returns a copy, so the handler runs without the mutex and may itself call
        // AddRoute or AddFault without deadlock.
        if (Handler handler = FindRoute(req.method, req.path)) {
            Request request{req.method, req.path, req.body, {}};
            for (const auto& [name, value] : req.headers) request.headers.insert_or_assign(name, value);
            Response response = handler(request);
            res.status = response.status;
            Provide(res, std::make_shared<const std::string>(std::move(response.body)), response.contentType, truncate);
            return;
        }
        std::optional<fs::path> file = req.method == "GET" ? ResolveUnder(root, req.path) : std::nullopt;
        if (!file) {
            res.status = 404;
            res.set_content("Not found", "text/plain");
            return;
        }
        // Shared, because the body callback still reads from it after this method has returned.
        auto open = std::make_shared<OpenFile>(*file);
        std::error_code code;
        const std::uint64_t size = fs::file_size(*file, code);
        if (!open->IsOpen() || code) {
            res.status = 500;
            res.set_content("Cannot read file", "text/plain");
            return;
        }
        // The server object parses the ranges and answers them after this handler: what it
        // answers is set here.
        httplib::Ranges& ranges = const_cast<httplib::Request&>(req).ranges;
        if (fault && fault->ignoreRange) ranges.clear();
        // The end of -1 means up to the end of the file. A request without a range is left alone,
        // as is one whose ranges were just cleared.
        if (fault && fault->rangeFrom && !ranges.empty()) ranges = {{static_cast<ssize_t>(*fault->rangeFrom), -1}};
        if (!Satisfiable(ranges, size)) {
            // Leaves the server object no range to apply to the refusal.
            ranges.clear();
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        ProvideFile(res, open, size, truncate);
    }

    // One range must lie in the file; the server object checks several itself.
    static bool Satisfiable(const httplib::Ranges& ranges, std::uint64_t size) {
        // For 1000 bytes, a start of 999 passes and 1000 fails; an end beyond the file is
        // accepted. No range at all passes as well.
        if (ranges.size() != 1) return true;
        const auto [first, last] = ranges.front();
        if (first < 0) return last > 0 && size > 0;  // the last N bytes
        return static_cast<std::uint64_t>(first) < size && (last < 0 || last >= first);
    }

    Handler FindRoute(const std::string& method, const std::string& path) const {
        std::lock_guard lock(mutex);
        auto it = routes.find({method, path});
        return it == routes.end() ? Handler() : it->second;
    }

    // Paces a chunk to the throttle and tells whether the body may go on at this offset.
    bool Pace(std::uint64_t offset, std::size_t length, std::optional<std::uint64_t> truncate) const {
        if (stopping || (truncate && offset >= *truncate)) return false;
        if (std::uint64_t rate = throttle.load(); rate > 0) {
            // The wait comes before the write: 50,000 bytes at 1,000,000 bytes per second take 50
            // ms.
            SleepFor(std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 * static_cast<double>(length) / rate)));
        }
        // Asked again because SleepFor returns early on a stop.
        return !stopping;
    }

    std::size_t ChunkAt(std::uint64_t offset, std::size_t length, std::optional<std::uint64_t> truncate) const {
        std::size_t chunk = std::min(length, kChunkBytes);
        if (std::uint64_t rate = throttle.load(); rate > 0) {
            // About 50 ms worth of data, so a slow body flows evenly; at least 1 byte, since rates
            // below 20 would otherwise give 0, which ends the body.
            chunk = std::min<std::size_t>(chunk, std::max<std::uint64_t>(1, rate / 20));
        }
        // With a limit of 100, offset 0 gets at most 100 bytes and offset 100 gets 0. The inner
        // min keeps the unsigned subtraction from wrapping when a range starts beyond the limit.
        if (truncate) chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, *truncate - std::min(*truncate, offset)));
        return chunk;
    }

    void Provide(httplib::Response& res, std::shared_ptr<const std::string> body, const std::string& type,
                 std::optional<std::uint64_t> truncate) {
        // Announces the full size even when the body will be cut. Returning false from the
        // callback aborts the response, so the client sees fewer bytes than promised.
        res.set_content_provider(body->size(), type,
                                 [this, body, truncate](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     std::size_t chunk = ChunkAt(offset, length, truncate);
                                     if (chunk == 0 || !Pace(offset, chunk, truncate)) return false;
                                     return sink.write(body->data() + offset, chunk);
                                 });
    }

    void ProvideFile(httplib::Response& res, std::shared_ptr<OpenFile> file, std::uint64_t size,
                     std::optional<std::uint64_t> truncate) {
        res.set_content_provider(static_cast<std::size_t>(size), "application/octet-stream",
                                 [this, file, truncate](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     std::size_t chunk = ChunkAt(offset, length, truncate);
                                     if (chunk == 0 || !Pace(offset, chunk, truncate)) return false;
                                     std::vector<char> buffer(chunk);
                                     ssize_t read = file->Read(buffer.data(), chunk, offset);
                                     // A file that shrank meanwhile reads 0 bytes; giving up here
                                     // avoids being asked for the same offset forever. A short
                                     // read is fine, as the next call continues after the bytes
                                     // written.
                                     if (read <= 0) return false;
                                     return sink.write(buffer.data(), static_cast<std::size_t>(read));
                                 });
    }
};

ContentServer::ContentServer(fs::path root) : impl_(std::make_unique<Impl>()) {
    impl_->root = std::move(root);
    // One request per connection: no idle keep-alive connection can hold Stop back.
    impl_->server.set_keep_alive_max_count(1);
    auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->Handle(req, res); };
    impl_->server.Get(".*", handler);
    impl_->server.Post(".*", handler);
    impl_->server.Put(".*", handler);
    impl_->server.Delete(".*", handler);
}

// Destroying a thread that is still joinable would terminate the program, and the callbacks hold
// raw pointers to Impl.
ContentServer::~ContentServer() { Stop(); }

int ContentServer::Start(int port) {
    if (impl_->thread.joinable()) throw std::logic_error("ContentServer is already started");
    // Both ways of binding report failure as -1. Binding on the caller's thread lets the error be
    // thrown from here.
    port_ = port == 0 ? impl_->server.bind_to_any_port(kHost) : (impl_->server.bind_to_port(kHost, port) ? port : -1);
    if (port_ <= 0) throw std::runtime_error("ContentServer cannot bind 127.0.0.1");
    impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

void ContentServer::Stop() {
    if (!impl_->thread.joinable()) return;
    // Set before the join, which waits for running responses: delays and throttled bodies then end
    // early instead of running their full time.
    impl_->stopping = true;
    impl_->server.stop();
    impl_->thread.join();
}

std::string ContentServer::BaseUrl() const { return "http://" + std::string(kHost) + ":" + std::to_string(port_); }

void ContentServer::AddRoute(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // Registering the same method and path again replaces the handler. Paths match exactly, not as
    // patterns.
    impl_->routes.insert_or_assign({std::move(method), std::move(path)}, std::move(handler));
}

// Also affects bodies already being sent, from their next chunk on.
void ContentServer::SetThrottle(std::uint64_t bytesPerSecond) { impl_->throttle = bytesPerSecond; }

void ContentServer::AddFault(Fault fault) {
    // A count of 0 must not get in: TakeFault would never decrement it and would treat it as
    // unlimited.
    if (fault.count == 0 || fault.count < -1) throw std::invalid_argument("A fault applies to -1 (all) or N > 0 requests");
    std::lock_guard lock(impl_->mutex);
    impl_->faults.push_back(std::move(fault));
}

void ContentServer::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    // A request that has already taken its fault keeps its own copy and is not affected.
    impl_->faults.clear();
}

std::vector<std::string> ContentServer::RequestedPaths() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requested;
}

void ContentServer::ClearRequestLog() {
    std::lock_guard lock(impl_->mutex);
    impl_->requested.clear();
}

}  // namespace Tools
