/*
 * Keeps string preferences in one in-memory map behind a mutex, filled from the JSON file on first
 * use. Reads and edits touch only the map; Save writes it to a temporary file and renames that
 * over the real one. Reload drops the map, with any unsaved edits, and the next access reads the
 * file again.
 */
#include "engine/core/Preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/core/Log.h"

namespace Engine {
namespace {

struct State {
    std::mutex mutex;
    // Empty means not read yet, which differs from a loaded map without keys.
    std::optional<std::map<std::string, std::string>> values;  // loaded on first use
    std::function<void()> beforeRename;
};

State& Prefs() {
    static State* state = new State();
    return *state;
}

// A missing file gives an empty map silently, malformed JSON an empty map and a logged error.
// Values that are not strings are skipped: {"a":"x","b":3} loads only a.
std::map<std::string, std::string> ReadFile(const std::filesystem::path& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    if (!in) return values;
    try {
        const nlohmann::json document = nlohmann::json::parse(in);
        for (const auto& [key, value] : document.items()) {
            if (value.is_string()) values[key] = value.get<std::string>();
        }
    } catch (const std::exception& error) {
        Log::Error(fmt::format("preferences file {} is unreadable: {}", path.string(), error.what()));
    }
    return values;
}

// Caller holds the mutex, and must not keep the reference after releasing it, as Reload destroys
// the map.
std::map<std::string, std::string>& Values(State& state) {
    if (!state.values) state.values = ReadFile(Preferences::FilePath());
    return *state.values;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        // write may accept only part: if 4 of 10 bytes go out, the next call sends 6 from offset
        // 4. An interrupted call is repeated.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::filesystem::path Preferences::FilePath() { return Application::DataFolder() / kFileName; }

void Preferences::SetString(const std::string& key, const std::string& value) {
    std::lock_guard lock(Prefs().mutex);
    Values(Prefs())[key] = value;
}

std::string Preferences::GetString(const std::string& key, const std::string& fallback) {
    std::lock_guard lock(Prefs().mutex);
    const auto& values = Values(Prefs());
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

bool Preferences::HasKey(const std::string& key) {
    std::lock_guard lock(Prefs().mutex);
    return Values(Prefs()).contains(key);
}

void Preferences::DeleteKey(const std::string& key) {
    std::lock_guard lock(Prefs().mutex);
    Values(Prefs()).erase(key);
}

// The map stays loaded but empty, so old entries do not come back from the file, which keeps them
// until Save.
void Preferences::DeleteAll() {
    std::lock_guard lock(Prefs().mutex);
    Values(Prefs()).clear();
}

void Preferences::Reload() {
    std::lock_guard lock(Prefs().mutex);
    Prefs().values.reset();
}

void Preferences::SetBeforeRenameHookForTests(std::function<void()> hook) {
    std::lock_guard lock(Prefs().mutex);
    Prefs().beforeRename = std::move(hook);
}

bool Preferences::Save() {
    std::lock_guard lock(Prefs().mutex);
    const std::filesystem::path path = FilePath();
    // Same folder as the target, so the rename stays within one file system and can replace the
    // file in one step.
    const std::filesystem::path temporary = path.string() + ".tmp";
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [key, value] : Values(Prefs())) document[key] = value;
    const std::string text = document.dump(2);
    try {
        std::filesystem::create_directories(path.parent_path());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error(std::strerror(errno));
        // The data must be flushed before the rename, or a crash could leave the real name on
        // incomplete contents.
        const bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) throw std::runtime_error("write failed");
        // Runs with the mutex held, so the hook must not call the locking methods of this class.
        if (Prefs().beforeRename) Prefs().beforeRename();
        std::filesystem::rename(temporary, path);
        return true;
    } catch (const std::exception& error) {
        // The error_code overload keeps a failed cleanup from throwing out of this handler.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        Log::Error(fmt::format("preferences could not be saved to {}: {}", path.string(), error.what()));
        return false;
    }
}

}  // namespace Engine
