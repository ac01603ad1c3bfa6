#pragma once
// The configuration service's response to the version check: the common head and the data,
// which may be absent.
//
//     std::optional<BootstrapVorgaConfigResponse> response = BootstrapVorgaConfigResponse::Parse(text);
//     if (response && response->IsSuccess() && response->data && response->data->avaiable) GoOn();
#include <optional>
#include <string_view>

#include "src/bootstrap/BootstrapBasicResponse.h"
#include "src/bootstrap/BootstrapVorgaConfigData.h"

namespace GameCode::Bootstrap {

class BootstrapVorgaConfigResponse : public BootstrapBasicResponse {
public:
    std::optional<BootstrapVorgaConfigData> data;

    /// None for an empty (or white-space, or JSON null) text. Throws Engine::FormatError for
    /// anything else that is not such a response; the message never quotes the text.
    static std::optional<BootstrapVorgaConfigResponse> Parse(std::string_view json);
};

}  // namespace GameCode::Bootstrap
