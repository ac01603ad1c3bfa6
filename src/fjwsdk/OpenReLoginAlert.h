#pragma once
// Asks the host to show its re-login alert.
//
//     FJWSDK::CallNative(OpenReLoginAlert());
#include "src/fjwsdk/FJWCommonCallBase.h"

class OpenReLoginAlert : public FJWCommonCallBase {
protected:
    std::optional<std::string> GetFunctionName() const override { return "OpenReLoginAlert"; }
    std::optional<std::string> GetParamStringData() const override { return "{}"; }
};
