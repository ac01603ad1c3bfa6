#pragma once
// The seam between the network manager and the wire: a server listens and accepts peers, a client
// connects to one peer; both send whole packets on one reliable ordered channel and poll for
// events. Two implementations: EnetTransport (UDP) and MemoryTransport (in-process, deterministic).
//
//     std::unique_ptr<Transport> server = std::make_unique<EnetTransport>();
//     server->Listen("127.0.0.1", 0);
//     std::vector<TransportEvent> events;
//     server->Poll(events);                       // Connected, Received, Disconnected
//     server->Send(events[0].peer, bytes);
//     server->Flush();
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Net {

/// A transport's own handle of one peer; unique for the transport's lifetime, never reused.
using PeerId = std::uint32_t;

/// Largest packet, in bytes, that any transport sends or accepts. A larger incoming packet is a
/// protocol violation: its connection is closed.
inline constexpr std::size_t kMaxPacketBytes = 256 * 1024;

/// Why a connection ended. The value travels in the transport's disconnect notice (ENet's data
/// word), so the numbers are fixed.
enum class DisconnectReason : std::uint32_t {
    TimedOut = 0,           ///< no notice arrived: the link went silent (also a refused connect)
    ClientDisconnected = 1, ///< the client asked to leave
    ServerStopped = 2,      ///< the server stopped
    Kicked = 3,             ///< the server closed it on purpose
    MalformedPacket = 4,    ///< the other side sent a packet that does not decode
    OversizedPacket = 5,    ///< the other side sent a packet larger than kMaxPacketBytes
    ProtocolMismatch = 6,   ///< the two sides speak different protocol versions
    ServerFull = 7,         ///< the server takes no more connections
};

/// "TimedOut", "ClientDisconnected", ...
std::string_view ToString(DisconnectReason reason);

struct TransportEvent {
    enum class Type : std::uint8_t { Connected, Received, Disconnected };
    Type type = Type::Received;
    PeerId peer = 0;
    DisconnectReason reason = DisconnectReason::TimedOut;  ///< Disconnected only
    std::vector<std::uint8_t> data;                       ///< Received only
};

class Transport {
public:
    virtual ~Transport() = default;

    /// Starts accepting peers on address:port: a numeric address, "localhost", or "" for any; port 0
    /// picks a free one (see LocalPort). False when it cannot be bound or the transport is open.
    virtual bool Listen(const std::string& address, std::uint16_t port) = 0;
    /// Starts connecting to a listening transport. The peer's Connected (or Disconnected with
    /// TimedOut when it cannot be reached) arrives through Poll. False when it cannot even start.
    virtual bool Connect(const std::string& address, std::uint16_t port, PeerId& peer) = 0;
    /// The bound port after Listen, 0 before.
    virtual std::uint16_t LocalPort() const = 0;

    /// Queues one packet for a connected peer. False when the peer is unknown or the packet is
    /// larger than kMaxPacketBytes.
    bool Send(PeerId peer, std::span<const std::uint8_t> packet) { return SendPieces(peer, {&packet, 1}); }
    /// As Send, for the one packet made of the pieces back to back (assembled by the transport, so
    /// that a packet gathered from several buffers is copied once).
    virtual bool SendPieces(PeerId peer, std::span<const std::span<const std::uint8_t>> pieces) = 0;
    /// Ends one peer: packets queued before are still delivered, then the peer is told the reason.
    /// The peer is forgotten at once: no Disconnected event for it follows on this side.
    virtual void Disconnect(PeerId peer, DisconnectReason reason) = 0;
    /// Ends one peer at once and frees its slot: one notice with the reason goes out, not waited
    /// for, and nothing queued before is delivered. For peers that may be gone already, which
    /// would hold a slot until their time-out while Disconnect waits for them. No event follows.
    virtual void Drop(PeerId peer, DisconnectReason reason) = 0;
    /// Appends what happened since the last poll; never blocks.
    virtual void Poll(std::vector<TransportEvent>& events) = 0;
    /// Hands queued packets to the wire now.
    virtual void Flush() = 0;
    /// Disconnects every peer with the reason and releases the socket; the transport may be opened
    /// again afterwards.
    virtual void Close(DisconnectReason reason) = 0;
    virtual bool IsOpen() const = 0;

    /// Bytes put on the wire and taken off it since the transport was made (ENet: UDP payloads,
    /// its own headers included).
    virtual std::uint64_t BytesSent() const = 0;
    virtual std::uint64_t BytesReceived() const = 0;
};

}  // namespace Engine::Net
