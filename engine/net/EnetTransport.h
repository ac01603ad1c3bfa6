#pragma once
// Transport on ENet: one reliable ordered channel over UDP. A server listens on an address and
// port (port 0 picks a free one; read it back with LocalPort), a client holds one peer. Peers on
// the loopback network (127.0.0.0/8) are sent ENet's largest datagrams (4096 bytes), others ENet's
// default size, which fits a 1500-byte link.
//
//     EnetTransport server({.maxPeers = 128});
//     server.Listen("127.0.0.1", 0);
//     EnetTransport client;
//     PeerId peer;
//     client.Connect("127.0.0.1", server.LocalPort(), peer);
#include <cstdint>
#include <unordered_map>

#include "engine/core/FrameLoop.h"
#include "engine/net/Transport.h"

struct _ENetHost;
struct _ENetPeer;

namespace Engine::Net {

class EnetTransport final : public Transport {
public:
    struct Settings {
        std::size_t maxPeers = 256;        ///< connections a listening transport accepts
        std::uint32_t timeoutMs = 10000;   ///< a peer silent this long is dropped (TimedOut)
        /// Listening: connections one address may hold at once; more are refused with ServerFull.
        std::size_t maxPeersPerAddress = 16;
        /// Listening: a peer that has not finished ENet's connect handshake this long after it
        /// began is dropped, so that half-open requests cannot hold the slots.
        std::uint32_t handshakeTimeoutMs = 3000;
    };
    /// Refused and dropped connections are logged as one summary line at most this often.
    static constexpr std::uint32_t kSummaryIntervalMs = 1000;
    /// The most peers one ENet host can hold; a larger maxPeers is held to it.
    static constexpr std::size_t kMostPeers = 4095;

    EnetTransport();
    explicit EnetTransport(Settings settings);
    ~EnetTransport() override;
    EnetTransport(const EnetTransport&) = delete;
    EnetTransport& operator=(const EnetTransport&) = delete;

    bool Listen(const std::string& address, std::uint16_t port) override;
    bool Connect(const std::string& address, std::uint16_t port, PeerId& peer) override;
    std::uint16_t LocalPort() const override;
    bool SendPieces(PeerId peer, std::span<const std::span<const std::uint8_t>> pieces) override;
    void Disconnect(PeerId peer, DisconnectReason reason) override;
    void Drop(PeerId peer, DisconnectReason reason) override;
    void Poll(std::vector<TransportEvent>& events) override;
    void Flush() override;
    void Close(DisconnectReason reason) override;
    bool IsOpen() const override { return host_ != nullptr; }

    std::uint64_t BytesSent() const override;
    std::uint64_t BytesReceived() const override;

    /// Listening: connections refused over the per-address limit, and unfinished handshakes
    /// dropped, since the transport was made.
    std::uint64_t RefusedConnections() const { return refusedTotal_; }
    std::uint64_t DroppedHandshakes() const { return droppedTotal_; }

private:
    // ENet itself accepts packets up to this size, so that one above kMaxPacketBytes still reaches
    // Poll and is reported (and its connection closed) instead of being dropped silently.
    static constexpr std::size_t kEnetPacketLimit = 2 * kMaxPacketBytes;

    PeerId Adopt(_ENetPeer* peer);
    /// Listening: false (and the peer refused) when its address holds its limit already.
    bool AdmitAddress(_ENetPeer* peer);
    void DropStalledHandshakes();
    void LogSummary();
    void Forget(_ENetPeer* peer);
    void CountTraffic() const;

    Settings settings_;
    _ENetHost* host_ = nullptr;
    FrameHook idleWatch_;  // a client socket watched during the frame loop's sleep
    std::unordered_map<PeerId, _ENetPeer*> peers_;
    PeerId nextPeer_ = 1;
    bool listening_ = false;
    /// Peers in the connect handshake, with the ENet time it was first seen.
    std::unordered_map<_ENetPeer*, std::uint32_t> handshakes_;
    std::uint64_t refusedTotal_ = 0;
    std::uint64_t droppedTotal_ = 0;
    std::uint64_t refusedSinceSummary_ = 0;
    std::uint64_t droppedSinceSummary_ = 0;
    std::uint32_t lastSummaryMs_ = 0;
    mutable std::uint64_t bytesSent_ = 0;
    mutable std::uint64_t bytesReceived_ = 0;
};

}  // namespace Engine::Net
