/*
 * Plays MP3 files from a local HTTP server and checks the path from download through decoding to
 * playback, together with the lowering of the music while a sound plays. Each server path behaves
 * in its own way, such as answering at once, waiting for the test, trickling or going silent. The
 * server answers on its own threads, while the player advances with the frames that the test
 * steps, so waiting means stepping frames and sleeping a little in turn. Whatever goes wrong in a
 * request, its task is expected to succeed and the music to return to full volume.
 */
#include "src/core/audio/VeltoAsyncMP3Player.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <chrono>
#include <thread>

#include "engine/core/FrameLoop.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Time.h"
#include "engine/web/WebRequest.h"
#include "GameAudioFixture.h"
#include "tests/support/SilentMp3.h"

namespace GameCode::Core {
namespace {

using namespace std::chrono_literals;

/// A loopback server with an MP3 of about 1.04 s, data that is no MP3, a 404, and a download
/// that waits until the test lets it go.
class VeltoAsyncMP3PlayerTest : public Testing::GameAudioFixture {
protected:
    // Registers the handlers, starts the server and then warms the audio services. The handlers
    // run on server threads after this method has returned, so they hold copies of the MP3 data
    // and reach the fixture through this.
    void SetUp() override {
        GameAudioFixture::SetUp();
        // One MP3 frame holds 1152 samples, so 40 frames at 44100 Hz last 40 * 1152 / 44100, about
        // 1.045 s.
        const std::vector<std::uint8_t> mp3 = Engine::Testing::MakeSilentMp3Frames(40);
        const std::string mp3Text(mp3.begin(), mp3.end());
        server_.Get("/tone.mp3", [mp3Text, this](const httplib::Request&, httplib::Response& res) {
            ++downloads_;
            res.set_content(mp3Text, "audio/mpeg");
        });
        server_.Get("/held.mp3", [mp3Text, this](const httplib::Request&, httplib::Response& res) {
            // Waits at most 1000 * 5 ms = 5 s, so a test that fails before releasing it does not
            // block the server thread for good.
            for (int i = 0; i < 1000 && !released_; ++i) std::this_thread::sleep_for(5ms);
            res.set_content(mp3Text, "audio/mpeg");
        });
        // Ten pieces a quarter of a second apart: slow, but never stalled.
        server_.Get("/slow.mp3", [mp3Text, this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("audio/mpeg", [mp3Text, this](std::size_t, httplib::DataSink& sink) {
                // Adding 1 rounds the piece size up, so the data fits into ten pieces; a size
                // rounded down could leave a remainder for an eleventh. The last piece is cut to
                // what is left.
                const std::size_t piece = mp3Text.size() / 10 + 1;
                for (std::size_t at = 0; at < mp3Text.size() && !released_; at += piece) {
                    sink.write(mp3Text.data() + at, std::min(piece, mp3Text.size() - at));
                    std::this_thread::sleep_for(250ms);
                }
                sink.done();
                return true;
            });
        });
        // A first piece, then nothing until the test ends.
        server_.Get("/stalled.mp3", [mp3Text, this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("audio/mpeg", [mp3Text, this](std::size_t, httplib::DataSink& sink) {
                // The 100 bytes make the transfer count as begun, so the limit on stalls is tested
                // and not the one on connecting. Returning false ends the response unfinished.
                sink.write(mp3Text.data(), 100);
                for (int i = 0; i < 2000 && !released_; ++i) std::this_thread::sleep_for(5ms);
                return false;
            });
        });
        server_.Get("/text.mp3", [](const httplib::Request&, httplib::Response& res) {
            // The content type claims to be MP3, so the failure has to come from decoding the
            // bytes.
            res.set_content(std::string(2000, 'a'), "audio/mpeg");
        });
        // Each connection serves a single request, which keeps idle connections from holding up
        // the shutdown.
        server_.set_keep_alive_max_count(1);
        // Port 0 style binding picks a free port, so parallel test runs do not collide; the port
        // is known before listening starts.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        // listen_after_bind blocks until the server is stopped, so it needs a thread of its own.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
        audio_ = &WarmReady();
        player_ = VeltoAsyncMP3Player::Warmup().GetResultBlocking();
        ASSERT_NE(player_, nullptr);
    }
    void TearDown() override {
        // Set first, because handlers still waiting or trickling end their loops on it; otherwise
        // stopping the server could take seconds.
        released_ = true;
        // Download settings and decode limits are static and would carry over into the next test.
        VeltoAsyncMP3Player::SetDownloadSettings({});
        Engine::AudioClip::SetDecodeLimits({});
        // The world is reset while the server still runs, before the handlers and the data they
        // use go away.
        Engine::FrameLoop::ResetWorld();
        // Stopping makes the listening call return, and only then can join finish. The thread must
        // be joined before the fixture dies, since destroying a joinable std::thread terminates
        // the process.
        server_.stop();
        thread_.join();
        GameAudioFixture::TearDown();
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    /// Steps frames (with a little real time for the loopback transfer) until done, at most 20 s.
    static bool StepRealUntil(const std::function<bool()>& done) {
        // The deadline runs on the real clock, while each step moves the engine by one frame.
        // Waiting on frames alone could run through many engine seconds before the transfer has
        // had time to arrive.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            Engine::FrameLoop::Step(kFrame);
            std::this_thread::sleep_for(1ms);
        }
        // Checks once more, so a condition that came true in the last step before the deadline
        // still counts.
        return done();
    }
    // Reads the level from the music pool itself: 1 is full volume, and a lower value means a
    // playing sound has ducked the music.
    float MusicMultiplier() const { return audio_->Manager()->PoolMusic()->VolumeMultiplier(); }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Written by the test thread and read by server threads, hence atomic; downloads_ is shared in
    // the other direction.
    std::atomic<bool> released_{false};
    std::atomic<int> downloads_{0};
    GameAudioManagerSingleton* audio_ = nullptr;
    VeltoAsyncMP3Player* player_ = nullptr;
};

// Follows one sound from start to end: the start callback runs once with the clip's length, the
// music is ducked by one request, and both the level and the request count are restored once the
// task is done.
TEST_F(VeltoAsyncMP3PlayerTest, PlaysOnceDuckingTheMusicAndCleansUp) {
    std::vector<float> starts;
    Engine::Task<> task = player_->PlayAsync(Url("/tone.mp3"), false, [&](float length) { starts.push_back(length); });
    ASSERT_TRUE(StepRealUntil([&] { return player_->IsPlaying(); }));
    ASSERT_EQ(starts.size(), 1u);
    // The tolerance of 0.06 s is a little over two MP3 frames of about 0.026 s.
    EXPECT_NEAR(starts[0], 40 * 1152 / 44100.0f, 0.06f);
    EXPECT_FLOAT_EQ(MusicMultiplier(), VeltoAsyncMP3Player::MusicDuckVolumeMultiplier);
    EXPECT_EQ(VeltoAsyncMP3Player::MusicDuckRequestCount(), 1);
    ASSERT_TRUE(StepRealUntil([&] { return task.Status() != Engine::TaskStatus::Pending; }));
    EXPECT_EQ(task.Status(), Engine::TaskStatus::Succeeded);
    EXPECT_FLOAT_EQ(MusicMultiplier(), 1.0f);
    EXPECT_EQ(VeltoAsyncMP3Player::MusicDuckRequestCount(), 0);
    EXPECT_FALSE(player_->IsPlaying());

    // The same address again, with the task dropped, because what matters is the server's count of
    // requests.
    player_->PlayAsync(Url("/tone.mp3")).Forget();
    ASSERT_TRUE(StepRealUntil([&] { return player_->IsPlaying(); }));
    EXPECT_EQ(downloads_.load(), 2) << "nothing is cached";
}

// The duck must span the gap between repeats, so the music does not swell for the length of each
// pause.
TEST_F(VeltoAsyncMP3PlayerTest, RepeatsWithAPauseAndKeepsTheDuckThroughout) {
    std::vector<float> starts;
    Engine::Task<> task = player_->PlayAsync(Url("/tone.mp3"), true, [&](float length) { starts.push_back(length); });
    ASSERT_TRUE(StepRealUntil([&] { return player_->IsPlaying(); }));
    ASSERT_TRUE(StepRealUntil([&] { return !player_->IsPlaying(); }));
    // 60 frames are 1 s, which falls inside the 2 s pause.
    StepFrames(60);
    EXPECT_FALSE(player_->IsPlaying()) << "pausing between repeats";
    EXPECT_FLOAT_EQ(MusicMultiplier(), VeltoAsyncMP3Player::MusicDuckVolumeMultiplier);
    ASSERT_TRUE(StepRealUntil([&] { return starts.size() == 2; }));
    EXPECT_EQ(starts[0], starts[1]);
    EXPECT_TRUE(player_->IsPlaying());
    // A repeating request has no end of its own, so it is stopped by hand; the duck is then
    // released as the task finishes.
    player_->Stop();
    EXPECT_FALSE(player_->IsPlaying());
    ASSERT_TRUE(StepRealUntil([&] { return task.Status() != Engine::TaskStatus::Pending; }));
    EXPECT_FLOAT_EQ(MusicMultiplier(), 1.0f);
    EXPECT_EQ(VeltoAsyncMP3Player::MusicDuckRequestCount(), 0);
}

TEST_F(VeltoAsyncMP3PlayerTest, ThePauseBetweenRepeatsIsGameTime) {
    int starts = 0;
    Engine::Task<> task = player_->PlayAsync(Url("/tone.mp3"), true, [&](float) { ++starts; });
    ASSERT_TRUE(StepRealUntil([&] { return player_->IsPlaying(); }));
    Engine::Time::SetTimeScale(0.0f);
    ASSERT_TRUE(StepRealUntil([&] { return !player_->IsPlaying(); })) << "the clip itself plays on real time";
    // 300 frames at 60 per second.
    StepFrames(300);
    EXPECT_EQ(starts, 1) << "5 s with the game paused: the 2 s pause has not passed";
    Engine::Time::SetTimeScale(1.0f);
    // 115 frames are about 1.92 s of game time, just short of the pause; the ten frames after them
    // bring it to about 2.08 s.
    StepFrames(115);
    EXPECT_EQ(starts, 1);
    StepFrames(10);
    EXPECT_EQ(starts, 2) << "2 s of game time after the game went on";
    player_->Stop();
    ASSERT_TRUE(StepRealUntil([&] { return task.Status() != Engine::TaskStatus::Pending; }));
}

// The second request uses the held download, which opens a gap between the old sound's end and the
// new one's start. In this gap the music must be at full volume, and the duck is taken anew when
// the new clip starts.
TEST_F(VeltoAsyncMP3PlayerTest, ANewRequestStopsTheOldSoundAndDucksAgainWhenItStarts) {
    player_->PlayAsync(Url("/tone.mp3")).Forget();
    ASSERT_TRUE(StepRealUntil([&] { return player_->IsPlaying(); }));
    int starts = 0;
    Engine::Task<> second = player_->PlayAsync(Url("/held.mp3"), false, [&](float) { ++starts; });
    EXPECT_FALSE(player_->IsPlaying()) << "the old sound stops at once";
    EXPECT_FLOAT_EQ(MusicMultiplier(), VeltoAsyncMP3Player::MusicDuckVolumeMultiplier)
        << "until the old routine notices";
    // The old routine finds out that it was replaced when its next frame runs, and only then gives
    // its duck back.
    StepFrames(2);
    EXPECT_FLOAT_EQ(MusicMultiplier(), 1.0f) << "full volume while the new file downloads";
    EXPECT_EQ(VeltoAsyncMP3Player::MusicDuckRequestCount(), 0);
    released_ = true;
    ASSERT_TRUE(StepRealUntil([&] { return starts == 1; }));
    EXPECT_FLOAT_EQ(MusicMultiplier(), VeltoAsyncMP3Player::MusicDuckVolumeMultiplier);
}

TEST_F(VeltoAsyncMP3PlayerTest, StopDuringTheDownloadIsQuiet) {
    Engine::LogCapture capture;
    int starts = 0;
    Engine::Task<> task = player_->PlayAsync(Url("/held.mp3"), false, [&](float) { ++starts; });
    // Five frames let the request go out; the server cannot have answered, because it is still
    // waiting for the release.
    StepFrames(5);
    player_->Stop();
    ASSERT_TRUE(StepRealUntil([&] { return task.Status() != Engine::TaskStatus::Pending; }));
    // Stopping is not treated as a failure: the task succeeds, the callback does not run and no
    // error is logged.
    EXPECT_EQ(task.Status(), Engine::TaskStatus::Succeeded);
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(capture.Texts(Engine::LogLevel::Error).empty());
    EXPECT_FLOAT_EQ(MusicMultiplier(), 1.0f);
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, "Start requesting mp3 at url : " + Url("/held.mp3")));
}

// Breaks a request at different stages: the address check, the server's answer, the size cap,
// decoding and the length limit. Each must log one error, skip the start callback and leave the
// music at full volume.
TEST_F(VeltoAsyncMP3PlayerTest, FailuresAreLoggedAndLeaveTheMusicAlone) {
    struct Case {
        const char* name;
        std::string url;
        std::uint64_t cap;
        std::string error;
        // The default member value lets the other rows leave the limit out; the last row sets 0.5
        // s, below the clip's length of about 1.04 s.
        double maxSeconds = Engine::AudioClip::DecodeLimits::kDefaultMaxSeconds;
    };
    const Case cases[] = {
        {"not found", Url("/missing.mp3"), VeltoAsyncMP3Player::kDefaultMaxDownloadBytes,
         "Failed to download MP3 from " + Url("/missing.mp3") + ": "},
        {"no MP3 in the data", Url("/text.mp3"), VeltoAsyncMP3Player::kDefaultMaxDownloadBytes,
         "Failed to extract audio clip from " + Url("/text.mp3")},
        {"larger than the cap", Url("/tone.mp3"), 1000,
         "Failed to download MP3 from " + Url("/tone.mp3") + ": " + Engine::WebRequest::kResponseTooLargeError},
        {"not a web address", "file:///etc/hostname", VeltoAsyncMP3Player::kDefaultMaxDownloadBytes,
         "Failed to download MP3 from file:///etc/hostname: " + std::string(VeltoAsyncMP3Player::kNotWebAddressError)},
        {"longer than the decode limit", Url("/tone.mp3"), VeltoAsyncMP3Player::kDefaultMaxDownloadBytes,
         "Failed to extract audio clip from " + Url("/tone.mp3"), 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::LogCapture capture;
        VeltoAsyncMP3Player::DownloadSettings settings;
        // Set for each case, so the 1000-byte cap of one row does not apply to the rows after it.
        settings.maxDownloadBytes = c.cap;
        VeltoAsyncMP3Player::SetDownloadSettings(settings);
        Engine::AudioClip::SetDecodeLimits({c.maxSeconds, Engine::AudioClip::DecodeLimits::kDefaultMaxSampleBytes});
        int starts = 0;
        Engine::Task<> task = player_->PlayAsync(c.url, false, [&](float) { ++starts; });
        ASSERT_TRUE(StepRealUntil([&] { return task.Status() != Engine::TaskStatus::Pending; }));
        EXPECT_EQ(task.Status(), Engine::TaskStatus::Succeeded);
        const auto errors = capture.Texts(Engine::LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        // Compares the beginning alone, because the row for the missing file leaves out the reason
        // that follows the colon.
        EXPECT_TRUE(errors[0].starts_with(c.error)) << errors[0];
        EXPECT_EQ(starts, 0);
        EXPECT_FLOAT_EQ(MusicMultiplier(), 1.0f);
    }
}

// The callback throws when the sound starts, with the duck possibly already taken. The player has
// to catch what it throws, of whatever type, stop the sound and give the duck back.
TEST_F(VeltoAsyncMP3PlayerTest, AFaultyCallbackIsLoggedAndReleasesTheDuck) {
    // A type not derived from std::exception has no what(), so the log must fall back on a fixed
    // message.
    struct NotAnException {};
    struct Case {
        const char* name;
        std::function<void(float)> callback;
        std::string message;
    };
    const Case cases[] = {
        {"a standard exception", [](float) { throw std::runtime_error("callback broke"); }, "callback broke"},
        {"a value that is no exception", [](float) { throw NotAnException{}; }, VeltoAsyncMP3Player::kUnknownErrorMessage},
        {"a number", [](float) { throw 7; }, VeltoAsyncMP3Player::kUnknownErrorMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::LogCapture capture;
        Engine::Task<> task = player_->PlayAsync(Url("/tone.mp3"), false, c.callback);
        ASSERT_TRUE(StepRealUntil([&] { return task.Status() != Engine::TaskStatus::Pending; }));
        EXPECT_EQ(task.Status(), Engine::TaskStatus::Succeeded) << "it always completes normally";
        // The failure is logged twice: as an error that names the address, and as an exception
        // with the message alone.
        EXPECT_TRUE(capture.Contains(Engine::LogLevel::Error, "Error playing MP3 from " + Url("/tone.mp3") + ": " + c.message));
        EXPECT_TRUE(capture.Contains(Engine::LogLevel::Exception, c.message));
        EXPECT_FLOAT_EQ(MusicMultiplier(), 1.0f);
        EXPECT_EQ(VeltoAsyncMP3Player::MusicDuckRequestCount(), 0);
        EXPECT_FALSE(player_->IsPlaying());
    }
}

// The slow file takes longer in total than the 1 s limit, so it would fail if that limit covered
// the whole transfer and not just the time spent below the minimum speed.
TEST_F(VeltoAsyncMP3PlayerTest, ASlowDownloadPlaysAndAStalledOneFails) {
    // Short limits keep the test quick: under 1000 bytes a second for 1 s ends a download; the
    // slow one moves about 6.7 kB a second for 2.5 s.
    VeltoAsyncMP3Player::DownloadSettings settings;
    settings.connectTimeoutSeconds = 1;
    settings.lowSpeedBytesPerSecond = 1000;
    settings.lowSpeedSeconds = 1;
    VeltoAsyncMP3Player::SetDownloadSettings(settings);
    struct Case {
        const char* name;
        std::string path;
        int starts;
        std::string error;  ///< empty: none
    };
    const Case cases[] = {
        {"slow but moving for longer than the stall limit", "/slow.mp3", 1, ""},
        {"stalled after its first bytes", "/stalled.mp3", 0,
         "Failed to download MP3 from " + Url("/stalled.mp3") + ": " + Engine::WebRequest::kTimeoutError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::LogCapture capture;
        int starts = 0;
        Engine::Task<> task = player_->PlayAsync(Url(c.path), false, [&](float) { ++starts; });
        // Ends at the start of playback or at the end of the task, since the slow file succeeds by
        // starting and the stalled one finishes without a start.
        ASSERT_TRUE(StepRealUntil([&] { return starts > 0 || task.Status() != Engine::TaskStatus::Pending; }));
        EXPECT_EQ(starts, c.starts);
        const auto errors = capture.Texts(Engine::LogLevel::Error);
        if (c.error.empty()) {
            // The streamed text is evaluated only when the check fails, and then the list has a
            // first element.
            EXPECT_TRUE(errors.empty()) << errors.front();
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], c.error);
        }
        // The slow file is still playing here; stopping it lets its task finish before the next
        // case begins.
        player_->Stop();
        ASSERT_TRUE(StepRealUntil([&] { return task.Status() != Engine::TaskStatus::Pending; }));
    }
}

TEST_F(VeltoAsyncMP3PlayerTest, DownloadSettingsRefuseNonsense) {
    struct Case {
        const char* name;
        VeltoAsyncMP3Player::DownloadSettings settings;
    };
    // The fields are the connect time-out, minimum speed, stall time and size cap, in that order.
    // Each row spoils one of them and keeps the others valid, so the exception can be traced to
    // that field.
    const Case cases[] = {
        {"negative connect time-out", {-1, 1024, 15, 1000}},
        {"negative speed", {10, -1, 15, 1000}},
        {"negative stall time", {10, 1024, -1, 1000}},
        {"no room for a body", {10, 1024, 15, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(VeltoAsyncMP3Player::SetDownloadSettings(c.settings), std::invalid_argument) << c.name;
        // Reads the settings back after the refusal: the default connect time-out must still be in
        // force, so the check has to come before the new values are stored.
        EXPECT_EQ(VeltoAsyncMP3Player::CurrentDownloadSettings().connectTimeoutSeconds,
                  VeltoAsyncMP3Player::kDefaultConnectTimeoutSeconds)
            << c.name << ": nothing changed";
    }
}

}  // namespace
}  // namespace GameCode::Core
