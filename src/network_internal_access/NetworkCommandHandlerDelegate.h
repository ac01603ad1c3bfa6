#pragma once
// The callback shape of a command handler, for the downloaded code.
#include <cstdint>
#include <functional>

#include "engine/jobs/NativeArray.h"
#include "engine/net/NetworkConnection.h"
#include "src/network_internal_access/NetworkCommandDataPack.h"

namespace GameCode::Network {

class HotCompileNetworkMasterBehavior;

/// (asServer, playerObject, playerConnection, command, extraByteData, isSuccess).
using NetworkCommandHandlerDelegate =
    std::function<void(bool, HotCompileNetworkMasterBehavior&, const Engine::Net::NetworkConnection&,
                       NetworkCommandDataPack&, Engine::NativeArray<std::uint8_t>, bool&)>;

}  // namespace GameCode::Network
