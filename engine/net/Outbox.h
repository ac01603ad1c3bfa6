#pragma once
// Messages waiting for one peer until the send tick, cut into packets of at most kMaxPacketBytes
// at message boundaries (a message never spans two packets). A message is either copied in (Add)
// or referred to where it lies (AddShared): the send tick writes each change message once and
// every observer's outbox refers to it, so a message read by many peers is not copied per peer.
//
//     Outbox outbox;
//     outbox.Add(encodedMessage);
//     outbox.AddShared(changesOfThisTick);   // stays in place until the Flush
//     outbox.Flush(transport, peer);
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/net/Transport.h"

namespace Engine::Net {

class Outbox {
public:
    /// Copies the message. False when the message alone is larger than a packet (it is not queued).
    bool Add(std::span<const std::uint8_t> message) { return Append(message, false); }
    /// Refers to the message without copying it: its bytes must stay unchanged, where they are,
    /// until the next Flush or Clear. Shared messages that lie back to back in memory are held as
    /// one piece. False when the message alone is larger than a packet (it is not queued).
    bool AddShared(std::span<const std::uint8_t> message) {
        // The common case, inline: the message continues the last piece within the packet.
        if (!pieces_.empty() && pieces_.back().shared != nullptr &&
            pieces_.back().shared + pieces_.back().size == message.data() &&
            packetBytes_ + message.size() <= kMaxPacketBytes) {
            pieces_.back().size += message.size();
            packetBytes_ += message.size();
            return true;
        }
        return Append(message, true);
    }

    bool Empty() const { return pieces_.empty(); }

    /// Sends everything queued, in order, and empties the outbox.
    void Flush(Transport& transport, PeerId peer) {
        std::size_t first = 0;
        for (std::size_t packet = 0; packet <= packetStarts_.size() && !pieces_.empty(); ++packet) {
            const std::size_t end = packet < packetStarts_.size() ? packetStarts_[packet] : pieces_.size();
            gather_.clear();
            for (std::size_t i = first; i < end; ++i) gather_.push_back(Bytes(pieces_[i]));
            transport.SendPieces(peer, gather_);
            first = end;
        }
        Clear();
    }

    void Clear() {
        pieces_.clear();
        packetStarts_.clear();
        owned_.clear();
        packetBytes_ = 0;
    }

private:
    struct Piece {
        const std::uint8_t* shared;  ///< null when the bytes are owned_[offset, offset + size)
        std::size_t offset;
        std::size_t size;
    };

    bool Append(std::span<const std::uint8_t> message, bool shared) {
        if (message.size() > kMaxPacketBytes) return false;
        if (message.empty()) return true;
        const bool newPacket = packetBytes_ + message.size() > kMaxPacketBytes;
        if (newPacket) {
            packetStarts_.push_back(pieces_.size());
            packetBytes_ = 0;
        }
        packetBytes_ += message.size();
        Piece* last = pieces_.empty() || newPacket ? nullptr : &pieces_.back();
        if (shared) {
            if (last != nullptr && last->shared != nullptr && last->shared + last->size == message.data()) {
                last->size += message.size();
            } else {
                pieces_.push_back({message.data(), 0, message.size()});
            }
            return true;
        }
        // Owned pieces are appended to owned_ in order, so an owned last piece ends at its end.
        if (last != nullptr && last->shared == nullptr) {
            last->size += message.size();
        } else {
            pieces_.push_back({nullptr, owned_.size(), message.size()});
        }
        owned_.insert(owned_.end(), message.begin(), message.end());
        return true;
    }

    std::span<const std::uint8_t> Bytes(const Piece& piece) const {
        return {piece.shared != nullptr ? piece.shared : owned_.data() + piece.offset, piece.size};
    }

    std::vector<Piece> pieces_;
    std::vector<std::size_t> packetStarts_;  ///< the first piece of each packet after the first
    std::size_t packetBytes_ = 0;            ///< in the last packet
    std::vector<std::uint8_t> owned_;
    std::vector<std::span<const std::uint8_t>> gather_;  ///< Flush's list of one packet's pieces
};

}  // namespace Engine::Net
