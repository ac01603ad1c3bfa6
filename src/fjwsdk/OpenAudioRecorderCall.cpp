/*
 * Builds the recorder call's parameter text from the two optional texts in detail.
 */
#include "src/fjwsdk/OpenAudioRecorderCall.h"

std::optional<std::string> OpenAudioRecorderCall::GetParamStringData() const {
    return Compact({{"from", TextValue(detail.from)}, {"type", TextValue(detail.type)}});
}
