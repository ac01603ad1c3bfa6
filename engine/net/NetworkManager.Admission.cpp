// The network manager's server side before a connection exists: a peer that the transport
// connected waits for its hello without a connection slot, and is dropped when it stays silent.
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkManagerShared.h"

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace Engine::Net {

void NetworkManager::AddPendingPeer(std::size_t transport, PeerId peer) {
    pendingPeers_[{transport, peer}] = Time::UnscaledTime();
}

void NetworkManager::ReceiveHello(std::size_t transport, PeerId peer, std::span<const std::uint8_t> packet) {
    pendingPeers_.erase({transport, peer});
    if (packet.size() > kMaxPacketBytes) {
        return RefusePending(transport, peer, DisconnectReason::OversizedPacket,
                             fmt::format("oversized packet of {} bytes", packet.size()));
    }
    std::vector<Message> messages;
    std::string error;
    if (!SplitPacket(packet, Direction::ToServer, messages, error)) {
        return RefusePending(transport, peer, DisconnectReason::MalformedPacket, error);
    }
    if (messages.size() != 1 || messages.front().type != MessageType::Hello) {
        return RefusePending(transport, peer, DisconnectReason::MalformedPacket, "its first packet is not a hello alone");
    }
    PacketReader reader(messages.front().body);
    HelloBody hello;
    Read(reader, hello);
    if (hello.protocol != kProtocolVersion) {
        return RefusePending(transport, peer, DisconnectReason::ProtocolMismatch,
                             fmt::format("it speaks protocol {} and this server {}", hello.protocol, kProtocolVersion));
    }
    AcceptConnection(transport, peer);
}

void NetworkManager::RefusePending(std::size_t transport, PeerId peer, DisconnectReason reason, const std::string& why) {
    // At once: a peer that is refused may be gone already, and must not hold its slot meanwhile.
    serverTransports_[transport]->Drop(peer, reason);
    if (const std::optional<std::uint64_t> held = refusedPendingWarnings_.Take(Time::UnscaledTime())) {
        Log::Warning(fmt::format("[Net] A peer was refused before its hello ({}): {}", ToString(reason), why) +
                     WarningBudget::Suffix(*held));
    }
}

void NetworkManager::DropSilentPeers() {
    if (pendingPeers_.empty() && silentDropped_ == 0) return;
    const double now = Time::UnscaledTime();
    const double limit = helloTimeoutMs / 1000.0;
    for (auto it = pendingPeers_.begin(); it != pendingPeers_.end();) {
        if (now - it->second < limit) {
            ++it;
            continue;
        }
        serverTransports_[it->first.first]->Drop(it->first.second, DisconnectReason::TimedOut);
        it = pendingPeers_.erase(it);
        ++silentDropped_;
    }
    // One line a second at most, counting every peer dropped since the last one.
    if (silentDropped_ == 0 || !silentWarnings_.Take(now)) return;
    Log::Warning(fmt::format("[Net] {} peer(s) dropped: no hello within {} ms of connecting", silentDropped_,
                             helloTimeoutMs));
    silentDropped_ = 0;
}

}  // namespace Engine::Net
