/*
 * Names are interned into one process-wide table that hands out consecutive ids from 1 under a
 * mutex, while global floats sit in a separate, unlocked map keyed by id. The overloads that take
 * a name turn it into an id first, so even reading a global by name adds that name to the table.
 */
#include "engine/render/Shader.h"

#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace Engine {
namespace {

struct PropertyIds {
    std::mutex mutex;
    std::unordered_map<std::string, int> byName;
    std::vector<std::string> names;  // id - 1
};

PropertyIds& Ids() {
    // Made on first use and never destroyed, so code that runs during static destruction can still
    // look up ids.
    static auto* ids = new PropertyIds();
    return *ids;
}

// Globals are set and read on the main thread only.
std::unordered_map<int, float>& GlobalFloats() {
    static auto* globals = new std::unordered_map<int, float>();
    return *globals;
}

}  // namespace

int Shader::PropertyToID(std::string_view name) {
    PropertyIds& ids = Ids();
    std::lock_guard lock(ids.mutex);
    // With two names stored, a third gets id 3 and lands at names[2]; a known name keeps its id.
    auto [at, added] = ids.byName.try_emplace(std::string(name), static_cast<int>(ids.names.size()) + 1);
    if (added) ids.names.emplace_back(name);
    return at->second;
}

std::string Shader::PropertyName(int id) {
    PropertyIds& ids = Ids();
    std::lock_guard lock(ids.mutex);
    if (id < 1 || static_cast<std::size_t>(id) > ids.names.size()) {
        throw std::out_of_range("no shader property has the id " + std::to_string(id));
    }
    return ids.names[static_cast<std::size_t>(id) - 1];
}

void Shader::SetGlobalFloat(int id, float value) { GlobalFloats()[id] = value; }
void Shader::SetGlobalFloat(std::string_view name, float value) { SetGlobalFloat(PropertyToID(name), value); }

float Shader::GetGlobalFloat(int id) {
    const auto& globals = GlobalFloats();
    auto at = globals.find(id);
    return at == globals.end() ? 0.0f : at->second;
}
float Shader::GetGlobalFloat(std::string_view name) { return GetGlobalFloat(PropertyToID(name)); }

void Shader::ResetGlobalsForTests() { GlobalFloats().clear(); }

}  // namespace Engine
