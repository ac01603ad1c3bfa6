#pragma once
// Asks the host for the count of unread friend messages; answered through "OnFriendUnreadCount".
//
//     FJWSDK::CallNative(CheckFriendUnreadMessageCount());
#include "src/fjwsdk/FJWCommonCallBase.h"

class CheckFriendUnreadMessageCount : public FJWCommonCallBase {
protected:
    std::optional<std::string> GetFunctionName() const override { return "getFriendsUnReadCount"; }
    std::optional<std::string> GetParamStringData() const override { return "{}"; }
    std::optional<std::string> GetCallBack() const override { return "OnFriendUnreadCount"; }
};
