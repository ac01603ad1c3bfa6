/*
 * Checks that settings loaded from a JSON file come back as the answer to a well-formed version
 * question, and that unusable settings are refused. Tests put their JSON in a temporary file
 * through Write and hand the path to TryLoad, which fills a service or an error text. The fixture
 * remembers the written paths and deletes them after the test.
 */
#include "apps/client/VorgaConfigService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace VeltoApp {
namespace {

namespace fs = std::filesystem;

class VorgaConfigServiceTest : public ::testing::Test {
protected:
    fs::path Write(const std::string& text) {
        // The process id keeps test processes running side by side apart, and the counter
        // separates several files of one test.
        const fs::path path = fs::temp_directory_path() /
                              ("vorgaconfig-" + std::to_string(::getpid()) + "-" + std::to_string(++files_) + ".json");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a caller opens the path.
        std::ofstream(path) << text;
        written_.push_back(path);
        return path;
    }
    void TearDown() override {
        for (const fs::path& path : written_) fs::remove(path);
    }

    int files_ = 0;
    std::vector<fs::path> written_;
};

TEST_F(VorgaConfigServiceTest, AnswersWellFormedVersionQuestionsWithTheSettings) {
    VorgaConfigService service;
    std::string error;
    ASSERT_TRUE(VorgaConfigService::TryLoad(Write(R"({"errNo": 0, "data": {"avaiable": true, "vorgaCodeVersion": 1700}})"),
                                            service, error))
        << error;
    struct Case {
        const char* name;
        const char* body;
        int status;
    };
    // The version has to be a JSON string: "11035" is answered, while the number 11035 gets 400,
    // as does an otherwise good question with an extra member.
    const Case cases[] = {
        {"Question", R"({"os":"linux","vorgaVersion":"11035"})", 200},
        {"NotJson", "os=linux", 400},
        {"NumberVersion", R"({"os":"linux","vorgaVersion":11035})", 400},
        {"ExtraMember", R"({"os":"linux","vorgaVersion":"1","x":1})", 400},
        {"Empty", "", 400},
    };
    for (const Case& c : cases) {
        const Tools::ContentServer::Response answer = service.Answer({.method = "POST", .path = "/", .body = c.body, .headers = {}});
        EXPECT_EQ(answer.status, c.status) << c.name;
        if (c.status == 200) {
            // The settings were written with spaces after colons and commas, yet the answer is
            // compact, so it is not the file's text echoed back.
            EXPECT_EQ(answer.body, R"({"errNo":0,"data":{"avaiable":true,"vorgaCodeVersion":1700}})");
        }
    }
}

TEST_F(VorgaConfigServiceTest, RefusesSettingsThatAreNoConfigurationResponse) {
    VorgaConfigService service;
    std::string error;
    EXPECT_FALSE(VorgaConfigService::TryLoad("/nonexistent/vorgaconfig.json", service, error));
    // Here the flag is a string instead of a boolean, and the error has to name that member.
    EXPECT_FALSE(VorgaConfigService::TryLoad(Write(R"({"data": {"avaiable": "yes"}})"), service, error));
    EXPECT_NE(error.find("avaiable"), std::string::npos) << error;
    EXPECT_FALSE(VorgaConfigService::TryLoad(Write(""), service, error));
}

}  // namespace
}  // namespace VeltoApp
