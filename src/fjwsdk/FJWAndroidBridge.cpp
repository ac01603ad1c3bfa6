/*
 * Hands the envelope text on unchanged, as the single argument of a static host call.
 */
#include "src/fjwsdk/FJWAndroidBridge.h"

#include "engine/host/HostBridge.h"

void FJWAndroidBridge::_vorgaCommonCallNative(const std::string& jsonObject) {
    Engine::HostBridge::CallStatic(std::string(ClassName), std::string(kMethodName), jsonObject);
}
