#pragma once
// One gameplay command of the downloaded network code: its type, its 48-byte payload and
// optional extra bytes. The extra bytes are owned by the command (copies share them; the last
// copy frees them), so dropping a queued command leaks nothing. They count as present once the
// array was created, even with length 0. On the wire: NetworkCommandSerialization.h.
//
//     NetworkCommand command{.actionType = 7, .allValues = NetworkCommandDataPack::From(jump)};
//     command.externalByteDataForOneFrame = Engine::NativeArray<std::uint8_t>(bytes, Engine::Allocator::Persistent);
#include <cstdint>

#include "engine/jobs/NativeArray.h"
#include "src/network_internal_access/NetworkCommandDataPack.h"

namespace GameCode::Network {

struct NetworkCommand {
    std::uint16_t actionType = 0;
    NetworkCommandDataPack allValues;
    /// Valid for the frame in which the command is handled (it is disposed right after).
    Engine::NativeArray<std::uint8_t> externalByteDataForOneFrame;

    bool HasExternalBytes() const { return externalByteDataForOneFrame.IsCreated(); }
    /// Frees the extra bytes when present.
    void DisposeExternalBytes() {
        if (HasExternalBytes()) externalByteDataForOneFrame.Dispose();
    }
};

}  // namespace GameCode::Network
