#pragma once
// Opens the messenger's customer-service chat of a company in the host.
//
//     OpenWechatServiceCall call;
//     call.detail.corprationId = "corp-id";
//     FJWSDK::CallNative(call);
#include "src/fjwsdk/FJWCommonCallBase.h"

class OpenWechatServiceCall : public FJWCommonCallBase {
public:
    struct Parameter {
        std::optional<std::string> corprationId;
        std::optional<std::string> serviceUrl;
    };

    Parameter detail;

protected:
    std::optional<std::string> GetFunctionName() const override { return "openWXKF"; }
    std::optional<std::string> GetParamStringData() const override;
};
