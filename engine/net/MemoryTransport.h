#pragma once
// In-process transport for deterministic tests and for the host's own client: transports that
// share one MemoryNetwork reach each other by port (the address is ignored). Packets and notices
// are delivered in order on the receiver's next Poll, never during the sender's call.
//
//     auto network = std::make_shared<MemoryNetwork>();
//     MemoryTransport server(network), client(network);
//     server.Listen("memory", 0);
//     PeerId peer;
//     client.Connect("memory", server.LocalPort(), peer);
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/net/Transport.h"

namespace Engine::Net {

class MemoryTransport;

/// The wire that MemoryTransports share: who listens on which port. Main thread only.
class MemoryNetwork {
public:
    MemoryTransport* Listener(std::uint16_t port) const;

private:
    friend class MemoryTransport;
    std::unordered_map<std::uint16_t, MemoryTransport*> listeners_;
    std::uint16_t nextPort_ = 1;
};

class MemoryTransport final : public Transport {
public:
    explicit MemoryTransport(std::shared_ptr<MemoryNetwork> network);
    ~MemoryTransport() override;
    MemoryTransport(const MemoryTransport&) = delete;
    MemoryTransport& operator=(const MemoryTransport&) = delete;

    bool Listen(const std::string& address, std::uint16_t port) override;
    bool Connect(const std::string& address, std::uint16_t port, PeerId& peer) override;
    std::uint16_t LocalPort() const override { return port_; }
    bool SendPieces(PeerId peer, std::span<const std::span<const std::uint8_t>> pieces) override;
    void Disconnect(PeerId peer, DisconnectReason reason) override;
    /// As Disconnect: a link in memory holds no slot.
    void Drop(PeerId peer, DisconnectReason reason) override { Disconnect(peer, reason); }
    void Poll(std::vector<TransportEvent>& events) override;
    void Flush() override {}
    void Close(DisconnectReason reason) override;
    bool IsOpen() const override { return open_; }

    /// Cuts the link as if it went silent: both sides get Disconnected with TimedOut.
    void SimulateTimeOut(PeerId peer);
    /// Puts raw bytes on the link to the peer as if they had been sent, without the size check:
    /// lets a test deliver oversized packets.
    bool SendUnchecked(PeerId peer, std::span<const std::uint8_t> packet);
    std::uint64_t BytesSent() const override { return bytesSent_; }
    std::uint64_t BytesReceived() const override { return bytesReceived_; }

private:
    struct Link {
        MemoryTransport* remote;
        PeerId remotePeer;
    };

    PeerId AddLink(MemoryTransport* remote, PeerId remotePeer);
    bool Put(PeerId peer, std::span<const std::span<const std::uint8_t>> pieces);
    void Deliver(TransportEvent event) {
        bytesReceived_ += event.data.size();
        inbox_.push_back(std::move(event));
    }
    void Unlink(PeerId peer, DisconnectReason reason, bool tellSelf);

    std::shared_ptr<MemoryNetwork> network_;
    bool open_ = false;
    std::uint16_t port_ = 0;
    std::unordered_map<PeerId, Link> links_;
    std::vector<TransportEvent> inbox_;
    PeerId nextPeer_ = 1;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t bytesReceived_ = 0;
};

}  // namespace Engine::Net
