// velto-client: the client build. Its start-up talks to the host application through the host
// transport (an in-process simulated host by default) and, by default, to content served in process.
#include "apps/client/VeltoLauncher.h"

int main(int argc, char** argv) { return VeltoApp::VeltoLauncher::Main(VeltoApp::Role::Client, argc, argv); }
