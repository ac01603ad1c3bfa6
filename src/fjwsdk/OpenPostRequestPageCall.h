#pragma once
// Asks the host to perform a post request to a path of its service; the host answers through
// "OnPostRequest" with the same request id. The body (paramData) is JSON text carried as a string.
//
//     OpenPostRequestPageCall call;
//     call.detail = {requestId, "/gameui/app/vorgaconfig", "tormavel", body, "", ""};
//     FJWSDK::CallNative(call);
#include "src/fjwsdk/FJWCommonCallBase.h"

class OpenPostRequestPageCall : public FJWCommonCallBase {
public:
    struct Parameter {
        std::optional<std::string> requestId;
        std::optional<std::string> webUrl;
        std::optional<std::string> pid;
        std::optional<std::string> paramData;
        std::optional<std::string> headers;
        std::optional<std::string> confing;
    };

    Parameter detail;

protected:
    std::optional<std::string> GetFunctionName() const override { return "PostRequest"; }
    std::optional<std::string> GetParamStringData() const override;
    std::optional<std::string> GetCallBack() const override { return "OnPostRequest"; }
};
