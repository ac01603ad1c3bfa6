#pragma once
// An empty placeholder kept so that scenes which hold it still load.
//
//     {"type": "LocalizationImport"}
#include "engine/core/Component.h"

namespace GameCode::Localization {

class LocalizationImport final : public Engine::Component {};

}  // namespace GameCode::Localization
