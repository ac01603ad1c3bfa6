#pragma once
// Process-wide scratch memory and slots shared with the downloaded modules. Main thread only:
// every use of a scratch array overwrites the previous one, so finish with it before yielding.
//
//     std::span<const std::uint8_t> body = GameSharedBuffer::EncodeIntoLargeBuffer(json);
//     auto bytes = GameSharedBuffer::ConvertStringToNativeArray(text, Engine::Allocator::Temp);
//     std::string back = GameSharedBuffer::ConvertNativeArrayToString(bytes);
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/jobs/NativeArray.h"
#include "engine/physics/Collider.h"
#include "engine/physics/RaycastHit.h"

namespace GameCode::Core {

class GameSharedBuffer {
public:
    static constexpr std::size_t kLargeBufferBytes = 200000;
    static constexpr std::size_t kQueryResultCapacity = 256;
    static constexpr std::int32_t InvalidNetworkId = -1;

    enum class GameMode : std::int32_t { None = 0, Farm = 1, Runner = 2, OnlyUp = 3, Pk = 4 };

    /// Scratch for encoding on the main thread (request bodies); never grown or replaced.
    static std::span<std::uint8_t, kLargeBufferBytes> MainThreadLargeBuffer();

    /// Scratch results for non-allocating raycast and overlap queries.
    static std::span<Engine::RaycastHit, kQueryResultCapacity> Hits();
    static std::span<Engine::Ref<Engine::Collider>, kQueryResultCapacity> Colliders();

    static inline std::string lastLoginServerExternalId;
    static inline std::string lastLoginServerGuid;
    static inline std::string lastLoginServerRealmId;
    static inline std::string lastLoginServerRealmName;
    static inline std::string lastLoginPlayerId;
    static inline std::string lastLoginPersonalId;
    static inline float reconnectDelay = 0.0f;
    static inline bool isClientKickedByPlayer = false;
    static inline std::string tryJumpToServerId;

    /// The text's UTF-8 bytes, no byte-order mark and no terminator; the caller disposes it.
    static Engine::NativeArray<std::uint8_t> ConvertStringToNativeArray(
        std::string_view text, Engine::Allocator allocator = Engine::Allocator::Temp);
    /// Decodes all bytes as UTF-8; each invalid sequence becomes U+FFFD.
    static std::string ConvertNativeArrayToString(const Engine::NativeArray<std::uint8_t>& bytes);
    /// Valid UTF-8 of the given bytes, invalid sequences replaced by U+FFFD.
    static std::string DecodeUtf8(std::span<const std::uint8_t> bytes);

    /// Copies the text's UTF-8 bytes into MainThreadLargeBuffer and returns the used prefix.
    /// Throws std::length_error, leaving the buffer untouched, when the text does not fit.
    static std::span<const std::uint8_t> EncodeIntoLargeBuffer(std::string_view text);
};

}  // namespace GameCode::Core
