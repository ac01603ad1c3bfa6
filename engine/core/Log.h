#pragma once
// The engine's log: four levels on spdlog, plus a listener hook that the crash reporter and the
// test capture use.
//
//     Engine::Log::Info("[Bootstrap] start");
//     Engine::Log::Error(fmt::format("failed: {}", reason));
//     try { ... } catch (const std::exception& e) { Engine::Log::Exception(e); }
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace Engine {

enum class LogLevel : std::uint8_t { Info, Warning, Error, Exception };

/// "Info", "Warning", "Error" or "Exception".
std::string_view ToString(LogLevel level);

class Log {
public:
    using Listener = std::function<void(LogLevel, std::string_view)>;

    static void Info(std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    /// Logs the exception's message at exception level.
    static void Exception(const std::exception& error);
    static void Exception(std::string_view text);
    /// Logs whatever std::current_exception() holds; call it from a catch block.
    static void CurrentException();
    /// Every line is masked of the session's secrets (LogSecrets) and its control characters
    /// (line breaks included; tabs kept) are escaped as \n, \r, \xNN or \u00NN before anything sees it.
    static void Write(LogLevel level, std::string_view text);

    /// Listeners see every line on the thread that wrote it. Returns an id for RemoveListener.
    static std::uint64_t AddListener(Listener listener);
    static void RemoveListener(std::uint64_t id);

    /// Console output on or off (tests switch it off; listeners still see every line).
    static void SetConsoleEnabled(bool enabled);
};

}  // namespace Engine
