/*
 * Forks child processes that each run a batch of network clients, and steers them through two
 * pipes per child. The command pipe carries one start order, and closing its write end later is
 * the signal to stop. The report pipe brings back a single byte once all of the child's clients
 * see the expected number of objects. Calls go in the order construct, Start, WaitReady, Stop.
 */
#include "bench/engine/net/ClientFleet.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkManager.h"

namespace Bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFrame = std::chrono::microseconds(16667);
constexpr auto kChildLimit = std::chrono::seconds(120);

// Sent as raw bytes, padding included; both ends are the same forked program, so the layouts
// agree.
struct StartOrder {
    std::uint16_t port;
    std::uint64_t objects;
};

// Returns at once. A closed writing end also counts as readable, which is how RunChild notices the
// stop signal.
bool Readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
}

// The child's whole life: never returns.
[[noreturn]] void RunChild(int clients, const ClientFleet::Setup& setup, int command, int report) {
    using namespace Engine;
    using namespace Engine::Net;
    Log::SetConsoleEnabled(false);
    StartOrder order{};
    // Blocks until Start; if the fleet is stopped first, the read hits end of file and the child
    // exits.
    if (read(command, &order, sizeof order) != static_cast<ssize_t>(sizeof order)) _exit(1);
    std::vector<NetworkManager*> managers;
    for (int i = 0; i < clients; ++i) {
        NetworkManager& client = SceneObject::Create("Client").AddComponent<NetworkManager>();
        setup(client);
        if (!client.StartClient("127.0.0.1", order.port)) _exit(2);
        managers.push_back(&client);
    }
    bool reported = false;
    const auto limit = Clock::now() + kChildLimit;
    auto next = Clock::now();
    while (Clock::now() < limit && !Readable(command)) {
        for (NetworkManager* client : managers) {
            client->ReceiveTick();
            client->SendTick();
        }
        if (!reported && std::all_of(managers.begin(), managers.end(), [&](const NetworkManager* client) {
                return client->ClientObjects().size() == order.objects;
            })) {
            const char ready = 1;
            reported = write(report, &ready, 1) == 1;
        }
        // Advancing from the planned time, not from now, absorbs delays: after a 20 ms frame the
        // next sleep is about 13 ms.
        next += kFrame;
        std::this_thread::sleep_until(next);
    }
    for (NetworkManager* client : managers) client->StopClient();
    // Skips the exit handlers and buffered output inherited from the parent.
    _exit(0);
}

}  // namespace

ClientFleet::ClientFleet(int clients, Setup setup) {
    // 60 clients make children of 25, 25 and 10.
    for (int first = 0; first < clients; first += kClientsPerProcess) {
        int command[2], report[2];
        if (pipe(command) != 0 || pipe(report) != 0) throw std::runtime_error("pipe failed");
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            close(command[1]);
            close(report[0]);
            // Without this, the child would hold write ends of its siblings' command pipes, and
            // closing them in the parent would not signal a stop.
            for (const Child& earlier : children_) {
                close(earlier.command);
                close(earlier.report);
            }
            RunChild(std::min(kClientsPerProcess, clients - first), setup, command[0], report[1]);
        }
        close(command[0]);
        close(report[1]);
        children_.push_back({pid, command[1], report[0], false});
    }
}

ClientFleet::~ClientFleet() { Stop(); }

void ClientFleet::Start(std::uint16_t port, std::size_t objects) {
    const StartOrder order{port, objects};
    for (const Child& child : children_) {
        if (write(child.command, &order, sizeof order) != static_cast<ssize_t>(sizeof order)) {
            throw std::runtime_error("a client process is gone");
        }
    }
}

bool ClientFleet::WaitReady(const std::function<void()>& pump, Clock::time_point deadline) {
    auto allReady = [&] { return std::all_of(children_.begin(), children_.end(), [](const Child& c) { return c.ready; }); };
    while (!allReady() && Clock::now() < deadline) {
        // The server must keep ticking here, or the clients could never observe anything.
        pump();
        for (Child& child : children_) {
            char byte = 0;
            if (!child.ready && Readable(child.report)) child.ready = read(child.report, &byte, 1) == 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return allReady();
}

void ClientFleet::Stop() {
    // All pipes close before the first wait, so the children shut down in parallel. Clearing the
    // list makes a second call do nothing.
    for (Child& child : children_) close(child.command);
    for (Child& child : children_) {
        int status = 0;
        waitpid(child.pid, &status, 0);
        close(child.report);
    }
    children_.clear();
}

}  // namespace Bench
