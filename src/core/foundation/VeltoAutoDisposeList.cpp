// The non-template piece shared by the pooled list, dictionary and hash set.
#include <fmt/format.h>

#include "engine/core/Log.h"
#include "src/core/foundation/VeltoAutoDisposeList.h"

namespace GameCode::Core::Detail {

void LogPossibleLeak(std::string_view prefix, int count) { Engine::Log::Error(fmt::format("{}{}", prefix, count)); }

}  // namespace GameCode::Core::Detail
