/*
 * Drives a picture loader against a local https server and checks what is shown, cached, logged
 * and requested. Place builds a picture element and a loader aimed at it, a test asks for an
 * address, and StepUntil steps frames until the result is visible. The server answers on its own
 * threads by the kind and file in the path; a mutex guards its request records and atomic flags
 * let go of the answers it holds back. The cache outlives a test, so the test's name is part of
 * the address.
 */
#include "src/core/WebImageLoader.h"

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

// Real-time limit of StepUntil. It leaves ample room for the loader's five-second download limit,
// which one test waits out in full.
constexpr auto kStepLimit = 30s;
// Longer than those five seconds, so a stalled answer cannot arrive before the loader has given
// up.
constexpr auto kServerHold = 20s;
const glm::vec2 kPictureSize{64.0f, 32.0f};

// Copies by range, so zero bytes inside a picture are kept; a conversion from a C string would
// stop at the first.
std::string Bytes(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A picture element that counts how often it was hidden.
class WatchedRawImage : public RawImage {
public:
    // Counts the moments of hiding rather than the final state, so a picture that is hidden and
    // shown again within one call is still noticed.
    void OnDisable() override { ++hidden; }
    int hidden = 0;
};

// Pictures on an https server of 127.0.0.1 whose throwaway certificate the requests trust.
// Addresses are "/<test>/<kind>/<file>", so that no two tests share a cache entry.
class WebImageLoaderTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The certificate files have to exist before the server is built from them. The requests
        // are later told to trust the same certificate, as no public authority signed it.
        tls_ = std::make_unique<Engine::Testing::SelfSignedCertificate>(TestFolder() / "tls");
        server_ = std::make_unique<httplib::SSLServer>(tls_->CertificateFile().c_str(), tls_->KeyFile().c_str());
        ASSERT_TRUE(server_->is_valid());
        server_->Get(R"(/(\w+)/(\w+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The lock covers the records alone and is gone before Serve runs. A slow answer
                // may be held for seconds, and Hits on the main thread would otherwise block for
                // as long.
                std::lock_guard lock(mutex_);
                ++hits_[req.path];
                // Unlike the path, the target keeps the query, which the test of rewritten
                // addresses needs.
                targets_.push_back(req.target);
            }
            Serve(req.matches[2], req.matches[3], res);
        });
        server_->set_keep_alive_max_count(1);
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        // As the server must be running before a test asks for a picture and before stop() is
        // called, SetUp waits for it.
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(1ms);
        Engine::WebRequest::SetTrustedCertificatesFile(tls_->CertificateFile().string());
        // Goes into the path of each address made by Address, so a picture cached by an earlier
        // test cannot answer for this one.
        test_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        // Comes before stop(): it frees handlers waiting in Hold, which would otherwise delay the
        // join until their time is up.
        stopping_ = true;
        server_->stop();
        thread_.join();
        Engine::WebRequest::SetTrustedCertificatesFile("");
        WebImageLoader::SetSettings(WebImageLoader::Settings{});
        EngineFixture::TearDown();
    }

    void Serve(const std::string& kind, const std::string& file, httplib::Response& res) {
        int width = 0;
        int height = 0;
        // The file name gives the size of the picture to make: "4x2.png" sets width 4 and height
        // 2. Names such as "garbage-png" don't match and leave both at 0, which their branches
        // don't use.
        std::sscanf(file.c_str(), "%dx%d", &width, &height);
        if (kind == "img") {
            res.set_content(Bytes(Engine::Testing::MakePng(width, height)), "image/png");
        } else if (kind == "jpg") {
            res.set_content(Bytes(Engine::Testing::MakeJpeg(width, height)), "image/jpeg");
        } else if (kind == "slow") {
            // Held until the test sets released_, so a test can act while the download is surely
            // still running.
            Hold([this] { return released_.load(); });
            res.set_content(Bytes(Engine::Testing::MakePng(width, height)), "image/png");
        } else if (kind == "stall") {
            Hold([] { return false; });
        } else if (kind == "missing") {
            res.status = 404;
            res.set_content("gone", "text/plain");
        } else if (file == "garbage-png") {
            // The start is enough for the loader to take it for a PNG, so the failure comes from
            // decoding and not from an unknown format. The JPEG branch below works the same way.
            res.set_content(Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4, 5, 6, 7, 8}), "image/png");
        } else if (file == "garbage-jpg") {
            res.set_content(Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 9, 9, 9, 9}), "image/jpeg");
        } else if (file == "truncated-png") {
            const auto png = Engine::Testing::MakePng(16, 16);
            // The first 60 bytes of a valid 16 × 16 picture: the beginning is sound and the data
            // ends too early.
            res.set_content(Bytes(std::vector<std::uint8_t>(png.begin(), png.begin() + 60)), "image/png");
        } else {
            res.set_content("<html>not a picture</html>", "text/html");
        }
    }
    void Hold(const std::function<bool()>& released) const {
        const auto until = std::chrono::steady_clock::now() + kServerHold;
        while (!released() && !stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    }

    // With "http" the port stays that of the TLS server, which can't answer plain HTTP. A picture
    // from such an address therefore proves that the loader asked by https.
    std::string Address(const std::string& kind, const std::string& file, const char* scheme = "https") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + Path(kind, file);
    }
    std::string Path(const std::string& kind, const std::string& file) const { return "/" + test_ + "/" + kind + "/" + file; }
    // Counts by path without the query; a path that was not requested gives 0. Taking the lock
    // makes it usable while the server is answering.
    int Hits(const std::string& kind, const std::string& file) const {
        std::lock_guard lock(mutex_);
        const auto found = hits_.find(Path(kind, file));
        return found == hits_.end() ? 0 : found->second;
    }
    // Returns a copy made under the lock, so the caller can read it while new requests come in.
    Texts Targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

    // References to components that their scene objects own. Once the loader's object is
    // destroyed, the loader must not be used through this any more.
    struct Placed {
        WebImageLoader& loader;
        WatchedRawImage& picture;
        FilterEffect& filter;
    };
    /// A picture element (its rectangle 64 × 32, with a filter) and a loader aimed at it.
    static Placed Place(const std::string& name) {
        Engine::SceneObject& element = Engine::SceneObject::Create(name + " picture");
        // The size is set before the loader has started or been asked for a picture, because it is
        // the size that a shown picture is given back.
        element.AddComponent<Engine::UI::RectTransform>().SetSize(kPictureSize);
        auto& picture = element.AddComponent<WatchedRawImage>();
        auto& filter = element.AddComponent<FilterEffect>();
        // The loader sits on an object of its own, so a test can destroy it and still look at the
        // picture.
        auto& loader = Engine::SceneObject::Create(name).AddComponent<WebImageLoader>();
        loader.rawImageTarget = &picture;
        loader.frameFilter = &filter;
        StepFrames(1);  // started
        return {loader, picture, filter};
    }

    /// Steps frames in real time until done() holds; false when the limit passed first.
    static bool StepUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
        // The condition is checked before the first frame, so one that already holds steps none.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            StepFrames(1);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Counts the requests of the whole main pump, not of one loader, so it fits tests where a
    // single loader is downloading.
    static std::size_t InFlight() { return Engine::WebRequestPump::Main().ActiveCount(); }
    static bool IsCached(const std::string& address) { return WebImageLoader::CachedTextures().contains(address); }
    // A texture of the right size is not enough: the element must be enabled too, as it is hidden
    // during a download.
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
    // Guards hits_ and targets_, which server threads write and the main thread reads. It is
    // mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, int> hits_;
    Texts targets_;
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
    // The cache key is the rewritten https address, so both spellings lead to one entry and the
    // http form is not stored.
    EXPECT_TRUE(IsCached(Address("img", "4x2.png")));
    EXPECT_FALSE(IsCached(Address("img", "4x2.png", "http")));

    placed.loader.ShowImageFromWeb(Address("img", "4x2.png"));
    // A few frames give a second download, if one were wrongly started, the chance to show up in
    // the counts below.
    StepFrames(3);
    EXPECT_EQ(Hits("img", "4x2.png"), 1);
    EXPECT_TRUE(placed.picture.Enabled());
    EXPECT_EQ(placed.filter.BakeCount(), 1) << "the same address again does nothing";

    // Every "http://" of the address is asked for as "https://", its query's too.
    placed.loader.ShowImageFromWeb(Address("img", "2x2.png") + "?from=http://a.test/x&to=http://b.test");
    ASSERT_TRUE(StepUntil([&] { return Shows(placed.picture, 2, 2); }));
    // Both addresses inside the query are rewritten as well, so the rule applies to the whole text
    // and not just to its beginning.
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
    second.loader.ShowImageFromWeb("");
    // No frame has been stepped since the call, so the picture can't have come from a new
    // download.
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
    // Waits until the server has the request, so the next call interrupts a download that is under
    // way rather than one not yet sent.
    ASSERT_TRUE(StepUntil([&] { return Hits("slow", "5x5.png") == 1; }));
    EXPECT_EQ(InFlight(), 1u);
    placed.loader.ShowImageFromWeb(b);
    // Checked without stepping a frame: the old request must be gone within the call itself. If it
    // were left running, the count would be 2.
    EXPECT_EQ(InFlight(), 1u) << "A's request went with its routine; only B's runs";
    ASSERT_TRUE(StepUntil([&] { return placed.picture.Enabled(); }));
    EXPECT_TRUE(Shows(placed.picture, 6, 6));

    released_ = true;  // A's answer would come now, to nobody
    // Ten frames give the late answer time to do harm, were something still waiting for it.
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

    // Taken after two downloads. The switch back to the first address must leave it unchanged,
    // which a look at the final state alone could not show.
    const int hidden = placed.picture.hidden;
    EXPECT_EQ(hidden, 2) << "each download hid the picture";
    placed.loader.ShowImageFromWeb(Address("img", "7x7.png"));
    EXPECT_TRUE(Shows(placed.picture, 7, 7)) << "shown within the call, no frame stepped";
    EXPECT_EQ(placed.picture.hidden, hidden) << "never hidden on the way";
    EXPECT_EQ(placed.picture.GetTexture(), seven);
    EXPECT_EQ(InFlight(), 0u);
    EXPECT_EQ(Hits("img", "7x7.png"), 1);
    // Three pictures were shown, 7 × 7, 8 × 4 and 7 × 7 again, and the filter was baked for each,
    // so a picture from the cache is baked too.
    EXPECT_EQ(placed.filter.BakeCount(), 3);
}

TEST_F(WebImageLoaderTest, AFailedDownloadWarnsOnceHidesThePictureAndIsNotRetried) {
    struct Case {
        const char* name;
        std::string kind;
        std::string file;
        std::string errorStart;
    };
    // The kind "bad" has no branch in Serve, so there the file name picks the answer. The errors
    // are compared by their start, as the decoder may add details after it.
    const Case cases[] = {
        {"not found", "missing", "a.png", "HTTP 404 Not Found"},
        {"garbage after a PNG signature", "bad", "garbage-png", "Invalid PNG image: "},
        {"garbage after a JPEG signature", "bad", "garbage-jpg", "Invalid JPEG image: "},
        {"a PNG cut short", "bad", "truncated-png", "Invalid PNG image: "},
        {"a web page", "bad", "page", "Unknown image format (expected PNG or JPEG)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture_.Clear();
        Placed placed = Place(c.name);
        const std::string address = Address(c.kind, c.file);
        placed.loader.ShowImageFromWeb(address);
        // The warning is the sign that the download has ended. The picture gives none, since it is
        // hidden both during the download and after a failure.
        ASSERT_TRUE(StepUntil([&] { return !capture_.Texts(LogLevel::Warning).empty(); }));
        const Texts warnings = capture_.Texts(LogLevel::Warning);
        // Stops the test before warnings[0] is read if the list doesn't hold exactly one entry.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].starts_with(std::string(WebImageLoader::kLoadFailedText) + c.errorStart)) << warnings[0];
        EXPECT_TRUE(warnings[0].ends_with(std::string(WebImageLoader::kAddressText) + address)) << warnings[0];
        EXPECT_FALSE(placed.picture.Enabled());
        EXPECT_EQ(placed.picture.GetTexture(), nullptr);
        EXPECT_FALSE(IsCached(address));

        // A failed address is still remembered as the last one asked for, so the repeated call
        // starts no request and logs no second warning.
        placed.loader.ShowImageFromWeb(address);
        StepFrames(5);
        EXPECT_EQ(Hits(c.kind, c.file), 1) << "the same address again does nothing";
        EXPECT_EQ(capture_.Texts(LogLevel::Warning).size(), 1u);
        EXPECT_EQ(InFlight(), 0u);
    }
    EXPECT_EQ(capture_.Texts(LogLevel::Exception), Texts{}) << "bad bytes are a failure, not an exception";
}

TEST_F(WebImageLoaderTest, ALocalFileIsNeverRead) {
    Placed placed = Place("Avatar");
    // The address has no http to rewrite and goes on as it is; the request then fails on its
    // scheme, and this is reported like other failed downloads.
    placed.loader.ShowImageFromWeb("file:///etc/hostname");
    ASSERT_TRUE(StepUntil([&] { return !capture_.Texts(LogLevel::Warning).empty(); }));
    const std::string warning = capture_.Texts(LogLevel::Warning)[0];
    EXPECT_TRUE(warning.starts_with(std::string(WebImageLoader::kLoadFailedText) + "Unsupported protocol")) << warning;
    EXPECT_FALSE(placed.picture.Enabled());
}

TEST_F(WebImageLoaderTest, ADownloadTakingLongerThanFiveSecondsFails) {
    Placed placed = Place("Avatar");
    const std::string address = Address("stall", "1x1.png");
    // Taken before the call, so the measured time can't come out shorter than the download itself.
    const auto started = std::chrono::steady_clock::now();
    placed.loader.ShowImageFromWeb(address);
    ASSERT_TRUE(StepUntil([&] { return !capture_.Texts(LogLevel::Warning).empty(); }));
    // The 100 ms below five seconds allow for timer inaccuracy. An error that came at once, such
    // as a refused connection, would fail here.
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
    // Disabling ends the request within the call; no frame is needed.
    placed.loader.SetEnabled(false);
    EXPECT_EQ(InFlight(), 0u);
    placed.loader.SetEnabled(true);
    // Enabling again doesn't resume the download, and the loader keeps the last address, so asking
    // for it once more has no effect. A different address is needed to start anew, as the next
    // step does.
    placed.loader.ShowImageFromWeb(address);
    StepFrames(3);
    EXPECT_EQ(InFlight(), 0u) << "the address is still the last one: nothing starts";
    EXPECT_FALSE(placed.picture.Enabled());

    placed.loader.ShowImageFromWeb(Address("slow", "4x4.png"));
    ASSERT_TRUE(StepUntil([&] { return Hits("slow", "4x4.png") == 1; }));
    // Destroys the loader's object alone. The frame after it lets the destruction take effect
    // before the requests are counted.
    Engine::Destroy(placed.loader.Owner());
    StepFrames(1);
    EXPECT_EQ(InFlight(), 0u);
    // Lets the server answer the stopped downloads. The picture must stay hidden and no warning
    // may appear, as nobody is waiting for them.
    released_ = true;
    StepFrames(5);
    EXPECT_FALSE(placed.picture.Enabled());
    EXPECT_TRUE(capture_.Texts(LogLevel::Warning).empty());
}

TEST_F(WebImageLoaderTest, PlacedFromDataWithItsTwoReferences) {
    // The types must be registered before the registry can add components by name below.
    Engine::UI::RegisterComponentTypes();
    WebImageLoader::RegisterComponentType();
    Engine::SceneObject& root = Engine::SceneObject::Create("Card");
    Engine::SceneObject& element = Engine::SceneObject::Create("Picture");
    // The element becomes a child of the card, the object the context is made for, so the name
    // "Picture" can be found from there.
    element.GetTransform().SetParent(&root.GetTransform());
    Engine::ComponentRegistry::Add(element, "RawImage", nlohmann::json::object());
    Engine::ComponentRegistry::Add(element, "FilterEffect", nlohmann::json::object());
    // Made before the references are resolved, and it lives until the test ends, so it covers the
    // later calls to Add as well.
    Engine::InstantiationContext context(root);
    // One name serves both references: the type of the field decides which component of "Picture"
    // it gets.
    auto& loader = static_cast<WebImageLoader&>(
        Engine::ComponentRegistry::Add(root, "WebImageLoader", {{"rawImageTarget", "Picture"}, {"frameFilter", "Picture"}}));
    EXPECT_EQ(loader.rawImageTarget.Get(), element.GetComponent<RawImage>());
    EXPECT_EQ(loader.frameFilter.Get(), element.GetComponent<FilterEffect>());
    // A null target and a missing filter are accepted when the component is added. The missing
    // target becomes an error when a picture is asked for.
    auto& bare = static_cast<WebImageLoader&>(
        Engine::ComponentRegistry::Add(root, "WebImageLoader", {{"rawImageTarget", nullptr}}));
    EXPECT_EQ(bare.frameFilter.Get(), nullptr);
    EXPECT_THROW(bare.ShowImageFromWeb(Address("img", "1x1.png")), Engine::InvalidOperation);
    // A name that matches nothing is refused at once, unlike null, so a misspelt reference shows
    // up on loading and not at the first download.
    EXPECT_THROW(Engine::ComponentRegistry::Add(root, "WebImageLoader", {{"rawImageTarget", "Nowhere"}}),
                 std::invalid_argument);
}

}  // namespace
}  // namespace GameCode::Core
