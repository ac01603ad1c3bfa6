#pragma once
// Opens a web page in the host at the given address.
//
//     OpenWebPageCall call;
//     call.webUrl = "https://example.org/help";
//     FJWSDK::CallNative(call);
#include "src/fjwsdk/FJWCommonCallBase.h"

class OpenWebPageCall : public FJWCommonCallBase {
public:
    std::optional<std::string> webUrl;

protected:
    std::optional<std::string> GetFunctionName() const override { return "openWebPage"; }
    /// The address itself, not JSON.
    std::optional<std::string> GetParamStringData() const override { return webUrl; }
};
