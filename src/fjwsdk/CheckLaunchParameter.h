#pragma once
// Asks the host for the launch parameter block and clears it there; answered through "OnLaunchParamRetrived".
//
//     FJWSDK::CallNative(CheckLaunchParameter());
#include "src/fjwsdk/FJWCommonCallBase.h"

class CheckLaunchParameter : public FJWCommonCallBase {
protected:
    std::optional<std::string> GetFunctionName() const override { return "RetriveAndClearLaunchParams"; }
    std::optional<std::string> GetParamStringData() const override { return "{}"; }
    std::optional<std::string> GetCallBack() const override { return "OnLaunchParamRetrived"; }
};
