#pragma once
// The compact wire form of one NetworkCommand, and its codec for the networking layer (a command
// or a list of them can be a synchronised value or a call argument).
//
//     NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = [](std::uint16_t type) { return 8; };
//     NetworkCommandSerialization::Write(writer, command);
//     if (!NetworkCommandSerialization::Read(reader, command)) return Malformed();
//
// | offset | size  | content                                                                  |
// |--------|-------|--------------------------------------------------------------------------|
// | 0      | 1     | header h, signed 8-bit: +n, or -n when extra bytes follow; n = 2 + count |
// | 1      | 2     | command type, unsigned 16-bit little-endian                              |
// | 3      | n - 2 | the payload's first n - 2 bytes: words v1, v2, ... little-endian, cut    |
// | 1 + n  | 2     | only when h < 0: extra byte count L, unsigned 16-bit little-endian       |
// | 3 + n  | L     | only when h < 0: the extra bytes                                         |
//
// count is the hook's value for the type (0 to 48), or 48 without a hook: a command with no hook
// and no extra bytes is 51 bytes. The reader refuses n < 2, n > 50 and anything cut short.
// Received extra bytes go into a one-frame (Temp) array that the handler's caller disposes.
// Main thread only: the writer and the reader share one scratch buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/net/PacketReader.h"
#include "engine/net/PacketWriter.h"
#include "engine/net/ValueCodec.h"
#include "src/network_internal_access/NetworkCommand.h"

namespace GameCode::Network {

class NetworkCommandSerialization {
public:
    static constexpr std::size_t kTypeBytes = 2;
    static constexpr std::size_t kMaxHeader = kTypeBytes + NetworkCommandDataPack::kBytes;  // 50
    static constexpr std::size_t kBufferBytes = 65535;
    static constexpr std::size_t kMaxExternalBytes = 65535;

    /// Payload bytes a command type uses (0 to 48); set by the downloaded code. Unset: 48.
    static std::function<int(std::uint16_t)> GetNetworkActionCommandRequireByteCount;

    /// The scratch array shared by the writer and the reader.
    static std::array<std::uint8_t, kBufferBytes>& Buffer();

    /// Payload bytes written for this type. Throws std::out_of_range when the hook answers
    /// outside 0 to 48.
    static std::size_t PayloadCount(std::uint16_t actionType);
    /// Whether Write accepts the command (its payload count and extra length are in range).
    static bool IsWritable(const NetworkCommand& command);
    /// Bytes Write puts on the wire for a writable command.
    static std::size_t EncodedBytes(const NetworkCommand& command);
    /// Throws std::out_of_range for a hook value outside 0 to 48 and std::length_error for more
    /// than 65535 extra bytes; nothing is written then.
    static void Write(Engine::Net::PacketWriter& writer, const NetworkCommand& command);
    /// Reads one command into command (reset first). False, with the reader failed, when the
    /// bytes are not one well-formed command.
    static bool Read(Engine::Net::PacketReader& reader, NetworkCommand& command);
};

}  // namespace GameCode::Network

template <>
struct Engine::Net::ValueCodec<GameCode::Network::NetworkCommand> {
    static constexpr std::size_t kMinBytes = 3;  // header and type: bounds forged list counts
    static void Write(PacketWriter& writer, const GameCode::Network::NetworkCommand& value) {
        GameCode::Network::NetworkCommandSerialization::Write(writer, value);
    }
    static bool Read(PacketReader& reader, GameCode::Network::NetworkCommand& value) {
        return GameCode::Network::NetworkCommandSerialization::Read(reader, value);
    }
};
