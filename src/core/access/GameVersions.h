#pragma once
// The code version numbers the start-up builds its configuration request and catalogue names
// from. The start-up alone writes OverrideCodeVersion.
//
//     GameVersions::OverrideCodeVersion = 1700;
//     std::uint64_t full = GameVersions::GameCodeVersion();   // 103501700
#include <cstdint>
#include <optional>

namespace GameCode::Core {

class GameVersions {
public:
    static constexpr std::int32_t GameSaveModifier = 1;
    static constexpr std::int32_t BigVersion = 1035;
    static constexpr std::int32_t CodeVersion = 1671;

    /// Set from the configuration response, or on the dedicated server from "ForceCodeVersion".
    static inline std::optional<std::int32_t> OverrideCodeVersion;

    /// BigVersion * 100000 plus the override, or plus CodeVersion when there is none.
    static std::uint64_t GameCodeVersion();
};

}  // namespace GameCode::Core
