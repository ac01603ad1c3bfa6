/*
 * Checks that what ALSA and OpenAL report lands in the engine's log, and that a missing sound
 * device gives a single line there. The tests pair a LogCapture with a StderrCapture, which points
 * the process's standard error at a temporary file and so also sees what library code writes.
 * OpenAL's log level is set during static initialisation, before a test body can open a device.
 */
#include "engine/audio/AudioDiagnostics.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "engine/audio/AudioSystem.h"
#include "engine/audio/OpenALAudioBackend.h"
#include "engine/core/Log.h"
#include "engine/core/LogCapture.h"

namespace Engine {
namespace {

// OpenAL Soft reads its log level once, when it initialises: at trace level every device it
// opens is reported, so the test has a diagnostic to look for on any machine.
const bool kOpenALTraces = ::setenv("ALSOFT_LOGLEVEL", "3", 1) == 0;

/// What the process writes to its standard error (the terminal) meanwhile.
class StderrCapture {
public:
    // Flushes first, so text buffered earlier still goes to the terminal. The swap is made on the
    // descriptor, which also catches code that writes to it without using stderr.
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        std::FILE* file = std::tmpfile();
        file_ = file;
        ::dup2(::fileno(file), STDERR_FILENO);
    }
    ~StderrCapture() { Restore(); }
    // Restores the terminal before reading, as that flushes the last text into the file; nothing
    // written after this call is captured.
    std::string Text() {
        Restore();
        // The duplicated descriptor shares its position with file_, which stands at the end after
        // the writes.
        std::rewind(file_);
        std::string text;
        for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
        return text;
    }

private:
    void Restore() {
        // A second call does nothing, so the destructor may follow Text().
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

// Prefix and fragment must be in the same line; two lines that each hold one do not count.
bool HasLine(const LogCapture& capture, const std::string& prefix, const std::string& fragment) {
    const auto lines = capture.Texts(LogLevel::Info);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with(prefix) && line.find(fragment) != std::string::npos;
    });
}

TEST(AudioDiagnosticsTest, TheLibrariesDiagnosticsReachTheLogAndNotTheTerminal) {
    ASSERT_TRUE(kOpenALTraces);
    Log::SetConsoleEnabled(false);
    AudioDiagnostics::Route();
    struct Case {
        const char* name;
        std::function<void()> provoke;
        std::string prefix;
        std::string fragment;
    };
    const Case cases[] = {
        {"ALSA's error handler",
         [] {
             snd_pcm_t* pcm = nullptr;
             // Opening an unknown name fails, which makes ALSA call its error handler with that
             // name.
             EXPECT_LT(snd_pcm_open(&pcm, "velto_no_such_pcm", SND_PCM_STREAM_PLAYBACK, 0), 0);
         },
         AudioDiagnostics::kAlsaPrefix, "velto_no_such_pcm"},
        {"OpenAL's log", [] { EXPECT_NE(OpenALAudioBackend::OpenLoopback(), nullptr); }, AudioDiagnostics::kOpenALPrefix,
         "AL lib: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        StderrCapture terminal;
        c.provoke();
        AudioDiagnostics::Drain();
        EXPECT_EQ(terminal.Text(), "");
        EXPECT_TRUE(HasLine(capture, c.prefix, c.fragment));
    }
    EXPECT_EQ(std::getenv("ALSOFT_LOGFILE"), nullptr) << "read by OpenAL, then taken out of the environment";
}

TEST(AudioDiagnosticsTest, NoSoundDeviceIsOneClearLine) {
    Log::SetConsoleEnabled(false);
    LogCapture capture;
    StderrCapture terminal;
    EXPECT_FALSE(AudioSystem::UseOpenAL(std::string("velto-no-such-sound-device")));
    AudioSystem::UseBackend(nullptr);
    EXPECT_EQ(terminal.Text(), "");
    const auto lines = capture.Texts(LogLevel::Info);
    // The capture spans both calls above, so switching to no backend must not add a second line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Audio: no sound device; audio plays silently"), 1);
}

}  // namespace
}  // namespace Engine
