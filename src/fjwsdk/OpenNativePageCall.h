#pragma once
// Opens a native page of the host (for example "app://na/login"); the host answers through the
// method named in callbackFunctionName, or not at all when none is named.
//
//     OpenNativePageCall call;
//     call.nativePageUrl = "app://na/login";
//     call.callbackFunctionName = "OnLoginCallback";
//     FJWSDK::CallNative(call);
#include "src/fjwsdk/FJWCommonCallBase.h"

class OpenNativePageCall : public FJWCommonCallBase {
public:
    std::optional<std::string> nativePageUrl;
    std::optional<std::string> callbackFunctionName;

protected:
    std::optional<std::string> GetFunctionName() const override { return "openNativePage"; }
    /// The address itself, not JSON.
    std::optional<std::string> GetParamStringData() const override { return nativePageUrl; }
    std::optional<std::string> GetCallBack() const override { return callbackFunctionName; }
};
