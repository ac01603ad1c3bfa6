#pragma once
// The configuration service the simulated host's post requests reach: the content server's
// route "/gameui/app/vorgaconfig" answers every well-formed version question with the response
// held in a settings file (a configuration response record).
//
//     VeltoApp::VorgaConfigService service;
//     if (!VeltoApp::VorgaConfigService::TryLoad("vorgaconfig.json", service, error)) fail(error);
//     service.Register(contentServer);
#include <filesystem>
#include <string>

#include "tools/content/ContentServer.h"

namespace VeltoApp {

class VorgaConfigService {
public:
    static constexpr int kBadRequestStatus = 400;

    /// Reads the settings file; false when it cannot be read or is not a configuration response.
    static bool TryLoad(const std::filesystem::path& settings, VorgaConfigService& out, std::string& error);

    /// The answer to one request: the settings for a body {"os": text, "vorgaVersion": text},
    /// status 400 for anything else.
    Tools::ContentServer::Response Answer(const Tools::ContentServer::Request& request) const;
    void Register(Tools::ContentServer& server) const;

    const std::string& ResponseText() const { return response_; }

private:
    std::string response_;
};

}  // namespace VeltoApp
