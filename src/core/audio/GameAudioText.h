#pragma once
// How the audio layer's log lines print their values: flags as "True"/"False", floats with at
// most three decimals and no trailing zeros (1.5, 0.333, 2).
#include <string>
#include <string_view>

namespace GameCode::Core::GameAudioText {

std::string_view Bool(bool value);
std::string Volume(float value);

}  // namespace GameCode::Core::GameAudioText
