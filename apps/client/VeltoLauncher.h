#pragma once
// Runs one executable: sets up the content (served in process or reached over HTTP), the host
// transport, the component types and the start-up scene, runs the frame loop on the real clock
// and prints one summary line at the end. The role is the executable's, fixed when it is built.
//
//     int main(int argc, char** argv) {
//         return VeltoApp::VeltoLauncher::Main(VeltoApp::Role::Server, argc, argv);
//     }
#include <string>

#include "apps/client/AppOptions.h"

namespace VeltoApp {

class VeltoLauncher {
public:
    static constexpr int kExitSuccess = 0;
    static constexpr int kExitStartupFailed = 1;
    static constexpr int kExitUsage = 2;
    static constexpr int kExitNotReadyInTime = 3;
    /// Client: started, but the game connection was lost and not restored by the end.
    static constexpr int kExitConnectionLost = 4;
    static constexpr int kExitInterrupted = 130;
    static constexpr const char* kApplicationIdentifier = "com.tormavel.velto";
    static constexpr const char* kObjectName = "[Velto Launcher]";
    static constexpr const char* kHostClosedError = "[Velto] The host application closed its channel; the client ends";

    /// Parses the command line, runs, and returns the exit code.
    static int Main(Role role, int argc, const char* const* argv);
    /// Runs with parsed options; returns the exit code.
    static int Run(const AppOptions& options);
};

}  // namespace VeltoApp
