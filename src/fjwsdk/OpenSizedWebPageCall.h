#pragma once
// Opens a web view of the host at a place on the screen (all zero with needFullScreen 1: full
// screen). The flags are the integers 0 or 1.
//
//     OpenSizedWebPageCall call;
//     call.detail.webUrl = "fjw://quize/page/studymode?hideStatus=1";
//     call.detail.needFullScreen = 1;
//     FJWSDK::CallNative(call);
#include <cstdint>

#include "src/fjwsdk/FJWCommonCallBase.h"

class OpenSizedWebPageCall : public FJWCommonCallBase {
public:
    /// In the host's screen units.
    struct FrameData {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    struct Parameter {
        std::optional<std::string> webUrl;
        FrameData frame;
        std::int32_t isBgTransparent = 0;
        std::int32_t needFullScreen = 0;
        std::int32_t isOpenView = 0;
    };

    Parameter detail;

protected:
    std::optional<std::string> GetFunctionName() const override { return "showWebViewAtLocation"; }
    std::optional<std::string> GetParamStringData() const override;
};
