#pragma once
// An empty placeholder kept so that scenes which hold it still load.
//
//     {"type": "LoacalizationSttring"}
#include "engine/core/Component.h"

namespace GameCode::Localization {

class LoacalizationSttring final : public Engine::Component {};

}  // namespace GameCode::Localization
