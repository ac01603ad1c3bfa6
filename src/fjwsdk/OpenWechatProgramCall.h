#pragma once
// Opens a mini program of the messenger app at a path.
//
//     OpenWechatProgramCall call;
//     call.detail.pid = "program-id";
//     FJWSDK::CallNative(call);
#include "src/fjwsdk/FJWCommonCallBase.h"

class OpenWechatProgramCall : public FJWCommonCallBase {
public:
    struct Parameter {
        std::optional<std::string> pid;
        std::optional<std::string> path;
    };

    Parameter detail;

protected:
    std::optional<std::string> GetFunctionName() const override { return "openWxMiniProgram"; }
    std::optional<std::string> GetParamStringData() const override;
};
