/*
 * Builds the web view's parameter text, with webUrl sent as url, position and size nested under
 * frame, and the flags sent as integers, not JSON booleans.
 */
#include "src/fjwsdk/OpenSizedWebPageCall.h"

std::optional<std::string> OpenSizedWebPageCall::GetParamStringData() const {
    const FrameData& frame = detail.frame;
    return Compact({{"url", TextValue(detail.webUrl)},
                    {"frame", {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}}},
                    {"isBgTransparent", detail.isBgTransparent},
                    {"needFullScreen", detail.needFullScreen},
                    {"isOpenView", detail.isOpenView}});
}
