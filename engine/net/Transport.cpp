/*
 * Maps disconnect reasons to fixed names, returned as views of string literals that stay valid for
 * the whole run.
 */
#include "engine/net/Transport.h"

namespace Engine::Net {

std::string_view ToString(DisconnectReason reason) {
    switch (reason) {
        case DisconnectReason::TimedOut: return "TimedOut";
        case DisconnectReason::ClientDisconnected: return "ClientDisconnected";
        case DisconnectReason::ServerStopped: return "ServerStopped";
        case DisconnectReason::Kicked: return "Kicked";
        case DisconnectReason::MalformedPacket: return "MalformedPacket";
        case DisconnectReason::OversizedPacket: return "OversizedPacket";
        case DisconnectReason::ProtocolMismatch: return "ProtocolMismatch";
        case DisconnectReason::ServerFull: return "ServerFull";
    }
    // A reason cast from a number outside the enumeration, such as 8, matches no case and ends
    // here.
    return "Unknown";
}

}  // namespace Engine::Net
