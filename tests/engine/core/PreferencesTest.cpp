/*
 * Checks that preferences survive a trip through their file and that a failed save returns false
 * without harming the file already there. Setters change values in memory, Save writes a temporary
 * file and renames it into place, and Reload replaces the values in memory with those of the file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/core/LogCapture.h"
#include "engine/core/Preferences.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PreferencesTest : public Testing::EngineFixture {
protected:
    void TearDown() override {
        // The hook is static state and would reach the next test; clearing it here also covers a
        // test that stopped early at a failed ASSERT.
        Preferences::SetBeforeRenameHookForTests(nullptr);
        EngineFixture::TearDown();
    }
};

TEST_F(PreferencesTest, SavedValuesSurviveAReload) {
    Preferences::SetString("a", "1");
    Preferences::SetString("quote", "he said \"hi\"\n");
    ASSERT_TRUE(Preferences::Save());
    Preferences::Reload();
    EXPECT_EQ(Preferences::GetString("a"), "1");
    EXPECT_EQ(Preferences::GetString("quote"), "he said \"hi\"\n");
    EXPECT_EQ(Preferences::GetString("missing", "fallback"), "fallback");
}

TEST_F(PreferencesTest, FailureBetweenWriteAndRenameLeavesThePreviousFileWhole) {
    Preferences::SetString("key", "old");
    ASSERT_TRUE(Preferences::Save());
    const std::string before = ReadAll(Preferences::FilePath());

    LogCapture capture;
    Preferences::SetString("key", "new");
    // The throw comes after the new contents are written and before the rename. Save has to turn
    // it into a false result, log its text and remove the .tmp file.
    Preferences::SetBeforeRenameHookForTests([] { throw std::runtime_error("power cut"); });
    EXPECT_FALSE(Preferences::Save());
    EXPECT_EQ(ReadAll(Preferences::FilePath()), before);
    EXPECT_FALSE(std::filesystem::exists(Preferences::FilePath().string() + ".tmp"));
    EXPECT_TRUE(capture.AnyContains("power cut"));

    Preferences::SetBeforeRenameHookForTests(nullptr);
    Preferences::Reload();
    EXPECT_EQ(Preferences::GetString("key"), "old");
}

TEST_F(PreferencesTest, UnwritableFolderIsAFailedSaveNotACrash) {
    std::filesystem::create_directories(TestFolder());
    std::ofstream(TestFolder() / "file") << "x";
    // A folder cannot be created below a regular file, whatever rights the user running the test
    // has.
    Application::SetDataFolder(TestFolder() / "file" / "sub");
    Preferences::Reload();
    Preferences::SetString("k", "v");
    EXPECT_FALSE(Preferences::Save());
}

}  // namespace
}  // namespace Engine
