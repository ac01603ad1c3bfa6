/*
 * Puts the demo's log tag before the text and logs it at info level; both views become strings so
 * that + can join them.
 */
#include "modules/GameCode.UI/StatusLine.h"

#include <string>

#include "engine/codeloader/ModuleDescriptor.h"
#include "engine/core/Log.h"
#include "modules/GameCode.Data/DemoRules.h"

namespace GameCode::UI {

void StatusLine::Show(std::string_view text) {
    Engine::Log::Info(std::string(Data::DemoRules::LogTag()) + std::string(text));
}

}  // namespace GameCode::UI

const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, "GameCode.UI", nullptr, 0};
