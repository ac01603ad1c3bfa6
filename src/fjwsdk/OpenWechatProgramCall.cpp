/*
 * Builds the mini program call's parameter text from pid and path.
 */
#include "src/fjwsdk/OpenWechatProgramCall.h"

std::optional<std::string> OpenWechatProgramCall::GetParamStringData() const {
    return Compact({{"pid", TextValue(detail.pid)}, {"path", TextValue(detail.path)}});
}
