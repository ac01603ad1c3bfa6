// The other process of the two-process networking test. Modes:
//   client <port>            a NetworkManager client: owns its player, calls, watches hooks, leaves
//   forger <port> <object>   a hand-written client: a server call on an object it does not own,
//                            then a malformed packet
// Prints one line per journal entry on stdout; exits 0 when its script ran to the end.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/net/EnetTransport.h"
#include "engine/net/PacketCodec.h"
#include "tests/engine/net/TestBehaviours.h"

using namespace Engine;
using namespace Engine::Net;
using namespace Engine::Net::Testing;

namespace {

// Real-time bound for either script. Both loops compare it with the steady clock, so a peer whose
// server never answers ends with exit code 3 instead of hanging the test.
constexpr auto kLimit = std::chrono::seconds(15);

void Print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Flushed per line because stdout is normally block-buffered when it is a pipe; without this a
    // waiting parent process would see nothing until exit.
    std::fflush(stdout);
}

// Searching backwards from position 0 can match only at the start of the line, so this is a plain
// prefix test.
bool Seen(const std::string& prefix) {
    for (const std::string& line : Journal()) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// Returns 0 when the script finished, 2 when the client could not start and 3 on the time limit.
int RunClient(std::uint16_t port) {
    NetworkManager& client = SceneObject::Create("Client").AddComponent<NetworkManager>();
    RegisterTestTemplates(client);
    if (!client.StartClient("127.0.0.1", port)) return 2;
    // Index of the first journal line not yet printed. An index stays valid while the journal
    // grows, which an iterator would not.
    std::size_t printed = 0;
    bool requested = false, triedOther = false;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        FrameLoop::Step(1.0f / 60.0f);
        for (; printed < Journal().size(); ++printed) Print(Journal()[printed]);
        for (const auto& [id, object] : client.ClientObjects()) {
            Player& player = *object->GetComponent<Player>();
            // Takes the result of Send, so a refused call is tried again next frame and a sent one
            // is never repeated.
            if (player.IsOwner() && !requested) requested = player.request.Send(42);
            if (!player.IsOwner() && requested && !triedOther && Seen("client announce")) {
                triedOther = true;
                Print(player.request.Send(43) ? "sent on another's object" : "refused locally");
            }
        }
        // The partner value 5 comes from the server process. One more step and a last drain after
        // stopping print what the shutdown itself adds to the journal.
        if (triedOther && Seen("hook partner -1->5")) {
            client.StopClient();
            FrameLoop::Step(1.0f / 60.0f);
            for (; printed < Journal().size(); ++printed) Print(Journal()[printed]);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Print("client timed out");
    return 3;
}

// The body has to be written between Begin and End, and End needs the position that Begin
// returned. The bytes are copied out because the writer dies here.
std::vector<std::uint8_t> Message(MessageType type, const std::function<void(PacketWriter&)>& body) {
    PacketWriter writer;
    const std::size_t at = BeginMessage(writer, type);
    body(writer);
    EndMessage(writer, at);
    return {writer.Bytes().begin(), writer.Bytes().end()};
}

int RunForger(std::uint16_t port, std::int32_t objectId) {
    EnetTransport transport;
    PeerId peer = 0;
    if (!transport.Connect("127.0.0.1", port, peer)) return 2;
    std::vector<TransportEvent> events;
    int step = 0;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        events.clear();
        transport.Poll(events);
        for (const TransportEvent& event : events) {
            if (event.type == TransportEvent::Type::Connected) {
                // The hello goes first, since a peer that has not sent one gets no server
                // connection.
                transport.Send(peer, Message(MessageType::Hello, [](PacketWriter& w) { Write(w, HelloBody{}); }));
                transport.Send(peer, Message(MessageType::StartScenesLoaded, [](PacketWriter&) {}));
                transport.Send(peer, Message(MessageType::ServerCall, [&](PacketWriter& w) {
                    Write(w, CallHeader{objectId, 0, 0});
                    w.WriteI32(66);
                }));
                step = 1;
            } else if (event.type == TransportEvent::Type::Disconnected) {
                Print(std::string("forger disconnected: ") + std::string(ToString(event.reason)));
                // Only the malformed-packet reason is a success. Being dropped for another reason,
                // even before that packet was sent, exits with 4.
                return event.reason == DisconnectReason::MalformedPacket ? 0 : 4;
            }
        }
        // The count stays 0 until connected. The connecting pass sets 1 and raises it to 2 here,
        // so 50 is reached 48 sleeps of 2 ms later, and the equality fires once.
        if (step >= 1 && ++step == 50) {  // about 100 ms later: now a packet that does not decode
            transport.Send(peer, Message(MessageType::ServerCall, [&](PacketWriter& w) {
                Write(w, CallHeader{objectId, 0, 0});
                // One byte stands where the well-formed call above wrote a 32-bit integer.
                w.WriteU8(1);
            }));
            Print("forger sent a malformed packet");
        }
        transport.Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Print("forger timed out");
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    Log::SetConsoleEnabled(false);
    if (argc >= 3 && std::string(argv[1]) == "client") return RunClient(static_cast<std::uint16_t>(std::stoi(argv[2])));
    if (argc >= 4 && std::string(argv[1]) == "forger") {
        return RunForger(static_cast<std::uint16_t>(std::stoi(argv[2])), std::stoi(argv[3]));
    }
    std::fprintf(stderr, "usage: engine_net_peer client PORT | forger PORT OBJECT\n");
    return 1;
}
