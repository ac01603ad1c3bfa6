#pragma once
// Messages waiting for one peer until the send tick, cut into packets of at most kMaxPacketBytes
// at message boundaries (a message never spans two packets).
//
//     Outbox outbox;
//     outbox.Add(encodedMessage);
//     outbox.Flush(transport, peer);
#include <cstdint>
#include <span>
#include <vector>

#include "engine/net/PacketWriter.h"
#include "engine/net/Transport.h"

namespace Engine::Net {

class Outbox {
public:
    /// False when the message alone is larger than a packet (it is not queued).
    bool Add(std::span<const std::uint8_t> message) {
        if (message.size() > kMaxPacketBytes) return false;
        if (current_.Size() + message.size() > kMaxPacketBytes) {
            full_.emplace_back(current_.Bytes().begin(), current_.Bytes().end());
            current_.Clear();
        }
        current_.WriteBytes(message);
        return true;
    }

    bool Empty() const { return full_.empty() && current_.Empty(); }

    /// Sends everything queued, in order, and empties the outbox.
    void Flush(Transport& transport, PeerId peer) {
        for (const auto& packet : full_) transport.Send(peer, packet);
        if (!current_.Empty()) transport.Send(peer, current_.Bytes());
        Clear();
    }

    void Clear() {
        full_.clear();
        current_.Clear();
    }

private:
    std::vector<std::vector<std::uint8_t>> full_;
    PacketWriter current_;
};

}  // namespace Engine::Net
