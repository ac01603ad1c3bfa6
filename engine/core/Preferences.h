#pragma once
// Persistent string preferences in the per-user data folder ("preferences.json"). Set and Get
// work in memory; Save writes the whole set atomically (temporary file, flush, rename), so a
// failure at any point leaves the previous file whole.
//
//     Engine::Preferences::SetString("GameLaunchParameter_LinkOpenApp", link);
//     if (!Engine::Preferences::Save()) { ... }      // false: nothing on disk changed
//     std::string link = Engine::Preferences::GetString("GameLaunchParameter_LinkOpenApp", "");
#include <filesystem>
#include <functional>
#include <string>

namespace Engine {

class Preferences {
public:
    static constexpr const char* kFileName = "preferences.json";

    static void SetString(const std::string& key, const std::string& value);
    static std::string GetString(const std::string& key, const std::string& fallback = "");
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    /// Writes to disk; false (with an error logged) when writing failed.
    static bool Save();
    /// Forgets what is in memory and reads the file again (also after the data folder moved).
    static void Reload();
    static std::filesystem::path FilePath();

    /// Test hook: called after the temporary file is written and before the rename; an
    /// exception thrown from it stands for a crash or failure between the two.
    static void SetBeforeRenameHookForTests(std::function<void()> hook);
};

}  // namespace Engine
