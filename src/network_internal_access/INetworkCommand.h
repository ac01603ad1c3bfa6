#pragma once
// What the downloaded code's command structs offer: their type, whether they wait for a
// blocking answer, and their extra bytes. The send operations of HotCompileNetworkMasterBehavior
// take a struct by value and copy its bytes as the payload, so a struct given to them has these
// members without deriving from this class (see NetworkCommandRecord).
//
//     struct Jump { float height; std::uint16_t GetCommandType() const { return 7; } };
#include <cstdint>

#include "engine/jobs/NativeArray.h"

namespace GameCode::Network {

class INetworkCommand {
public:
    /// Command types below this are kept for the system.
    static constexpr std::int32_t NetworkCommandSystemPreserveCount = 10;

    virtual ~INetworkCommand() = default;
    virtual std::uint16_t GetCommandType() const = 0;
    virtual bool IsOrRequireBlockingResponse() const { return false; }
    /// An array that was never created when the command has no extra bytes.
    virtual Engine::NativeArray<std::uint8_t> GetExternalByteData() const { return {}; }
};

}  // namespace GameCode::Network
