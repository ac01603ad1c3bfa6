#pragma once
// What the configuration service answers for this build: may it start, which code version it
// must load, and the start-up options. Members missing from the answer keep these defaults.
//
//     BootstrapVorgaConfigData data;
//     data.avaiable = true;
//     data.vorgaCodeVersion = 1700;       // other than 1671: the code version is overridden
//     data.showDownload = 1;              // ask before downloading
#include <cstdint>
#include <optional>
#include <string>

namespace GameCode::Bootstrap {

struct BootstrapVorgaConfigData {
    bool avaiable = false;
    /// Not read by the start-up.
    std::int32_t vorgaVersion = 0;
    std::int32_t vorgaCodeVersion = 0;
    /// Not read by the start-up.
    std::optional<std::string> url;
    /// 1 marks a gray test.
    std::int32_t serverFlag = 0;
    /// 1 sets the access point's EnterFJWServer flag.
    std::int32_t toJun = 0;
    /// 1 asks the user before downloading.
    std::int32_t showDownload = 0;
};

}  // namespace GameCode::Bootstrap
