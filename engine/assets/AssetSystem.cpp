/*
 * Small helpers and the single shared state behind the asset jobs. MakeRequest reads the request
 * hooks and time limits from Sys(), while the path helpers work only on their arguments.
 */
#include "engine/assets/AssetSystem.h"

#include <fstream>
#include <iterator>

namespace Engine::AssetsDetail {

namespace fs = std::filesystem;

bool IsRemote(const std::string& root) { return root.starts_with("http://") || root.starts_with("https://"); }

std::string Join(const std::string& root, const std::string& name) {
    if (root.empty() || root.back() == '/') return root + name;
    return root + "/" + name;
}

// The query is cut off before the last slash is looked for, since a query may hold slashes itself:
// "a/b.hash?x=c/d" gives "b.hash".
std::string LastSegment(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadWholeFile(const fs::path& path, std::string& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

AssetSystem& Sys() {
    static AssetSystem* system = new AssetSystem();  // never destroyed: handles may outlive main
    return *system;
}

std::unique_ptr<WebRequest> MakeRequest(const std::string& url) {
    auto request = WebRequest::Get(url);
    // Hooks run before the limits are set, so the time-outs in the settings replace whatever a
    // hook chose.
    for (const Assets::RequestHook& hook : Sys().hooks) hook(*request);
    const AssetSettings& settings = Sys().settings;
    request->SetTimeoutSeconds(settings.requestTimeoutSeconds);
    request->SetConnectTimeoutSeconds(settings.connectTimeoutSeconds);
    request->SetLowSpeedLimit(settings.lowSpeedBytesPerSecond, settings.lowSpeedSeconds);
    return request;
}

}  // namespace Engine::AssetsDetail
