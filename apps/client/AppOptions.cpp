/*
 * Walks the argument list once, matches each option name against one chain of comparisons, and
 * stores the values in a local AppOptions that is handed over only when the whole line was good.
 * The small helpers above the parser turn text into numbers, an address or a host choice and
 * refuse anything left over after the value. The role decides which names are known, so the same
 * chain serves both programs. The usage texts are written by hand beside the parser and have to be
 * changed together with it.
 */
#include "apps/client/AppOptions.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace VeltoApp {
namespace {

// Raw string: line breaks and leading spaces are printed as they stand here. Defaults and exit
// codes are repeated as plain text, so a change to a field's default or to the launcher's codes
// does not reach this text by itself.
constexpr const char* kClientUsage = R"(usage: velto-client [options]
  --content URL|DIR        content (and configuration service) to use instead of serving one
  --serve-content DIR      serve this content folder on 127.0.0.1 in process (default: the demo content)
  --config FILE            answer of the served configuration service (default: the demo's)
  --public-key-file FILE   public key the content's catalogue must be signed with
  --cache DIR              content cache folder
  --host simulated|unix:PATH|stdio
                           host application: simulated in process (default), or an external host
                           over a Unix socket or over standard input and output
  --user NAME              user id the simulated host logs in (default "player")
  --online                 the simulated host's launch parameters say online: the client asks
                           for the online configuration and catalogue
  --server HOST:PORT       game server to connect to (default: the content's network manager)
  --non-interactive        dialogs are not answered by key; plain lines instead of a drawn screen
  --seconds N              stop after N seconds (exit 3 when the start-up has not finished by then)
  --exit-when-ready        stop once the loading screen is gone (with --example-screen: once
                           that screen is shown)
  --ready-file FILE        write the content address once the start-up has finished
  --config-wait SECONDS    time limit of the configuration request (default 15)
  --example-screen         after the start-up, show the host bridge's example screen: its buttons
                           send sample host calls, its lines list the host's callbacks
  --interact hug|lift      after the start-up, ask the server for this interaction with the
                           nearest player until it happens; the summary line reports it
  --mp3-connect-timeout SECONDS
                           MP3 player: longest wait for the connection (default 10)
  --mp3-stall-seconds SECONDS
                           MP3 player: a download moving under 1 KiB/s this long fails (default 15;
                           0: never); a slow download that keeps moving has no time limit
  --help
Exit codes: 0 started (and stopped when asked), 1 start-up failed or left, 2 bad command line,
3 time ran out before the start-up finished, 4 started but the game connection was lost and not
restored by the end (the client connects again after each loss), 130 interrupted before it finished.
)";

constexpr const char* kServerUsage = R"(usage: velto-server [options]
  --content URL|DIR        content to use instead of serving one
  --serve-content DIR      serve this content folder on 127.0.0.1 in process (default: the demo content)
  --config FILE            answer of the served configuration service (default: the demo's)
  --public-key-file FILE   public key the content's catalogue must be signed with
  --cache DIR              content cache folder
  --listen HOST:PORT       address to listen on (default: the content's network manager; port 0 picks one)
  --seconds N              stop after N seconds (exit 3 when the start-up has not finished by then)
  --exit-when-ready        stop once the server is marked ready
  --ready-file FILE        write "content=URL" and "port=N" once the server is ready
  --config-wait SECONDS    time limit of the configuration request (default 15)
  --help
The environment holds the server's settings: ServiceEndpoint, ServiceAppId, ServiceIsOnline,
ServiceIsGray, ServerVC, RoomType and ForceCodeVersion.
Exit codes: 0 started (and stopped when asked), 1 start-up failed, 2 bad command line,
3 time ran out before the start-up finished, 130 interrupted before it finished.
)";

// The whole text must be one number: "1.5" is taken, while "1.5s" stops at the s and is refused. A
// negative number is refused only after it was written to out, so out means nothing when the
// result is false. NaN fails too, because its comparison with 0.0 is false.
bool ParseNumber(std::string_view text, double& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && out >= 0.0;
}

// Whole seconds only: "15" gives 15, "1.5" stops at the point and is refused. Zero is allowed. The
// optional is filled on success alone, so an empty one still means that the option was not given.
bool ParseSeconds(std::string_view text, std::optional<int>& out) {
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0) return false;
    out = seconds;
    return true;
}

bool ParseAddress(std::string_view text, AppOptions& out) {
    // The last colon separates the port, so a host that has colons itself stays whole: "::1:7000"
    // gives host "::1" and port 7000.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    unsigned port = 0;
    const std::string_view digits = text.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The port is read into a wider type first, so that 65536 is seen as too large here; the cast
    // below would turn it into 0.
    if (error != std::errc() || end != digits.data() + digits.size() || port > std::numeric_limits<std::uint16_t>::max()) {
        return false;
    }
    // Address and port are set together and only after every check, so after parsing either both
    // are present or neither is.
    out.gameAddress = std::string(text.substr(0, colon));
    out.gamePort = static_cast<std::uint16_t>(port);
    return true;
}

// "unix:" alone is five characters long, so the size test asks for at least one character of path.
// Whether a socket exists there shows only when the host is set up.
bool ValidHost(std::string_view host) {
    return host == "simulated" || host == "stdio" || (host.starts_with("unix:") && host.size() > 5);
}

}  // namespace

// Starts at argv[1], as argv[0] is the program. An option given twice keeps its last value. --help
// does not end the loop, so a bad option after it is still an error.
bool AppOptions::Parse(Role role, int argc, const char* const* argv, AppOptions& out, std::string& error) {
    // Values gather here and not in out, so a failed parse leaves the caller's options as they
    // were.
    AppOptions options;
    options.role = role;
    const bool client = role == Role::Client;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // Takes the next argument as it stands and moves i past it, so the loop does not read the
        // value as an option. False when the line ends after the option's name.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string text;
        bool ok = true;
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--content") {
            // An empty value is refused because an empty content means "serve a folder in process"
            // to the launcher.
            ok = value(options.content) && !options.content.empty();
        } else if (name == "--serve-content") {
            ok = value(options.serveContent) && !options.serveContent.empty();
        } else if (name == "--config") {
            ok = value(options.configFile);
        } else if (name == "--public-key-file") {
            ok = value(options.publicKeyFile);
        } else if (name == "--cache") {
            ok = value(options.cacheFolder);
        } else if (client && name == "--host") {
            ok = value(options.host) && ValidHost(options.host);
        } else if (client && name == "--user") {
            ok = value(options.user) && !options.user.empty();
        } else if ((client && name == "--server") || (!client && name == "--listen")) {
            // One pair of fields serves both roles: where the client connects and where the server
            // listens. The other role's name for it falls through to the unknown option below.
            ok = value(text) && ParseAddress(text, options);
        } else if (client && name == "--online") {
            options.online = true;
        } else if (client && name == "--non-interactive") {
            options.nonInteractive = true;
        } else if (name == "--seconds") {
            // Fractions are allowed. 0 is the same as leaving the option out, since the launcher
            // checks the limit only when it is above 0.
            ok = value(text) && ParseNumber(text, options.seconds);
        } else if (client && name == "--example-screen") {
            options.exampleScreen = true;
        } else if (client && name == "--interact") {
            ok = value(options.interact) && (options.interact == "hug" || options.interact == "lift");
        } else if (client && name == "--mp3-connect-timeout") {
            ok = value(text) && ParseSeconds(text, options.mp3ConnectTimeoutSeconds);
        } else if (client && name == "--mp3-stall-seconds") {
            ok = value(text) && ParseSeconds(text, options.mp3StallSeconds);
        } else if (name == "--exit-when-ready") {
            options.exitWhenReady = true;
        } else if (name == "--ready-file") {
            ok = value(options.readyFile);
        } else if (name == "--config-wait") {
            double seconds = 0.0;
            ok = value(text) && ParseNumber(text, seconds);
            // Also assigned when the parse failed; that does no harm, because the test of ok below
            // returns and the local options are dropped.
            options.configWaitSeconds = static_cast<float>(seconds);
        } else {
            // Options of the other role end here as well: velto-server answers "unknown option
            // --online".
            error = "unknown option " + std::string(name);
            return false;
        }
        if (!ok) {
            error = "bad or missing value for " + std::string(name);
            return false;
        }
    }
    out = std::move(options);
    return true;
}

std::string AppOptions::Usage(Role role) { return role == Role::Client ? kClientUsage : kServerUsage; }

}  // namespace VeltoApp
