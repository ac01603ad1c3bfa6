#pragma once
// A synchronised 3-vector whose interpolated read moves in a straight line from the previous
// value to the current one.
//
//     Float3SyncVar aim{this};                        // starts at the zero vector
//     glm::vec3 shown = aim.InterpolatedValue(0.5f);  // halfway from the previous value
#include <algorithm>

#include <glm/glm.hpp>

#include "engine/net/SyncVar.h"

/// A 3-vector travels as three floats (x, y, z).
template <>
struct Engine::Net::ValueCodec<glm::vec3> {
    static constexpr std::size_t kMinBytes = 12;
    static void Write(PacketWriter& writer, const glm::vec3& v) {
        writer.WriteF32(v.x);
        writer.WriteF32(v.y);
        writer.WriteF32(v.z);
    }
    static bool Read(PacketReader& reader, glm::vec3& v) { return reader.ReadF32(v.x) && reader.ReadF32(v.y) && reader.ReadF32(v.z); }
};

namespace GameCode::Network {

class Float3SyncVar : public Engine::Net::SyncVar<glm::vec3> {
public:
    explicit Float3SyncVar(Engine::Net::NetworkBehaviour* behaviour, Engine::Net::SyncSettings settings = {})
        : SyncVar(behaviour, glm::vec3(0.0f), settings) {}
    Float3SyncVar(Engine::Net::NetworkBehaviour* behaviour, const glm::vec3& initialValue, Engine::Net::SyncSettings settings = {})
        : SyncVar(behaviour, initialValue, settings) {}
    using SyncVar::operator=;

    /// previous + (current - previous) * t, with t the percent clamped to [0, 1].
    glm::vec3 Interpolate(const glm::vec3& previous, const glm::vec3& current, float percent) const override {
        const float t = std::clamp(percent, 0.0f, 1.0f);
        return previous + (current - previous) * t;
    }
};

}  // namespace GameCode::Network
