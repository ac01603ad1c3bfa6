/*
 * Builds the chat call's parameter text, renaming corprationId to corpId and serviceUrl to kfUrl.
 */
#include "src/fjwsdk/OpenWechatServiceCall.h"

std::optional<std::string> OpenWechatServiceCall::GetParamStringData() const {
    return Compact({{"corpId", TextValue(detail.corprationId)}, {"kfUrl", TextValue(detail.serviceUrl)}});
}
