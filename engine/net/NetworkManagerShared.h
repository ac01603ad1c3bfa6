#pragma once
// What the network manager's server and client halves share inside the layer: its log lines, the
// decode side the value codecs resolve ids against, and small helpers. Not part of the surface.
#include <string_view>

#include "engine/core/Log.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/SyncVar.h"

namespace Engine::Net::detail {

// Log lines of the layer (the only place each is written).
inline constexpr std::string_view kConnectionClosedLine = "[Net] Connection {0} closed: {1}";
inline constexpr std::string_view kServerGoneLine = "[Net] Disconnected from the server: {0}";

/// The side whose spawned objects and connections the value codecs resolve ids against.
struct DecodeSide {
    NetworkManager* manager;
    bool serverSide;
};
/// Set while a packet is decoded; defined in NetworkManager.cpp.
extern thread_local const DecodeSide* currentDecodeSide;

class DecodeScope {
public:
    DecodeScope(NetworkManager* manager, bool serverSide) : side_{manager, serverSide}, previous_(currentDecodeSide) {
        currentDecodeSide = &side_;
    }
    ~DecodeScope() { currentDecodeSide = previous_; }
    DecodeScope(const DecodeScope&) = delete;
    DecodeScope& operator=(const DecodeScope&) = delete;

private:
    DecodeSide side_;
    const DecodeSide* previous_;
};

template <typename F>
void RunLogged(F&& callback) {
    try {
        callback();
    } catch (...) {
        Log::CurrentException();
    }
}

/// Whether the connection may read the member: owner-only members only the owner (an object
/// without an owner shows them to nobody).
inline bool Readable(const SyncBase& member, const NetworkObject& object, std::int32_t connectionId) {
    if (member.Settings().read == ReadPermission::Observers) return true;
    return connectionId != NetworkConnection::kNoId && object.OwnerConnection().ClientId() == connectionId;
}

}  // namespace Engine::Net::detail
