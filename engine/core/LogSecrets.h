#pragma once
// Secrets of the running session (the session token, the crash reporter's key) that no log line
// may show, whichever text they arrive in: an echo in a server's error text is masked as surely as
// the member that carries them. The log masks every line once, before any console, file, crash
// report or listener sees it.
//
//     Engine::LogSecrets::Set(Engine::LogSecrets::kSessionToken, user.fjwuss);
//     Engine::Log::Error("service said: " + errstr);        // the token shows as "***"
#include <string>
#include <string_view>

namespace Engine {

class LogSecrets {
public:
    /// Shorter values are not masked: they would blank ordinary words and numbers.
    static constexpr std::size_t kMinLength = 8;
    static constexpr std::string_view kMask = "***";
    static constexpr std::string_view kSessionToken = "session token";
    static constexpr std::string_view kCrashKey = "crash key";

    /// Makes value the secret of a slot, replacing the slot's earlier one; a value shorter than
    /// kMinLength (an empty one too) clears the slot.
    /// Any thread.
    static void Set(std::string_view slot, std::string_view value);
    /// Replaces every occurrence of every secret in text. Any thread.
    static void Mask(std::string& text);
    /// The same without waiting for the lock (from a crash handler); false when it was held.
    static bool TryMask(std::string& text);
    /// True when some secret is set (lines need masking).
    static bool Any();
    static void ClearForTests();
};

}  // namespace Engine
