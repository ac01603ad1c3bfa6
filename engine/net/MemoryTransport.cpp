/*
 * Passes packets between transports of one process by appending events to the receiver's inbox_,
 * where they wait for its Poll. A connection is a pair of links_ entries, one at each end, each
 * holding a raw pointer to the other transport and the id used there. Connect makes both halves
 * and Unlink removes both. The destructor closes the transport, so no partner keeps a pointer to a
 * dead one.
 */
#include "engine/net/MemoryTransport.h"

#include <utility>

namespace Engine::Net {

MemoryTransport* MemoryNetwork::Listener(std::uint16_t port) const {
    auto it = listeners_.find(port);
    return it == listeners_.end() ? nullptr : it->second;
}

MemoryTransport::MemoryTransport(std::shared_ptr<MemoryNetwork> network) : network_(std::move(network)) {}

MemoryTransport::~MemoryTransport() { Close(DisconnectReason::ServerStopped); }

bool MemoryTransport::Listen(const std::string& /*address*/, std::uint16_t port) {
    if (open_) return false;
    // Port 0 takes the first free number from nextPort_ on. The 16-bit counter wraps to 0, which
    // stands for no port, so the loop steps over it. With nextPort_ at 1 and ports 1 and 2 taken,
    // the result is 3 and the counter moves to 4.
    if (port == 0) {
        while (network_->listeners_.contains(network_->nextPort_) || network_->nextPort_ == 0) ++network_->nextPort_;
        port = network_->nextPort_++;
    } else if (network_->listeners_.contains(port)) {
        return false;
    }
    network_->listeners_[port] = this;
    port_ = port;
    open_ = true;
    return true;
}

bool MemoryTransport::Connect(const std::string& /*address*/, std::uint16_t port, PeerId& peer) {
    if (open_) return false;
    open_ = true;
    MemoryTransport* listener = network_->Listener(port);
    // A port without a listener is no immediate failure: the call returns true and the next Poll
    // reports Disconnected. The id has no link, so sends to it return false.
    if (listener == nullptr) {
        peer = nextPeer_++;
        Deliver({TransportEvent::Type::Disconnected, peer, DisconnectReason::TimedOut, {}});
        return true;
    }
    peer = nextPeer_++;
    // Each end numbers its peers itself, so this side's peer 1 may be the listener's peer 3.
    const PeerId remotePeer = listener->AddLink(this, peer);
    links_[peer] = {listener, remotePeer};
    Deliver({TransportEvent::Type::Connected, peer, DisconnectReason::TimedOut, {}});
    listener->Deliver({TransportEvent::Type::Connected, remotePeer, DisconnectReason::TimedOut, {}});
    return true;
}

PeerId MemoryTransport::AddLink(MemoryTransport* remote, PeerId remotePeer) {
    const PeerId id = nextPeer_++;
    links_[id] = {remote, remotePeer};
    return id;
}

namespace {
std::size_t TotalSize(std::span<const std::span<const std::uint8_t>> pieces) {
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    return total;
}
}  // namespace

bool MemoryTransport::SendPieces(PeerId peer, std::span<const std::span<const std::uint8_t>> pieces) {
    if (TotalSize(pieces) > kMaxPacketBytes) return false;
    return Put(peer, pieces);
}

bool MemoryTransport::SendUnchecked(PeerId peer, std::span<const std::uint8_t> packet) {
    return Put(peer, {&packet, 1});
}

bool MemoryTransport::Put(PeerId peer, std::span<const std::span<const std::uint8_t>> pieces) {
    auto it = links_.find(peer);
    if (it == links_.end()) return false;
    TransportEvent event{TransportEvent::Type::Received, it->second.remotePeer, DisconnectReason::TimedOut, {}};
    event.data.reserve(TotalSize(pieces));
    for (const auto& piece : pieces) event.data.insert(event.data.end(), piece.begin(), piece.end());
    bytesSent_ += event.data.size();
    it->second.remote->Deliver(std::move(event));
    return true;
}

void MemoryTransport::Unlink(PeerId peer, DisconnectReason reason, bool tellSelf) {
    auto it = links_.find(peer);
    if (it == links_.end()) return;
    // Copied because the erase invalidates the iterator. Both halves are gone before the notices,
    // so a second Disconnect from either end does nothing.
    const Link link = it->second;
    links_.erase(it);
    link.remote->links_.erase(link.remotePeer);
    link.remote->Deliver({TransportEvent::Type::Disconnected, link.remotePeer, reason, {}});
    if (tellSelf) Deliver({TransportEvent::Type::Disconnected, peer, reason, {}});
}

void MemoryTransport::Disconnect(PeerId peer, DisconnectReason reason) { Unlink(peer, reason, false); }

void MemoryTransport::SimulateTimeOut(PeerId peer) { Unlink(peer, DisconnectReason::TimedOut, true); }

void MemoryTransport::Poll(std::vector<TransportEvent>& events) {
    // Events delivered while the caller handles these wait for the next poll.
    std::vector<TransportEvent> ready = std::exchange(inbox_, {});
    for (TransportEvent& event : ready) events.push_back(std::move(event));
}

// Remote ends still get their Disconnected notice, but this side gets none and loses the events it
// had not polled.
void MemoryTransport::Close(DisconnectReason reason) {
    while (!links_.empty()) Unlink(links_.begin()->first, reason, false);
    if (port_ != 0 && network_->Listener(port_) == this) network_->listeners_.erase(port_);
    port_ = 0;
    open_ = false;
    inbox_.clear();
}

}  // namespace Engine::Net
