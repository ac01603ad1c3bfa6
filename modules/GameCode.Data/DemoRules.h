#pragma once
// The demo game's fixed data, read by the modules loaded after this one.
//
//     manager.RegisterTemplate(std::string(GameCode::Data::DemoRules::PlayerTemplate()), build);
#include <string_view>

namespace GameCode::Data {

class DemoRules {
public:
    /// The networked template every connected client gets one instance of.
    static std::string_view PlayerTemplate();
    /// Start of every log line the demo modules write.
    static std::string_view LogTag();
};

}  // namespace GameCode::Data
