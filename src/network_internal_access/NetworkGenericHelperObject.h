#pragma once
// A networked behaviour that carries synchronised values of every primitive kind, for the
// downloaded network code.
//
//     auto& helper = object.AddComponent<NetworkGenericHelperObject>();
//     helper.intSync = 3;                      // server
//     helper.floatListSync.Add(1.5f);
#include <cstdint>
#include <string>

#include "engine/core/Ref.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/RemoteCall.h"
#include "engine/net/SyncVar.h"

namespace GameCode::Network {

class NetworkGenericHelperObject : public Engine::Net::NetworkBehaviour {
public:
    Engine::Net::SyncVar<std::int32_t> intSync{this, 0};                       // #0
    Engine::Net::SyncVar<std::uint16_t> ushortSync{this, 0};                   // #1
    Engine::Net::SyncVar<double> doubleSync{this, 0.0};                        // #2
    Engine::Net::SyncVar<std::uint32_t> uintSync{this, 0};                     // #3
    Engine::Net::SyncVar<std::uint8_t> byteSync{this, 0};                      // #4
    Engine::Net::SyncVar<float> floatSync{this, 0.0f};                         // #5
    Engine::Net::SyncVar<bool> boolSync{this, false};                          // #6
    /// Any object reference: a networked object (none by default).
    Engine::Net::SyncVar<Engine::Ref<Engine::Net::NetworkObject>> objSync{this};  // #7
    Engine::Net::SyncList<std::uint32_t> uIntListSync{this};                   // #8
    Engine::Net::SyncList<std::int32_t> intListSync{this};                     // #9
    Engine::Net::SyncList<float> floatListSync{this};                          // #10

    /// Call 0: the receiver does nothing.
    Engine::Net::TargetCall<std::string> RpcServerResponseToClientAndReleaseBlock{this, [](const std::string&) {}};
};

}  // namespace GameCode::Network
