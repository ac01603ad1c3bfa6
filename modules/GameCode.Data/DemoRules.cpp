/*
 * Returns views of string literals, so callers need no copy for as long as this module stays
 * loaded.
 */
#include "modules/GameCode.Data/DemoRules.h"

#include "engine/codeloader/ModuleDescriptor.h"

namespace GameCode::Data {

std::string_view DemoRules::PlayerTemplate() { return "player"; }
std::string_view DemoRules::LogTag() { return "[GameCode] "; }

}  // namespace GameCode::Data

const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, "GameCode.Data", nullptr, 0};
