#pragma once
// A synchronised rotation whose interpolated read turns along the shorter arc from the previous
// value to the current one.
//
//     QuaternionSyncVar facing{this};                        // starts at the identity
//     glm::quat shown = facing.InterpolatedValue(0.25f);
#include <algorithm>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/net/SyncVar.h"

/// A rotation travels as four floats (x, y, z, w).
template <>
struct Engine::Net::ValueCodec<glm::quat> {
    static constexpr std::size_t kMinBytes = 16;
    static void Write(PacketWriter& writer, const glm::quat& q) {
        writer.WriteF32(q.x);
        writer.WriteF32(q.y);
        writer.WriteF32(q.z);
        writer.WriteF32(q.w);
    }
    static bool Read(PacketReader& reader, glm::quat& q) {
        return reader.ReadF32(q.x) && reader.ReadF32(q.y) && reader.ReadF32(q.z) && reader.ReadF32(q.w);
    }
};

namespace GameCode::Network {

class QuaternionSyncVar : public Engine::Net::SyncVar<glm::quat> {
public:
    explicit QuaternionSyncVar(Engine::Net::NetworkBehaviour* behaviour, Engine::Net::SyncSettings settings = {})
        : SyncVar(behaviour, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), settings) {}
    QuaternionSyncVar(Engine::Net::NetworkBehaviour* behaviour, const glm::quat& initialValue, Engine::Net::SyncSettings settings = {})
        : SyncVar(behaviour, initialValue, settings) {}
    using SyncVar::operator=;

    /// Spherical interpolation along the shorter arc, percent clamped to [0, 1].
    glm::quat Interpolate(const glm::quat& previous, const glm::quat& current, float percent) const override {
        const float t = std::clamp(percent, 0.0f, 1.0f);
        glm::quat to = current;
        if (glm::dot(previous, to) < 0.0f) to = -to;
        return glm::slerp(previous, to, t);
    }
};

}  // namespace GameCode::Network
