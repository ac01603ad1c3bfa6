#pragma once
// Routes the audio libraries' own diagnostics into the log, so that nothing but the terminal
// presenter writes to the terminal: ALSA's error handler becomes ours, and OpenAL Soft's log file
// (its ALSOFT_LOGFILE setting, read once when it initialises) becomes a memory file that the
// main thread reads back once a frame. Lines are logged at info level with their library's
// prefix; the audio system's own line says which output is in use.
//
//     Engine::AudioDiagnostics::Route();    // before the first OpenAL call (the OpenAL back end does it)
//     Engine::AudioDiagnostics::Drain();    // main thread: logs what OpenAL wrote since
//
// A log file named in the environment already (ALSOFT_LOGFILE) is kept.
namespace Engine {

class AudioDiagnostics {
public:
    static constexpr const char* kAlsaPrefix = "ALSA: ";
    static constexpr const char* kOpenALPrefix = "OpenAL: ";
    /// One OpenAL line longer than this is logged in pieces.
    static constexpr unsigned kMaxLineBytes = 4096;

    /// Idempotent. Main thread, before other threads read the environment.
    static void Route();
    /// Once OpenAL has started (read its settings): takes our log-file setting out of the
    /// environment again, so that no child process opens its own descriptor of that number.
    static void OpenALStarted();
    /// Main thread: logs OpenAL's complete lines written since the last call.
    static void Drain();
};

}  // namespace Engine
