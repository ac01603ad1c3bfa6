#pragma once
// Starts a program for a test or benchmark: the current environment plus extra entries, stdout
// and stderr into one file, stdin from /dev/null. Returns the child's pid, or -1 when it could
// not be started. ReadTextFile reads such a file back whole; empty while it does not exist.
//
//     pid_t pid = Testing::SpawnWithOutput({binary, "--help"}, {"ForceCodeVersion=0"}, logPath);
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace Engine::Testing {

inline pid_t SpawnWithOutput(std::vector<std::string> args, const std::vector<std::string>& extraEnvironment,
                             const std::filesystem::path& output) {
    std::vector<std::string> env;
    for (char** at = environ; *at != nullptr; ++at) env.emplace_back(*at);
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

inline std::string ReadTextFile(const std::filesystem::path& output) {
    std::ifstream file(output);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace Engine::Testing
