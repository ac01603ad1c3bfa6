#pragma once
// The command line of velto-client and velto-server: where the content and the configuration
// service are, which host transport to use, the game server's address, and how long to run.
//
//     VeltoApp::AppOptions options;
//     std::string error;
//     if (!VeltoApp::AppOptions::Parse(VeltoApp::Role::Client, argc, argv, options, error)) return Usage(error);
//     if (options.help) std::fputs(VeltoApp::AppOptions::Usage(VeltoApp::Role::Client).c_str(), stdout);
#include <cstdint>
#include <optional>
#include <string>

namespace VeltoApp {

enum class Role { Client, Server };

struct AppOptions {
    /// Where the sample content of this build lies, and its key and service settings.
    static constexpr const char* kDemoContentDir = VELTO_DEMO_CONTENT_DIR;
    static constexpr const char* kDemoPublicKeyFile = VELTO_DEMO_PUBLIC_KEY_FILE;
    static constexpr const char* kDemoConfigFile = VELTO_DEMO_CONFIG_FILE;

    Role role = Role::Client;
    /// An http(s) address or a folder holding the content; empty: serve serveContent in process.
    std::string content;
    /// A content folder served on 127.0.0.1 in process, with the configuration service.
    std::string serveContent = kDemoContentDir;
    /// Settings of the configuration service (its answer), for the served content.
    std::string configFile = kDemoConfigFile;
    std::string publicKeyFile = kDemoPublicKeyFile;
    /// Empty: the content folder in the user's cache folder.
    std::string cacheFolder;
    /// Client: "simulated", "unix:PATH" or "stdio".
    std::string host = "simulated";
    /// Client: the simulated host's user id.
    std::string user = "player";
    /// Client: the simulated host's launch parameters say online (isOnline 1).
    bool online = false;
    /// Client: the game server to connect to; server: the address to listen on.
    std::optional<std::string> gameAddress;
    std::optional<std::uint16_t> gamePort;
    bool nonInteractive = false;
    /// Real seconds to run (0: until the program quits).
    double seconds = 0.0;
    bool exitWhenReady = false;
    /// Written once the start-up has finished: "content=…" and "port=…" lines.
    std::string readyFile;
    std::optional<float> configWaitSeconds;
    /// Client: after the start-up, show the host bridge's example screen from the content.
    bool exampleScreen = false;
    /// Client: after the start-up, ask for this interaction ("hug" or "lift") with the nearest
    /// player until it happens (a lift is let go after a while); empty: none.
    std::string interact;
    /// Client: MP3 player downloads; absent: the player's defaults.
    std::optional<int> mp3ConnectTimeoutSeconds;
    std::optional<int> mp3StallSeconds;
    bool help = false;

    /// False with the reason for an unknown option or a bad value.
    static bool Parse(Role role, int argc, const char* const* argv, AppOptions& out, std::string& error);
    static std::string Usage(Role role);
};

}  // namespace VeltoApp
