/*
 * Drives WebImageLoader through real requests to an https server that runs inside the test
 * process. A test places a picture, a filter and a loader in the scene, gives the loader an
 * address and steps frames until the picture, the cache or the captured warnings show the outcome.
 * Meanwhile server threads count the requests and choose an answer from the path, so a mutex and
 * atomics guard what they share with the test thread. Loader settings and the trusted certificate
 * file are static state that teardown resets, while the texture cache lives on from test to test.
 */
#include "src/core/web/WebImageLoader.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/InstantiationContext.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Errors.h"
#include "engine/core/LogCapture.h"
#include "engine/ui/ComponentTypes.h"
#include "engine/tasks/Task.h"
#include "engine/tasks/TaskWaits.h"
#include "engine/tasks/ThreadPool.h"
#include "engine/ui/RectTransform.h"
#include "engine/web/Texture.h"
#include "engine/web/WebRequest.h"
#include "engine/web/WebRequestPump.h"
#include "tests/engine/web/MediaFixtures.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/SelfSignedCertificate.h"

namespace GameCode::Core {
namespace {

using namespace std::chrono_literals;
using Engine::LogLevel;
using Engine::UI::FilterEffect;
using Engine::UI::RawImage;
using Texts = std::vector<std::string>;

// Real-time limits. The server's hold of 20 s outlasts the loader's five-second timeout, and the
// 30 s stepping limit is longer than both, so a held answer ends before a waiting test gives up.
constexpr auto kStepLimit = 30s;
constexpr auto kServerHold = 20s;
const glm::vec2 kPictureSize{64.0f, 32.0f};

// The response body is a std::string. Building it from the iterator range keeps zero bytes, which
// a C string would end at.
std::string Bytes(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A picture element that counts how often it was hidden.
class WatchedRawImage : public RawImage {
public:
    void OnDisable() override { ++hidden; }
    int hidden = 0;
};

// Keeps every worker of the task pool busy until released, so that work handed to a worker
// meanwhile waits for it.
class BusyWorkers {
public:
    BusyWorkers() {
        // One blocker for each worker the pool can have; a single free worker could still take the
        // work that is meant to wait.
        for (unsigned i = 0; i < Engine::detail::ThreadPool::kMaxWorkers; ++i) Hold(released_).Forget();
    }
    // Also frees the workers when a failed ASSERT leaves the test early. A second Release only
    // stores true again, so an explicit call before this one does no harm.
    ~BusyWorkers() { Release(); }
    BusyWorkers(const BusyWorkers&) = delete;
    BusyWorkers& operator=(const BusyWorkers&) = delete;
    void Release() {
        // The store has to come before the notify: a woken waiter compares the value again and
        // would sleep on if it were still false. A blocker that reaches its wait later sees true
        // and does not block at all.
        released_->store(true);
        released_->notify_all();
    }

private:
    // Takes the shared pointer by value, so the coroutine's own frame keeps the flag alive even if
    // the BusyWorkers object is gone before the worker wakes.
    static Engine::Task<> Hold(std::shared_ptr<std::atomic<bool>> released) {
        // The switch must come before the wait, otherwise the thread that constructs BusyWorkers
        // would block itself.
        co_await Engine::SwitchToThreadPool();
        released->wait(false);
    }
    std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

// A plain-http picture server that counts what it is asked for.
class PlainServer {
public:
    PlainServer() {
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content(Bytes(Engine::Testing::MakePng(4, 4)), "image/png");
        });
        // One request per connection, so no server thread lingers on an idle connection and holds
        // up the stop.
        server_.set_keep_alive_max_count(1);
        // Binding here, before the thread starts, makes the port known to the constructor; the
        // system picks a free one.
        port = server_.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks until stop(), hence the thread of its own. The constructor then
        // waits for the server to run, so that neither a request nor the destructor's stop() can
        // come too early.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~PlainServer() {
        // stop() makes listen_after_bind return, which lets the join finish; a std::thread
        // destroyed while still joinable would end the process.
        server_.stop();
        thread_.join();
    }
    PlainServer(const PlainServer&) = delete;
    PlainServer& operator=(const PlainServer&) = delete;

    int port = 0;
    // Atomic because the server's threads raise it while the test reads it.
    std::atomic<int> hits{0};

private:
    httplib::Server server_;
    std::thread thread_;
};

// Pictures on an https server of 127.0.0.1 whose throwaway certificate the requests trust.
// Addresses are "/<test>/<kind>/<file>", so that no two tests share a cache entry.
class WebImageLoaderTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        tls_ = std::make_unique<Engine::Testing::SelfSignedCertificate>(TestFolder() / "tls");
        server_ = std::make_unique<httplib::SSLServer>(tls_->CertificateFile().c_str(), tls_->KeyFile().c_str());
        ASSERT_TRUE(server_->is_valid());
        // The groups are test name, kind and file. For "/SomeTest/img/4x2.png" Serve gets "img"
        // and "4x2.png".
        server_->Get(R"(/(\w+)/(\w+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The lock covers the bookkeeping only. Serve may hold an answer for seconds, and
                // a lock kept that long would block the test thread in Hits and stop its frames.
                std::lock_guard lock(mutex_);
                // The path leaves out the query and the target includes it, so hits are counted
                // per picture while the targets show exactly what was asked for.
                ++hits_[req.path];
                targets_.push_back(req.target);
            }
            Serve(req.matches[2], req.matches[3], res);
        });
        server_->set_keep_alive_max_count(1);
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(1ms);
        // Needed before the first request, as the certificate is self-signed and the https
        // connection would otherwise be refused.
        Engine::WebRequest::SetTrustedCertificatesFile(tls_->CertificateFile().string());
        // Server threads read this name too, through Address in the "tohttps" answer. It is set
        // before any request goes out and does not change afterwards, so it needs no lock.
        test_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        // Set before stop() so that held handlers leave their wait at the next poll; otherwise the
        // join could last until the 20 s hold runs out.
        stopping_ = true;
        server_->stop();
        thread_.join();
        Engine::WebRequest::SetTrustedCertificatesFile("");
        // Settings are static, so a lowered cap or budget would carry over into the next test.
        WebImageLoader::SetSettings(WebImageLoader::Settings{});
        EngineFixture::TearDown();
    }

    // Runs on a server thread. The kind is tested first; any kind not listed, such as "bad", is
    // decided by the file name, and an unknown name such as "page" gets the html text.
    void Serve(const std::string& kind, const std::string& file, httplib::Response& res) {
        int width = 0;
        int height = 0;
        // "8x4.jpg" gives 8 and 4. A name without leading numbers, such as "garbage-png", matches
        // nothing and leaves both at zero, and the branches for such names do not use them.
        std::sscanf(file.c_str(), "%dx%d", &width, &height);
        if (kind == "img") {
            res.set_content(Bytes(Engine::Testing::MakePng(width, height)), "image/png");
        } else if (kind == "jpg") {
            res.set_content(Bytes(Engine::Testing::MakeJpeg(width, height)), "image/jpeg");
        } else if (kind == "slow") {
            // Waits until the test sets released_, then still sends the picture. A test can thus
            // act while the download is known to be running.
            Hold([this] { return released_.load(); });
            res.set_content(Bytes(Engine::Testing::MakePng(width, height)), "image/png");
        } else if (kind == "stall") {
            // Never released by a test, so only teardown or the 20 s limit ends it.
            Hold([] { return false; });
        } else if (kind == "tohttp") {
            // Leads to the PlainServer, whose port the test must store in plainPort_ before it
            // starts the download.
            res.set_redirect("http://127.0.0.1:" + std::to_string(plainPort_.load()) + "/plain/img/" + file);
        } else if (kind == "tohttps") {
            res.set_redirect(Address("img", file));
        } else if (kind == "missing") {
            res.status = 404;
            res.set_content("gone", "text/plain");
        } else if (file == "garbage-png") {
            res.set_content(Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4, 5, 6, 7, 8}), "image/png");
        } else if (file == "garbage-jpg") {
            res.set_content(Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 9, 9, 9, 9}), "image/jpeg");
        } else if (file == "claiming-png") {
            // 16000 x 16000 is 256,000,000 pixels, about 1 GB at four bytes each, far over the cap
            // of 16,777,216. The size is only claimed, so the loader has to judge it from the
            // header.
            res.set_content(Bytes(Engine::Testing::MakePngClaimingSize(16000, 16000)), "image/png");
        } else if (file == "claiming-jpg") {
            res.set_content(Bytes(Engine::Testing::MakeJpegClaimingSize(16000, 16000)), "image/jpeg");
        } else if (file == "truncated-png") {
            const auto png = Engine::Testing::MakePng(16, 16);
            // The signature and header chunk of a PNG take 33 bytes, so 60 bytes keep a readable
            // size and the failure comes from the picture data after it.
            res.set_content(Bytes(std::vector<std::uint8_t>(png.begin(), png.begin() + 60)), "image/png");
        } else {
            res.set_content("<html>not a picture</html>", "text/html");
        }
    }
    // Polls every 5 ms and ends on whichever comes first: the release, the teardown or the time
    // limit.
    void Hold(const std::function<bool()>& released) const {
        const auto until = std::chrono::steady_clock::now() + kServerHold;
        while (!released() && !stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    }

    // The port is the https server's whatever the scheme, so an "http" address can only load if
    // the loader upgrades it.
    std::string Address(const std::string& kind, const std::string& file, const char* scheme = "https") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + Path(kind, file);
    }
    std::string Path(const std::string& kind, const std::string& file) const { return "/" + test_ + "/" + kind + "/" + file; }
    // Requests are counted on arrival, before the answer is made. A count of 1 therefore means
    // that the server has the request, not that the loader has the picture.
    int Hits(const std::string& kind, const std::string& file) const {
        std::lock_guard lock(mutex_);
        const auto found = hits_.find(Path(kind, file));
        return found == hits_.end() ? 0 : found->second;
    }
    // Returns a copy made under the lock, as server threads may append to the list at any time.
    Texts Targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

    // Plain references to components that the scene owns; once a test destroys the loader's
    // object, its loader reference must not be used again.
    struct Placed {
        WebImageLoader& loader;
        WatchedRawImage& picture;
        FilterEffect& filter;
    };
    /// A picture element (its rectangle 64 × 32, with a filter) and a loader aimed at it.
    static Placed Place(const std::string& name) {
        // The picture gets an object of its own, apart from the loader's, so it can still be
        // checked after the loader is destroyed.
        Engine::SceneObject& element = Engine::SceneObject::Create(name + " picture");
        // Set before the loader starts, because this is the size the loader is expected to restore
        // when it shows a picture.
        element.AddComponent<Engine::UI::RectTransform>().SetSize(kPictureSize);
        auto& picture = element.AddComponent<WatchedRawImage>();
        auto& filter = element.AddComponent<FilterEffect>();
        auto& loader = Engine::SceneObject::Create(name).AddComponent<WebImageLoader>();
        loader.rawImageTarget = &picture;
        loader.frameFilter = &filter;
        StepFrames(1);  // started
        return {loader, picture, filter};
    }

    /// Steps frames in real time until done() holds; false when the limit passed first.
    static bool StepUntil(const std::function<bool()>& done) {
        // The condition is tested before any frame is stepped, so one that already holds costs no
        // frame. The short sleep in the loop leaves time for the network and the pool's threads.
        const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            StepFrames(1);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Counts running requests only; a picture that is downloaded but still waiting to be decoded
    // no longer counts.
    static std::size_t InFlight() { return Engine::WebRequestPump::Main().ActiveCount(); }
    // Looks up the address exactly as given, without upgrading its scheme, so tests can tell which
    // spelling became the key.
    static bool IsCached(const std::string& address) { return WebImageLoader::CachedTextures().contains(address); }
    // A texture alone is not enough: the picture must be enabled too, as it stays hidden during a
    // download.
    static bool Shows(const RawImage& picture, int width, int height) {
        const auto& texture = picture.GetTexture();
        return picture.Enabled() && texture != nullptr && texture->Width() == width && texture->Height() == height;
    }

    std::unique_ptr<Engine::Testing::SelfSignedCertificate> tls_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::string test_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> released_{false};
    std::atomic<int> plainPort_{0};
    mutable std::mutex mutex_;
    std::map<std::string, int> hits_;
    Texts targets_;
    // Belongs to the fixture, which is built anew for each test, so the warnings counted are the
    // test's own.
    Engine::LogCapture capture_;
};

TEST_F(WebImageLoaderTest, HttpAndHttpsNameOneAddressAndThePictureIsShownAtItsRememberedSize) {
    Placed placed = Place("Avatar");
    placed.loader.ShowImageFromWeb(Address("img", "4x2.png", "http"));
    EXPECT_FALSE(placed.picture.Enabled()) << "hidden while the download runs";
    EXPECT_EQ(placed.picture.GetTexture(), nullptr);
    placed.picture.GetRectTransform().SetSize({10.0f, 10.0f});  // moved meanwhile: the remembered size wins
    ASSERT_TRUE(StepUntil([&] { return placed.picture.Enabled(); }));
    EXPECT_TRUE(Shows(placed.picture, 4, 2));
    EXPECT_EQ(placed.picture.GetRectTransform().Size(), kPictureSize);
    EXPECT_EQ(placed.filter.BakeCount(), 1);
    EXPECT_EQ(placed.filter.BakedTexture(), placed.picture.GetTexture());
    EXPECT_TRUE(IsCached(Address("img", "4x2.png")));
    EXPECT_FALSE(IsCached(Address("img", "4x2.png", "http")));

    // The https spelling of the address just shown. It counts as the same address after the
    // upgrade, so there is no second request and no second bake.
    placed.loader.ShowImageFromWeb(Address("img", "4x2.png"));
    StepFrames(3);
    EXPECT_EQ(Hits("img", "4x2.png"), 1);
    EXPECT_TRUE(placed.picture.Enabled());
    EXPECT_EQ(placed.filter.BakeCount(), 1) << "the same address again does nothing";

    // Every "http://" of the address is asked for as "https://", its query's too.
    placed.loader.ShowImageFromWeb(Address("img", "2x2.png") + "?from=http://a.test/x&to=http://b.test");
    ASSERT_TRUE(StepUntil([&] { return Shows(placed.picture, 2, 2); }));
    EXPECT_EQ(Targets().back(), Path("img", "2x2.png") + "?from=https://a.test/x&to=https://b.test");
    EXPECT_TRUE(capture_.Texts(LogLevel::Warning).empty());
}

TEST_F(WebImageLoaderTest, AnEmptyAddressShowsTheDefaultPictureDownloadedOnce) {
    WebImageLoader::SetSettings({Address("img", "3x3.png"), WebImageLoader::kDefaultMaxImageBytes});
    Placed first = Place("First");
    first.loader.ShowImageFromWeb("");
    ASSERT_TRUE(StepUntil([&] { return first.picture.Enabled(); }));
    EXPECT_TRUE(Shows(first.picture, 3, 3));
    Placed second = Place("Second");
    // No frame is stepped between this call and the checks, so the picture can only come from the
    // cache.
    second.loader.ShowImageFromWeb("");
    EXPECT_TRUE(Shows(second.picture, 3, 3)) << "from the cache, at once";
    EXPECT_EQ(second.picture.GetTexture(), first.picture.GetTexture()) << "one texture, shared";
    EXPECT_EQ(Hits("img", "3x3.png"), 1);
    EXPECT_THROW(WebImageLoader::SetSettings({"", 0}), std::invalid_argument);
}

TEST_F(WebImageLoaderTest, ANewAddressDuringADownloadStopsItAndTheOldPictureIsNeitherShownNorCached) {
    Placed placed = Place("Avatar");
    const std::string a = Address("slow", "5x5.png");
    const std::string b = Address("img", "6x6.png");
    placed.loader.ShowImageFromWeb(a);
    // Waits until the server has the first request, so that the next call really interrupts a
    // running download.
    ASSERT_TRUE(StepUntil([&] { return Hits("slow", "5x5.png") == 1; }));
    EXPECT_EQ(InFlight(), 1u);
    placed.loader.ShowImageFromWeb(b);
    // Checked without a frame in between: the old request ends and the new one starts within the
    // call.
    EXPECT_EQ(InFlight(), 1u) << "A's request went with its routine; only B's runs";
    ASSERT_TRUE(StepUntil([&] { return placed.picture.Enabled(); }));
    EXPECT_TRUE(Shows(placed.picture, 6, 6));

    released_ = true;  // A's answer would come now, to nobody
    StepFrames(10);
    EXPECT_TRUE(Shows(placed.picture, 6, 6));
    EXPECT_FALSE(IsCached(a));
    EXPECT_TRUE(IsCached(b));
    EXPECT_EQ(InFlight(), 0u);
    EXPECT_TRUE(capture_.Texts(LogLevel::Warning).empty()) << "a stopped download is no failure";
}

TEST_F(WebImageLoaderTest, BackToALoadedAddressComesFromTheCacheAtOnceWithoutHidingThePicture) {
    Placed placed = Place("Avatar");
    placed.loader.ShowImageFromWeb(Address("img", "7x7.png"));
    ASSERT_TRUE(StepUntil([&] { return Shows(placed.picture, 7, 7); }));
    const auto seven = placed.picture.GetTexture();
    placed.loader.ShowImageFromWeb(Address("jpg", "8x4.jpg"));
    ASSERT_TRUE(StepUntil([&] { return Shows(placed.picture, 8, 4); }));

    const int hidden = placed.picture.hidden;
    // One hiding for 7x7 and one for 8x4.
    EXPECT_EQ(hidden, 2) << "each download hid the picture";
    placed.loader.ShowImageFromWeb(Address("img", "7x7.png"));
    EXPECT_TRUE(Shows(placed.picture, 7, 7)) << "shown within the call, no frame stepped";
    EXPECT_EQ(placed.picture.hidden, hidden) << "never hidden on the way";
    EXPECT_EQ(placed.picture.GetTexture(), seven);
    EXPECT_EQ(InFlight(), 0u);
    EXPECT_EQ(Hits("img", "7x7.png"), 1);
    // One bake for each picture shown: 7x7, 8x4 and 7x7 again. Showing from the cache bakes the
    // filter too.
    EXPECT_EQ(placed.filter.BakeCount(), 3);
}

TEST_F(WebImageLoaderTest, AFailedDownloadWarnsOnceHidesThePictureAndIsNotRetried) {
    struct Case {
        const char* name;
        std::string kind;
        std::string file;
        std::string errorStart;
    };
    const Case cases[] = {
        {"not found", "missing", "a.png", "HTTP 404 Not Found"},
        {"garbage after a PNG signature", "bad", "garbage-png", "Invalid PNG image: "},
        {"garbage after a JPEG signature", "bad", "garbage-jpg", "Invalid JPEG image: "},
        {"a PNG cut short", "bad", "truncated-png", "Invalid PNG image: "},
        {"a web page", "bad", "page", "Unknown image format (expected PNG or JPEG)"},
        // Refused on what the header states, before a gigabyte of pixels is allocated for it.
        {"a PNG claiming 16000 x 16000", "bad", "claiming-png",
         "PNG image of 16000 x 16000 pixels is over the cap of 16777216 pixels"},
        {"a JPEG claiming 16000 x 16000", "bad", "claiming-jpg",
         "JPEG image of 16000 x 16000 pixels is over the cap of 16777216 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must see its own warnings only, since the wait below ends at the first one and
        // the count must be exactly one.
        capture_.Clear();
        Placed placed = Place(c.name);
        const std::string address = Address(c.kind, c.file);
        placed.loader.ShowImageFromWeb(address);
        ASSERT_TRUE(StepUntil([&] { return !capture_.Texts(LogLevel::Warning).empty(); }));
        const Texts warnings = capture_.Texts(LogLevel::Warning);
        ASSERT_EQ(warnings.size(), 1u);
        // A warning is the failure text, the error, the address text and the address. Only its
        // start and end are compared, because the decoders may add details to the error.
        EXPECT_TRUE(warnings[0].starts_with(std::string(WebImageLoader::kLoadFailedText) + c.errorStart)) << warnings[0];
        EXPECT_TRUE(warnings[0].ends_with(std::string(WebImageLoader::kAddressText) + address)) << warnings[0];
        EXPECT_FALSE(placed.picture.Enabled());
        EXPECT_EQ(placed.picture.GetTexture(), nullptr);
        EXPECT_FALSE(IsCached(address));

        // The failed address is still the loader's last one, so asking again starts nothing: the
        // hits and the warnings both stay at one.
        placed.loader.ShowImageFromWeb(address);
        StepFrames(5);
        EXPECT_EQ(Hits(c.kind, c.file), 1) << "the same address again does nothing";
        EXPECT_EQ(capture_.Texts(LogLevel::Warning).size(), 1u);
        EXPECT_EQ(InFlight(), 0u);
    }
    EXPECT_EQ(capture_.Texts(LogLevel::Exception), Texts{}) << "bad bytes are a failure, not an exception";
}

TEST_F(WebImageLoaderTest, ThePixelCapIsASetting) {
    WebImageLoader::Settings settings;
    // 8 x 8 is 64 pixels, one over this cap, while 9 x 7 is exactly 63 and must pass: the cap
    // itself is still allowed.
    settings.maxImagePixels = 63;
    WebImageLoader::SetSettings(settings);
    Placed placed = Place("Avatar");
    const std::string over = Address("img", "8x8.png");
    placed.loader.ShowImageFromWeb(over);
    ASSERT_TRUE(StepUntil([&] { return !capture_.Texts(LogLevel::Warning).empty(); }));
    EXPECT_EQ(capture_.Texts(LogLevel::Warning),
              Texts{std::string(WebImageLoader::kLoadFailedText) + "PNG image of 8 x 8 pixels is over the cap of 63 pixels" +
                    std::string(WebImageLoader::kAddressText) + over});
    EXPECT_FALSE(IsCached(over));
    placed.loader.ShowImageFromWeb(Address("img", "9x7.png"));
    ASSERT_TRUE(StepUntil([&] { return Shows(placed.picture, 9, 7); })) << "63 pixels are within the cap";
    settings.maxImagePixels = 0;
    EXPECT_THROW(WebImageLoader::SetSettings(settings), std::invalid_argument);
}

TEST_F(WebImageLoaderTest, APictureIsDecodedOffTheMainThreadWhileTheFramesGoOn) {
    Placed placed = Place("Avatar");
    const std::string address = Address("img", "1024x1024.png");
    // The workers must be taken before the download starts, or the decode could find a free one.
    BusyWorkers busy;
    placed.loader.ShowImageFromWeb(address);
    // No request in flight means "finished" only together with the hit; before the request starts
    // the count is zero as well.
    ASSERT_TRUE(StepUntil([&] { return Hits("img", "1024x1024.png") == 1 && InFlight() == 0; })) << "downloaded";
    StepFrames(10);
    EXPECT_FALSE(placed.picture.Enabled()) << "the decode waits for a worker, and the frames do not wait for it";
    EXPECT_FALSE(IsCached(address));
    busy.Release();
    ASSERT_TRUE(StepUntil([&] { return Shows(placed.picture, 1024, 1024); }));
    EXPECT_TRUE(IsCached(address));
    EXPECT_EQ(placed.filter.BakeCount(), 1);
}

TEST_F(WebImageLoaderTest, PastTheCacheBudgetAPictureIsShownButNotCachedAndCachedOnesStay) {
    // The cache is the process's: other tests' pictures are in it already.
    const std::uint64_t before = WebImageLoader::CachedBytes();
    WebImageLoader::Settings settings;
    // Room for exactly 4x4 and 4x2 at four bytes a pixel: 64 + 32 = 96 bytes on top of what is
    // already cached.
    settings.maxCacheBytes = before + (4 * 4 + 4 * 2) * 4;
    WebImageLoader::SetSettings(settings);
    Placed placed = Place("Avatar");
    struct Step {
        std::string file;
        int width;
        int height;
        bool cached;
    };
    // The order matters. The first two fill the budget to the last byte, which is allowed, and the
    // 36 bytes of 3x3 then no longer fit.
    const Step steps[] = {{"4x4.png", 4, 4, true}, {"4x2.png", 4, 2, true}, {"3x3.png", 3, 3, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.file);
        placed.loader.ShowImageFromWeb(Address("img", step.file));
        ASSERT_TRUE(StepUntil([&] { return Shows(placed.picture, step.width, step.height); }));
        EXPECT_EQ(IsCached(Address("img", step.file)), step.cached);
    }
    EXPECT_EQ(WebImageLoader::CachedBytes(), settings.maxCacheBytes);
    EXPECT_TRUE(IsCached(Address("img", "4x4.png"))) << "what is cached stays";

    // A fresh loader has no last address, so its requests show what the cache holds and are not
    // skipped as repeats.
    Placed other = Place("Other");
    other.loader.ShowImageFromWeb(Address("img", "4x4.png"));
    EXPECT_TRUE(Shows(other.picture, 4, 4)) << "from the cache, at once";
    other.loader.ShowImageFromWeb(Address("img", "3x3.png"));
    ASSERT_TRUE(StepUntil([&] { return Shows(other.picture, 3, 3); }));
    EXPECT_EQ(Hits("img", "3x3.png"), 2) << "not cached, so downloaded again";
    EXPECT_EQ(Hits("img", "4x4.png"), 1);
    EXPECT_TRUE(capture_.Texts(LogLevel::Warning).empty());
}

TEST_F(WebImageLoaderTest, ACallOffTheMainThreadIsRefusedBeforeItChangesAnything) {
    Placed placed = Place("Avatar");
    const std::string cached = Address("img", "2x2.png");
    const std::string other = Address("img", "3x3.png");
    const std::string slow = Address("slow", "5x5.png");
    placed.loader.ShowImageFromWeb(cached);
    ASSERT_TRUE(StepUntil([&] { return Shows(placed.picture, 2, 2); }));
    // Leaves a download running, so that a refused call which hid, stopped or replaced anything
    // would show.
    placed.loader.ShowImageFromWeb(slow);
    ASSERT_TRUE(StepUntil([&] { return Hits("slow", "5x5.png") == 1; }));

    // One address would come from the cache and the other needs a download, so the refusal is
    // checked on both ways through the loader.
    for (const std::string& address : {cached, other}) {
        SCOPED_TRACE(address);
        bool refused = false;
        std::thread([&] {
            // Caught inside the thread, since an exception leaving a thread function ends the
            // process. The join right after it makes the plain bool safe to read.
            try {
                placed.loader.ShowImageFromWeb(address);
            } catch (const Engine::InvalidOperation&) {
                refused = true;
            }
        }).join();
        EXPECT_TRUE(refused);
        EXPECT_FALSE(placed.picture.Enabled()) << "still hidden for the running download";
        EXPECT_EQ(placed.picture.GetTexture(), nullptr);
        EXPECT_EQ(InFlight(), 1u) << "the running download goes on";
    }
    // Had a refused call replaced the last address, this one would count as new and ask the server
    // again; the single hit checked below rules that out.
    placed.loader.ShowImageFromWeb(slow);
    EXPECT_EQ(InFlight(), 1u) << "the slow address is still the last one";
    released_ = true;
    ASSERT_TRUE(StepUntil([&] { return Shows(placed.picture, 5, 5); }));
    EXPECT_EQ(Hits("slow", "5x5.png"), 1);

    placed.loader.ShowImageFromWeb(other);
    ASSERT_TRUE(StepUntil([&] { return Shows(placed.picture, 3, 3); })) << "the refused call took no address";
}

TEST_F(WebImageLoaderTest, SchemesAreUpgradedWhateverTheirLetterCase) {
    EXPECT_EQ(WebImageLoader::NormalizeUrl("HTTP://a.test/x?next=Http://b.test&hTtP://c"),
              "https://a.test/x?next=https://b.test&https://c");
    EXPECT_EQ(WebImageLoader::NormalizeUrl("HTTPS://a.test/httpx"), "HTTPS://a.test/httpx");
    Placed placed = Place("Avatar");
    std::string upper = Address("img", "3x2.png", "HTTP");
    placed.loader.ShowImageFromWeb(upper);
    ASSERT_TRUE(StepUntil([&] { return Shows(placed.picture, 3, 2); }));
    EXPECT_TRUE(IsCached(Address("img", "3x2.png")));
    EXPECT_FALSE(IsCached(upper));
    EXPECT_TRUE(capture_.Texts(LogLevel::Warning).empty());
}

TEST_F(WebImageLoaderTest, AnHttpsDownloadFollowsRedirectsToHttpsOnly) {
    PlainServer plain;
    // Has to be set before the download, as the server builds the redirect from it when the
    // request arrives.
    plainPort_ = plain.port;
    Placed placed = Place("Avatar");
    const std::string downgraded = Address("tohttp", "4x4.png");
    placed.loader.ShowImageFromWeb(downgraded);
    ASSERT_TRUE(StepUntil([&] { return !capture_.Texts(LogLevel::Warning).empty(); }));
    const std::string warning = capture_.Texts(LogLevel::Warning)[0];
    EXPECT_TRUE(warning.starts_with(std::string(WebImageLoader::kLoadFailedText) + "Unsupported protocol")) << warning;
    EXPECT_EQ(plain.hits.load(), 0) << "the plain-http address was never asked";
    EXPECT_FALSE(placed.picture.Enabled());
    EXPECT_FALSE(IsCached(downgraded));

    const std::string secure = Address("tohttps", "6x6.png");
    placed.loader.ShowImageFromWeb(secure);
    ASSERT_TRUE(StepUntil([&] { return Shows(placed.picture, 6, 6); })) << "an https redirect is followed";
    // The picture is cached under the address that was asked for, not under the one the redirect
    // led to.
    EXPECT_TRUE(IsCached(secure));
}

TEST_F(WebImageLoaderTest, ALocalFileIsNeverRead) {
    Placed placed = Place("Avatar");
    // The scheme is not http, so the upgrade leaves it alone and the request itself has to refuse
    // it.
    placed.loader.ShowImageFromWeb("file:///etc/hostname");
    ASSERT_TRUE(StepUntil([&] { return !capture_.Texts(LogLevel::Warning).empty(); }));
    const std::string warning = capture_.Texts(LogLevel::Warning)[0];
    EXPECT_TRUE(warning.starts_with(std::string(WebImageLoader::kLoadFailedText) + "Unsupported protocol")) << warning;
    EXPECT_FALSE(placed.picture.Enabled());
}

TEST_F(WebImageLoaderTest, ADownloadTakingLongerThanFiveSecondsFails) {
    Placed placed = Place("Avatar");
    const std::string address = Address("stall", "1x1.png");
    // Taken before the call, so the measured time covers the whole download.
    const auto started = std::chrono::steady_clock::now();
    placed.loader.ShowImageFromWeb(address);
    ASSERT_TRUE(StepUntil([&] { return !capture_.Texts(LogLevel::Warning).empty(); }));
    // A tenth of a second of slack below five seconds allows for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 4900ms) << "not before its five seconds";
    EXPECT_EQ(capture_.Texts(LogLevel::Warning),
              Texts{std::string(WebImageLoader::kLoadFailedText) + "Request timeout" +
                    std::string(WebImageLoader::kAddressText) + address});
    EXPECT_FALSE(placed.picture.Enabled());
}

TEST_F(WebImageLoaderTest, DisablingOrDestroyingTheLoaderStopsItsDownload) {
    Placed placed = Place("Avatar");
    const std::string address = Address("slow", "3x3.png");
    placed.loader.ShowImageFromWeb(address);
    ASSERT_TRUE(StepUntil([&] { return Hits("slow", "3x3.png") == 1; }));
    // Disabling stops the request within the call, so no frame is needed before the check.
    placed.loader.SetEnabled(false);
    EXPECT_EQ(InFlight(), 0u);
    // Enabling again does not resume the stopped download, and the loader still remembers the
    // address, so the repeated call starts nothing.
    placed.loader.SetEnabled(true);
    placed.loader.ShowImageFromWeb(address);
    StepFrames(3);
    EXPECT_EQ(InFlight(), 0u) << "the address is still the last one: nothing starts";
    EXPECT_FALSE(placed.picture.Enabled());

    placed.loader.ShowImageFromWeb(Address("slow", "4x4.png"));
    ASSERT_TRUE(StepUntil([&] { return Hits("slow", "4x4.png") == 1; }));
    Engine::Destroy(placed.loader.Owner());
    // Unlike disabling, destroying is given a frame to take effect before the request is expected
    // to be gone.
    StepFrames(1);
    EXPECT_EQ(InFlight(), 0u);
    // The server may answer now, but the loader is gone; the picture must stay hidden and no
    // warning may appear.
    released_ = true;
    StepFrames(5);
    EXPECT_FALSE(placed.picture.Enabled());
    EXPECT_TRUE(capture_.Texts(LogLevel::Warning).empty());
}

TEST_F(WebImageLoaderTest, PlacedFromDataWithItsTwoReferences) {
    Engine::UI::RegisterComponentTypes();
    WebImageLoader::RegisterComponentType();
    Engine::SceneObject& root = Engine::SceneObject::Create("Card");
    Engine::SceneObject& element = Engine::SceneObject::Create("Picture");
    // The references are given by name, so the picture has to sit under the root that the context
    // below is made for.
    element.GetTransform().SetParent(&root.GetTransform());
    Engine::ComponentRegistry::Add(element, "RawImage", nlohmann::json::object());
    Engine::ComponentRegistry::Add(element, "FilterEffect", nlohmann::json::object());
    // Must stay alive while the loaders are added, as their references are resolved by name during
    // Add.
    Engine::InstantiationContext context(root);
    auto& loader = static_cast<WebImageLoader&>(
        Engine::ComponentRegistry::Add(root, "WebImageLoader", {{"rawImageTarget", "Picture"}, {"frameFilter", "Picture"}}));
    // Both references name the same object, and the type of each field decides which of its
    // components is taken.
    EXPECT_EQ(loader.rawImageTarget.Get(), element.GetComponent<RawImage>());
    EXPECT_EQ(loader.frameFilter.Get(), element.GetComponent<FilterEffect>());
    // A null reference and one left out are both accepted here and stay empty. The missing picture
    // only matters when an image is asked for, whereas an unknown name is refused at once by Add.
    auto& bare = static_cast<WebImageLoader&>(
        Engine::ComponentRegistry::Add(root, "WebImageLoader", {{"rawImageTarget", nullptr}}));
    EXPECT_EQ(bare.frameFilter.Get(), nullptr);
    EXPECT_THROW(bare.ShowImageFromWeb(Address("img", "1x1.png")), Engine::InvalidOperation);
    EXPECT_THROW(Engine::ComponentRegistry::Add(root, "WebImageLoader", {{"rawImageTarget", "Nowhere"}}),
                 std::invalid_argument);
}

}  // namespace
}  // namespace GameCode::Core
