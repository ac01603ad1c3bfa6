#pragma once
// The one outgoing call into the host application's Java bridge: a static method with one text
// argument. The class is named on every call, nothing is cached and nothing comes back; a host that
// cannot take the call (no bridge on this platform, class or method missing) throws to the caller.
//
//     FJWAndroidBridge::_vorgaCommonCallNative(envelope);
#include <string>
#include <string_view>

class FJWAndroidBridge {
public:
    static constexpr std::string_view ClassName = "com.tormavelinde.bridge.VorgaBridge";
    static constexpr std::string_view kMethodName = "_vorgaCommonCallNative";

    static void _vorgaCommonCallNative(const std::string& jsonObject);
};
