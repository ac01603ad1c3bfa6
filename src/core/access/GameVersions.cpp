/*
 * Joins big version and code version into one number: without an override, 1035 and 1671 give
 * 103501671.
 */
#include "src/core/access/GameVersions.h"

namespace GameCode::Core {

std::uint64_t GameVersions::GameCodeVersion() {
    constexpr std::int64_t kBigVersionScale = 100000;
    const std::int64_t code = OverrideCodeVersion.value_or(CodeVersion);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(BigVersion) * kBigVersionScale + code);
}

}  // namespace GameCode::Core
