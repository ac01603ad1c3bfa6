/*
 * Frames and unframes messages and fixes the field order of each body's leading part. For received
 * data, SplitPacket checks every message against the table in RuleOf and hands out body views,
 * which a PacketReader and the Read overloads can then decode. For sending, BeginMessage, the
 * Write overloads and EndMessage work in that order on one writer. The sizes in RuleOf, the Write
 * overloads and the Read overloads describe the same layout, so a field changed in one must be
 * changed in all three. No state is kept between calls.
 */
#include "engine/net/PacketCodec.h"

#include <fmt/format.h>

#include "engine/net/Transport.h"

namespace Engine::Net {
namespace {

struct TypeRule {
    Direction direction;
    std::size_t minBody;
    bool fixedSize;  ///< the body is exactly minBody bytes
};

// Any byte may be cast to MessageType because its underlying type is fixed; a value without a case
// leaves the switch and returns false. A new message type therefore needs a case here, or
// SplitPacket rejects it as unknown.
bool RuleOf(std::uint8_t type, TypeRule& rule) {
    switch (static_cast<MessageType>(type)) {
        case MessageType::Welcome: rule = {Direction::ToClient, 6, true}; return true;
        case MessageType::StartScenesLoaded: rule = {Direction::ToServer, 0, true}; return true;
        // 12 is the size of SpawnHeader on the wire: 4 + 2 + 4 + 2. The values follow, so the body
        // may be longer.
        case MessageType::Spawn: rule = {Direction::ToClient, 12, false}; return true;
        case MessageType::Despawn: rule = {Direction::ToClient, 4, true}; return true;
        case MessageType::Ownership: rule = {Direction::ToClient, 8, true}; return true;
        case MessageType::SyncValues: rule = {Direction::ToClient, 6, false}; return true;
        case MessageType::ServerCall: rule = {Direction::ToServer, 6, false}; return true;
        case MessageType::TargetCall:
        case MessageType::ObserversCall: rule = {Direction::ToClient, 6, false}; return true;
        case MessageType::Hello: rule = {Direction::ToServer, 2, true}; return true;
    }
    return false;
}

}  // namespace

// On failure, messages still holds those split before the bad one, so the result must be checked
// before using them. On success, error is left untouched.
bool SplitPacket(std::span<const std::uint8_t> packet, Direction direction, std::vector<Message>& messages,
                 std::string& error) {
    messages.clear();
    if (packet.empty()) {
        error = "empty packet";
        return false;
    }
    if (packet.size() > kMaxPacketBytes) {
        error = fmt::format("packet of {} bytes exceeds {}", packet.size(), kMaxPacketBytes);
        return false;
    }
    PacketReader reader(packet);
    // Each pass consumes at least the five header bytes or returns, so the loop ends even when
    // bodies are empty.
    while (!reader.AtEnd()) {
        const std::size_t at = reader.Position();
        std::uint8_t type = 0;
        std::uint32_t length = 0;
        std::span<const std::uint8_t> body;
        if (!reader.ReadU8(type) || !reader.ReadU32(length)) {
            error = fmt::format("truncated message header at offset {}", at);
            return false;
        }
        TypeRule rule{};
        if (!RuleOf(type, rule)) {
            error = fmt::format("unknown message type {} at offset {}", type, at);
            return false;
        }
        if (rule.direction != direction) {
            error = fmt::format("message type {} travels the other way (offset {})", type, at);
            return false;
        }
        // Taking the body moves the reader to the next header without copying, so the packet's
        // bytes must outlive the messages.
        if (!reader.ReadBytes(length, body)) {
            error = fmt::format("message length {} runs past the packet end (offset {})", length, at);
            return false;
        }
        // A Despawn of 5 bytes fails, since exactly 4 are required; a Spawn of 20 passes, leaving
        // 8 bytes for values that are not examined here.
        if (length < rule.minBody || (rule.fixedSize && length != rule.minBody)) {
            error = fmt::format("message type {} has a body of {} bytes (offset {})", type, length, at);
            return false;
        }
        messages.push_back({static_cast<MessageType>(type), body});
    }
    return true;
}

std::size_t BeginMessage(PacketWriter& writer, MessageType type) {
    const std::size_t start = writer.Size();
    writer.WriteU8(static_cast<std::uint8_t>(type));
    writer.WriteU32(0);
    return start;
}

// The length runs to the writer's current end, so this must come before the next message is begun.
// A Despawn begun at 10 ends at 19: 19 - 10 - 5 = 4 is stored at 11, just after the type byte.
void EndMessage(PacketWriter& writer, std::size_t start) {
    writer.PatchU32(start + 1, static_cast<std::uint32_t>(writer.Size() - start - kMessageHeaderBytes));
}

void Write(PacketWriter& writer, const HelloBody& body) { writer.WriteU16(body.protocol); }
void Write(PacketWriter& writer, const WelcomeBody& body) {
    writer.WriteU16(body.protocol);
    writer.WriteI32(body.connectionId);
}
void Write(PacketWriter& writer, const SpawnHeader& header) {
    writer.WriteI32(header.objectId);
    writer.WriteU16(header.templateId);
    writer.WriteI32(header.ownerId);
    writer.WriteU16(header.valueCount);
}
void Write(PacketWriter& writer, const OwnershipBody& body) {
    writer.WriteI32(body.objectId);
    writer.WriteI32(body.ownerId);
}
void Write(PacketWriter& writer, const SyncValuesHeader& header) {
    writer.WriteI32(header.objectId);
    writer.WriteU16(header.valueCount);
}
void Write(PacketWriter& writer, const CallHeader& header) {
    writer.WriteI32(header.objectId);
    writer.WriteU8(header.behaviour);
    writer.WriteU8(header.call);
}
void Write(PacketWriter& writer, const ValueHeader& header) {
    writer.WriteU8(header.behaviour);
    writer.WriteU8(header.variable);
}

// The && chains read fields left to right in wire order and stop at the first failure, leaving
// later fields as they were. True does not mean the body is used up; values or arguments may
// follow.
bool Read(PacketReader& reader, HelloBody& body) { return reader.ReadU16(body.protocol); }
bool Read(PacketReader& reader, WelcomeBody& body) {
    return reader.ReadU16(body.protocol) && reader.ReadI32(body.connectionId);
}
bool Read(PacketReader& reader, SpawnHeader& header) {
    return reader.ReadI32(header.objectId) && reader.ReadU16(header.templateId) && reader.ReadI32(header.ownerId) &&
           reader.ReadU16(header.valueCount);
}
bool Read(PacketReader& reader, OwnershipBody& body) {
    return reader.ReadI32(body.objectId) && reader.ReadI32(body.ownerId);
}
bool Read(PacketReader& reader, SyncValuesHeader& header) {
    return reader.ReadI32(header.objectId) && reader.ReadU16(header.valueCount);
}
bool Read(PacketReader& reader, CallHeader& header) {
    return reader.ReadI32(header.objectId) && reader.ReadU8(header.behaviour) && reader.ReadU8(header.call);
}
bool Read(PacketReader& reader, ValueHeader& header) {
    return reader.ReadU8(header.behaviour) && reader.ReadU8(header.variable);
}

}  // namespace Engine::Net
