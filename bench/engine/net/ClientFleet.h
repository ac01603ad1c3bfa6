#pragma once
// Real network clients in child processes, so that the process measuring a server holds nothing
// but the server: the clients' work never lands on its thread or in its figures. Each child runs
// up to kClientsPerProcess NetworkManager clients at 60 frames a second until told to stop.
//
//     ClientFleet fleet(200, [](NetworkManager& client) { RegisterTemplates(client); });  // before the server
//     ... start the server ...
//     fleet.Start(server.ServerPort(), 200);          // every client to observe 200 objects
//     if (!fleet.WaitReady(pump, deadline)) ...
//     fleet.Stop();
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <vector>

namespace Engine::Net {
class NetworkManager;
}

namespace Bench {

class ClientFleet {
public:
    static constexpr int kClientsPerProcess = 25;
    using Setup = std::function<void(Engine::Net::NetworkManager&)>;

    /// Forks the children; call it before the measuring process makes its server.
    ClientFleet(int clients, Setup setup);
    ~ClientFleet();
    ClientFleet(const ClientFleet&) = delete;
    ClientFleet& operator=(const ClientFleet&) = delete;

    /// Tells the children the server's port; each client then waits to observe `objects` objects.
    void Start(std::uint16_t port, std::size_t objects);
    /// Runs `pump` until every child reports all its clients observing; false at the deadline.
    bool WaitReady(const std::function<void()>& pump, std::chrono::steady_clock::time_point deadline);
    /// Disconnects the clients and reaps the children.
    void Stop();

private:
    struct Child {
        pid_t pid = -1;
        int command = -1;  ///< parent writes: the port, then closes it to stop the child
        int report = -1;   ///< child writes one byte when its clients observe everything
        bool ready = false;
    };

    std::vector<Child> children_;
};

}  // namespace Bench
