// velto-server: the dedicated-server build. No host application; its settings come from the
// environment, and it listens for clients once the downloaded modules are loaded.
#include "apps/client/VeltoLauncher.h"

int main(int argc, char** argv) { return VeltoApp::VeltoLauncher::Main(VeltoApp::Role::Server, argc, argv); }
