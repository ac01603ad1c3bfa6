#pragma once
// The wire format of the layer: a packet is one or more messages; each message is a type byte, a
// body length and a body. This file frames and unframes messages and reads and writes their fixed
// parts; the values and call arguments inside are written by the value codecs (ValueCodec.h).
//
//     PacketWriter packet;
//     std::size_t at = BeginMessage(packet, MessageType::Despawn);
//     packet.WriteI32(objectId);
//     EndMessage(packet, at);
//     ...
//     std::vector<Message> messages;
//     std::string error;
//     if (!SplitPacket(received, Direction::ToClient, messages, error)) CloseConnection(error);
//
// All integers little-endian; floats IEEE 754 bit patterns; object and connection ids int32, -1 none.
//
// Message, offsets from the message's first byte:
//
// | offset | size | content                                                  |
// |--------|------|----------------------------------------------------------|
// | 0      | 1    | message type (MessageType)                               |
// | 1      | 4    | body length L, unsigned 32-bit                           |
// | 5      | L    | body                                                     |
//
// Bodies, offsets from the body's first byte (direction: S server to client, C client to server):
//
// | type | name              | dir | offset | size | content                                  |
// |------|-------------------|-----|--------|------|------------------------------------------|
// | 1    | Welcome           | S   | 0      | 2    | protocol version (kProtocolVersion)      |
// |      |                   |     | 2      | 4    | the client's connection id               |
// | 2    | StartScenesLoaded | C   | -      | 0    | empty: the client finished its start scenes |
// | 3    | Spawn             | S   | 0      | 4    | object id                                |
// |      |                   |     | 4      | 2    | template id (index in registration order)|
// |      |                   |     | 6      | 4    | owner connection id                      |
// |      |                   |     | 10     | 2    | value count N                            |
// |      |                   |     | 12     | ...  | N values (below): the object's state     |
// | 4    | Despawn           | S   | 0      | 4    | object id                                |
// | 5    | Ownership         | S   | 0      | 4    | object id                                |
// |      |                   |     | 4      | 4    | new owner connection id                  |
// | 6    | SyncValues        | S   | 0      | 4    | object id                                |
// |      |                   |     | 4      | 2    | value count N                            |
// |      |                   |     | 6      | ...  | N values (below), in write order         |
// | 7    | ServerCall        | C   | 0      | 4    | object id                                |
// | 8    | TargetCall        | S   | 4      | 1    | behaviour index on the object            |
// | 9    | ObserversCall     | S   | 5      | 1    | call number on the behaviour             |
// |      |                   |     | 6      | ...  | arguments, each in its codec, in order   |
// | 10   | Hello             | C   | 0      | 2    | protocol version: the client's first     |
// |      |                   |     |        |      | packet, alone; the server admits it then |
//
// One value: behaviour index (1 byte), variable number on that behaviour (1 byte), then the value
// in its kind's codec. Each body must be consumed exactly: trailing bytes are malformed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/net/PacketReader.h"
#include "engine/net/PacketWriter.h"

namespace Engine::Net {

inline constexpr std::uint16_t kProtocolVersion = 2;
inline constexpr std::size_t kMessageHeaderBytes = 5;

enum class MessageType : std::uint8_t {
    Welcome = 1,
    StartScenesLoaded = 2,
    Spawn = 3,
    Despawn = 4,
    Ownership = 5,
    SyncValues = 6,
    ServerCall = 7,
    TargetCall = 8,
    ObserversCall = 9,
    Hello = 10,
};

/// Which way a packet travels; each message type travels one way only.
enum class Direction : std::uint8_t { ToClient, ToServer };

struct Message {
    MessageType type;
    std::span<const std::uint8_t> body;  ///< a view into the packet
};

/// Splits a packet into its messages. False, with the reason in `error`, for an empty or oversized
/// packet, an unknown type or one that does not travel in this direction, a length past the end,
/// or a body shorter than its type's fixed part (or not empty where it must be).
bool SplitPacket(std::span<const std::uint8_t> packet, Direction direction, std::vector<Message>& messages,
                 std::string& error);

/// Writes a message header with a placeholder length; returns where it starts.
std::size_t BeginMessage(PacketWriter& writer, MessageType type);
/// Patches the length of the message begun at `start`.
void EndMessage(PacketWriter& writer, std::size_t start);

struct HelloBody {
    std::uint16_t protocol = kProtocolVersion;
};
struct WelcomeBody {
    std::uint16_t protocol = kProtocolVersion;
    std::int32_t connectionId = -1;
};
struct SpawnHeader {
    std::int32_t objectId = -1;
    std::uint16_t templateId = 0;
    std::int32_t ownerId = -1;
    std::uint16_t valueCount = 0;
};
struct OwnershipBody {
    std::int32_t objectId = -1;
    std::int32_t ownerId = -1;
};
struct SyncValuesHeader {
    std::int32_t objectId = -1;
    std::uint16_t valueCount = 0;
};
struct CallHeader {
    std::int32_t objectId = -1;
    std::uint8_t behaviour = 0;
    std::uint8_t call = 0;
};
struct ValueHeader {
    std::uint8_t behaviour = 0;
    std::uint8_t variable = 0;
};

void Write(PacketWriter& writer, const HelloBody& body);
void Write(PacketWriter& writer, const WelcomeBody& body);
void Write(PacketWriter& writer, const SpawnHeader& header);
void Write(PacketWriter& writer, const OwnershipBody& body);
void Write(PacketWriter& writer, const SyncValuesHeader& header);
void Write(PacketWriter& writer, const CallHeader& header);
void Write(PacketWriter& writer, const ValueHeader& header);

bool Read(PacketReader& reader, HelloBody& body);
bool Read(PacketReader& reader, WelcomeBody& body);
bool Read(PacketReader& reader, SpawnHeader& header);
bool Read(PacketReader& reader, OwnershipBody& body);
bool Read(PacketReader& reader, SyncValuesHeader& header);
bool Read(PacketReader& reader, CallHeader& header);
bool Read(PacketReader& reader, ValueHeader& header);

}  // namespace Engine::Net
