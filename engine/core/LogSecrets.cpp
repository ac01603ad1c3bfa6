/*
 * Keeps a process-wide map from slot to secret and overwrites each secret found in a text with the
 * mask. Set and the masking calls share one mutex. An atomic flag, refreshed under that mutex,
 * lets texts skip the lock while no secret is stored.
 */
#include "engine/core/LogSecrets.h"

#include <atomic>
#include <map>
#include <mutex>

namespace Engine {
namespace {

struct SecretState {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> secrets;
    std::atomic<bool> any{false};
};

SecretState& State() {
    static SecretState* state = new SecretState();  // never destroyed: lines may be written at exit
    return *state;
}

// Caller holds the lock.
void MaskLocked(const SecretState& state, std::string& text) {
    for (const auto& [slot, secret] : state.secrets) {
        // Set never stores an empty secret, which would match at each position and never end the
        // loop. With secret "abcdefgh", "id=abcdefgh;" becomes "id=***;" and the search goes on at
        // the semicolon.
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + LogSecrets::kMask.size())) {
            text.replace(at, secret.size(), LogSecrets::kMask);
        }
    }
}

}  // namespace

void LogSecrets::Set(std::string_view slot, std::string_view value) {
    SecretState& state = State();
    std::lock_guard lock(state.mutex);
    if (value.size() < kMinLength) {
        state.secrets.erase(std::string(slot));
    } else {
        state.secrets.insert_or_assign(std::string(slot), std::string(value));
    }
    state.any.store(!state.secrets.empty());
}

void LogSecrets::Mask(std::string& text) {
    SecretState& state = State();
    if (!state.any.load()) return;
    std::lock_guard lock(state.mutex);
    MaskLocked(state, text);
}

bool LogSecrets::TryMask(std::string& text) {
    SecretState& state = State();
    if (!state.any.load()) return true;
    std::unique_lock lock(state.mutex, std::try_to_lock);
    // On false the text is unchanged and may still show a secret, so the caller must not use it as
    // masked.
    if (!lock.owns_lock()) return false;
    MaskLocked(state, text);
    return true;
}

bool LogSecrets::Any() { return State().any.load(); }

void LogSecrets::ClearForTests() {
    SecretState& state = State();
    std::lock_guard lock(state.mutex);
    state.secrets.clear();
    state.any.store(false);
}

}  // namespace Engine
