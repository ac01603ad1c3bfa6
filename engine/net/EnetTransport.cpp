/*
 * Runs one ENet host, either as a listening server or as a client with a single peer, and turns
 * ENet's events into TransportEvents. Each adopted peer is linked both ways: peers_ leads from our
 * id to the ENet peer, and the peer's data pointer carries the id back. Adopt and Forget keep the
 * two in step, and a null data pointer tells Poll that the peer has no id to report. Sending only
 * queues; Poll or Flush moves the bytes. Close returns the object to a state in which Listen or
 * Connect can be called again.
 */
#include "engine/net/EnetTransport.h"

#include <enet/enet.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"

namespace Engine::Net {
namespace {

void InitialiseEnetOnce() {
    static std::once_flag once;
    // A throw leaves the flag unset, so the next transport constructed tries again.
    std::call_once(once, [] {
        if (enet_initialize() != 0) throw std::runtime_error("[Net] ENet could not be initialised");
    });
}

// The id is stored in the pointer's own bits, not behind it. Ids start at 1, so null never stands
// for an adopted peer.
PeerId IdOf(ENetPeer* peer) { return static_cast<PeerId>(reinterpret_cast<std::uintptr_t>(peer->data)); }

// Numeric IPv4 addresses only (and "localhost"): never a name lookup.
bool ResolveAddress(const std::string& address, std::uint16_t port, ENetAddress& out) {
    out.port = port;
    // ENET_HOST_ANY binds every interface, which suits Listen; Connect rejects it because it names
    // no destination.
    if (address.empty() || address == "0.0.0.0") {
        out.host = ENET_HOST_ANY;
        return true;
    }
    const std::string numeric = address == "localhost" ? "127.0.0.1" : address;
    return enet_address_set_host_ip(&out, numeric.c_str()) == 0;
}

bool OnLoopback(const ENetAddress& address) {
    return reinterpret_cast<const std::uint8_t*>(&address.host)[0] == 127;  // 127.0.0.0/8, network order
}

}  // namespace

EnetTransport::EnetTransport() : EnetTransport(Settings{}) {}

EnetTransport::EnetTransport(Settings settings) : settings_(settings) { InitialiseEnetOnce(); }

EnetTransport::~EnetTransport() { Close(DisconnectReason::ServerStopped); }

bool EnetTransport::Listen(const std::string& address, std::uint16_t port) {
    if (host_ != nullptr) return false;
    ENetAddress bind{};
    if (!ResolveAddress(address, port, bind)) return false;
    // ENet refuses to create a host above its peer maximum, so a maxPeers of 5000 becomes 4095.
    // One channel; the two zeros leave bandwidth unlimited.
    host_ = enet_host_create(&bind, std::min(settings_.maxPeers, kMostPeers), 1, 0, 0);
    if (host_ == nullptr) return false;
    host_->maximumPacketSize = kEnetPacketLimit;
    host_->maximumWaitingData = 4 * kEnetPacketLimit;
    listening_ = true;
    return true;
}

bool EnetTransport::Connect(const std::string& address, std::uint16_t port, PeerId& peer) {
    if (host_ != nullptr) return false;
    ENetAddress remote{};
    if (!ResolveAddress(address, port, remote) || remote.host == ENET_HOST_ANY) return false;
    host_ = enet_host_create(nullptr, 1, 1, 0, 0);
    if (host_ == nullptr) return false;
    host_->maximumPacketSize = kEnetPacketLimit;
    host_->maximumWaitingData = 4 * kEnetPacketLimit;
    // This only starts the handshake. SendPieces returns false for the peer until ENet has
    // reported the connection through Poll.
    ENetPeer* enetPeer = enet_host_connect(host_, &remote, 1, 0);
    if (enetPeer == nullptr) {
        enet_host_destroy(host_);
        host_ = nullptr;
        return false;
    }
    // Adopted before the server has answered, so the caller has an id at once and a failed attempt
    // can be reported under it.
    peer = Adopt(enetPeer);
    // The server's answers end the frame's sleep while the client is still starting up.
    if (FrameLoop::IsMainThread()) idleWatch_ = FrameLoop::WatchWhileIdle(static_cast<int>(host_->socket));
    return true;
}

std::uint16_t EnetTransport::LocalPort() const {
    if (host_ == nullptr) return 0;
    ENetAddress bound{};
    // Asks the socket itself, since Listen with port 0 leaves the choice to the system.
    if (enet_socket_get_address(host_->socket, &bound) != 0) return 0;
    return bound.port;
}

PeerId EnetTransport::Adopt(ENetPeer* peer) {
    const PeerId id = nextPeer_++;
    peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
    // The first 0 keeps ENet's default retry limit. With minimum and maximum equal, reaching that
    // limit cannot end the connection before timeoutMs.
    enet_peer_timeout(peer, 0, settings_.timeoutMs, settings_.timeoutMs);
    peers_[id] = peer;
    return id;
}

void EnetTransport::Forget(ENetPeer* peer) {
    // Must come before data is cleared, because IdOf reads the id from it. It also invalidates the
    // caller's iterator, so callers copy the peer pointer first.
    peers_.erase(IdOf(peer));
    // ENet reuses peer slots without touching data; an old id left here would make Poll take the
    // next client for one already adopted.
    peer->data = nullptr;
}

bool EnetTransport::SendPieces(PeerId peer, std::span<const std::span<const std::uint8_t>> pieces) {
    std::size_t size = 0;
    for (const auto& piece : pieces) size += piece.size();
    if (size > kMaxPacketBytes) return false;
    auto it = peers_.find(peer);
    if (it == peers_.end() || it->second->state != ENET_PEER_STATE_CONNECTED) return false;
    // Null data allocates the packet without filling it, so the pieces are joined in place: sizes
    // 3, 0 and 5 give 8 bytes, copied to offsets 0 and 3.
    ENetPacket* enetPacket = enet_packet_create(nullptr, size, ENET_PACKET_FLAG_RELIABLE);
    if (enetPacket == nullptr) return false;
    std::size_t at = 0;
    for (const auto& piece : pieces) {
        // An empty span may hold a null pointer, which memcpy must not be given.
        if (piece.empty()) continue;
        std::memcpy(enetPacket->data + at, piece.data(), piece.size());
        at += piece.size();
    }
    // ENet owns the packet only once the send succeeds; on failure it is still ours to free.
    if (enet_peer_send(it->second, 0, enetPacket) != 0) {
        enet_packet_destroy(enetPacket);
        return false;
    }
    return true;
}

void EnetTransport::Disconnect(PeerId peer, DisconnectReason reason) {
    auto it = peers_.find(peer);
    if (it == peers_.end()) return;
    ENetPeer* enetPeer = it->second;
    Forget(enetPeer);
    // Later: what was queued before still goes out, then the notice with the reason.
    enet_peer_disconnect_later(enetPeer, static_cast<enet_uint32>(reason));
}

void EnetTransport::Drop(PeerId peer, DisconnectReason reason) {
    auto it = peers_.find(peer);
    if (it == peers_.end()) return;
    ENetPeer* enetPeer = it->second;
    Forget(enetPeer);
    // Sends one unacknowledged notice and frees the slot immediately, giving up whatever was still
    // queued. ENet raises no disconnect event for it.
    enet_peer_disconnect_now(enetPeer, static_cast<enet_uint32>(reason));
}

void EnetTransport::Poll(std::vector<TransportEvent>& events) {
    if (host_ == nullptr) return;
    ENetEvent event;
    while (host_ != nullptr && enet_host_service(host_, &event, 0) > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                handshakes_.erase(event.peer);
                // The check must precede Adopt, since it counts the peers already in peers_. A
                // refused peer gets no id and no event.
                if (listening_ && !AdmitAddress(event.peer)) break;
                // A client's own peer was adopted by Connect; a server adopts the accepted one here.
                PeerId id = event.peer->data != nullptr ? IdOf(event.peer) : Adopt(event.peer);
                // ENet's throttle shrinks the reliable window when round trips vary; on the one
                // reliable channel that stalls the stream behind a backlog, so it never slows down.
                enet_peer_throttle_configure(event.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                                             ENET_PEER_PACKET_THROTTLE_ACCELERATION, 0);
                // The loopback path has no 1500-byte link under it, and the kernel's cost is per
                // datagram: send in ENet's largest datagrams there. Every ENet host receives
                // datagrams up to that size whatever was agreed, so this side decides alone.
                if (OnLoopback(event.peer->address)) event.peer->mtu = ENET_PROTOCOL_MAXIMUM_MTU;
                // TimedOut only fills the field here and in Received events; the reason has
                // meaning for Disconnected.
                events.push_back({TransportEvent::Type::Connected, id, DisconnectReason::TimedOut, {}});
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                // A peer given up by Disconnect can still deliver packets. They are not reported,
                // but each must still be destroyed.
                if (event.peer->data != nullptr) {
                    TransportEvent received{TransportEvent::Type::Received, IdOf(event.peer),
                                            DisconnectReason::TimedOut, {}};
                    received.data.assign(event.packet->data, event.packet->data + event.packet->dataLength);
                    events.push_back(std::move(received));
                }
                enet_packet_destroy(event.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                if (event.peer->data == nullptr) break;  // forgotten by Disconnect: no event
                const PeerId id = IdOf(event.peer);
                Forget(event.peer);
                // The number comes from the other side, so a value above ServerFull is reported as
                // Kicked instead of being cast.
                const auto reason = event.data <= static_cast<enet_uint32>(DisconnectReason::ServerFull)
                                        ? static_cast<DisconnectReason>(event.data)
                                        : DisconnectReason::Kicked;
                events.push_back({TransportEvent::Type::Disconnected, id, reason, {}});
                break;
            }
            case ENET_EVENT_TYPE_NONE: break;
        }
    }
    if (host_ == nullptr) return;
    if (listening_) {
        // Runs once the events are drained, so a handshake completed during this Poll is no longer
        // counted as unfinished.
        DropStalledHandshakes();
        LogSummary();
    }
    CountTraffic();
}

bool EnetTransport::AdmitAddress(ENetPeer* peer) {
    std::size_t sameAddress = 0;
    for (const auto& [id, known] : peers_) sameAddress += known->address.host == peer->address.host;
    // The newcomer is not in the count: with a limit of 16, the sixteenth connection is admitted
    // and the seventeenth refused.
    if (sameAddress < settings_.maxPeersPerAddress) return true;
    enet_peer_disconnect_now(peer, static_cast<enet_uint32>(DisconnectReason::ServerFull));
    ++refusedTotal_;
    ++refusedSinceSummary_;
    return false;
}

void EnetTransport::DropStalledHandshakes() {
    const enet_uint32 now = enet_time_get();
    // ENet raises no event when a handshake begins, so every slot is inspected on each Poll.
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
        ENetPeer* peer = &host_->peers[i];
        const bool inHandshake = peer->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
                                 peer->state == ENET_PEER_STATE_CONNECTION_PENDING ||
                                 peer->state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
        if (!inHandshake) {
            // Without this, a later handshake in the same slot would inherit the old start time
            // and be dropped early.
            handshakes_.erase(peer);
            continue;
        }
        auto [it, first] = handshakes_.try_emplace(peer, now);
        // Unsigned subtraction survives the clock's wrap: first seen at 4294967000 and now 704
        // gives 1000 ms.
        if (first || now - it->second < settings_.handshakeTimeoutMs) continue;
        handshakes_.erase(it);
        enet_peer_reset(peer);  // silent: it never became a connection
        ++droppedTotal_;
        ++droppedSinceSummary_;
    }
}

void EnetTransport::LogSummary() {
    if (refusedSinceSummary_ == 0 && droppedSinceSummary_ == 0) return;
    const enet_uint32 now = enet_time_get();
    // The counts are kept when it is too early, so a later summary includes them.
    if (lastSummaryMs_ != 0 && now - lastSummaryMs_ < kSummaryIntervalMs) return;
    // Zero means that no summary was logged yet, so a clock reading of 0 is stored as 1.
    lastSummaryMs_ = now == 0 ? 1 : now;
    Log::Warning(fmt::format("[Net] Connection slots guarded: {} refused over the limit of {} per address, {} dropped "
                             "with an unfinished handshake",
                             refusedSinceSummary_, settings_.maxPeersPerAddress, droppedSinceSummary_));
    refusedSinceSummary_ = 0;
    droppedSinceSummary_ = 0;
}

void EnetTransport::Flush() {
    if (host_ == nullptr) return;
    enet_host_flush(host_);
    CountTraffic();
}

// The caller must have checked host_. Const because the byte getters call it, hence the mutable
// totals.
void EnetTransport::CountTraffic() const {
    // ENet's counters are 32-bit and meant to be reset by the user: fold them into ours.
    bytesSent_ += host_->totalSentData;
    bytesReceived_ += host_->totalReceivedData;
    host_->totalSentData = 0;
    host_->totalReceivedData = 0;
}

std::uint64_t EnetTransport::BytesSent() const {
    if (host_ != nullptr) CountTraffic();
    return bytesSent_;
}

std::uint64_t EnetTransport::BytesReceived() const {
    if (host_ != nullptr) CountTraffic();
    return bytesReceived_;
}

void EnetTransport::Close(DisconnectReason reason) {
    if (host_ == nullptr) return;
    enet_host_flush(host_);  // what was queued goes out before the notices
    for (auto& [id, peer] : peers_) {
        // Cleared directly, because Forget would erase from the map being iterated.
        peer->data = nullptr;
        enet_peer_disconnect_now(peer, static_cast<enet_uint32>(reason));
    }
    peers_.clear();
    // The keys point into the host's peer array, which is freed below.
    handshakes_.clear();
    enet_host_flush(host_);
    enet_host_destroy(host_);
    host_ = nullptr;
    idleWatch_.Reset();
    listening_ = false;
}

}  // namespace Engine::Net
