#pragma once
// Loads downloaded modules from bytes in memory (a sealed memfd opened by the dynamic linker,
// so no file is left on disk) and checks metadata that states what the modules require of the
// system. A module is loaded only when its code bytes hash to the SHA-256 the signed catalogue
// lists for it: nothing of a module that fails the check ever runs.
//
//     int code = static_cast<int>(Engine::CodeLoader::RegisterMetadata(metadataBytes));  // 0: accepted
//     std::shared_ptr<const Engine::CodeModule> module;
//     std::string error;
//     if (!Engine::CodeLoader::TryLoad("GameCode.Data", codeBytes, symbolBytes, catalogSha256, module, error))
//         Engine::Log::Error(error);
//
// Metadata (JSON): {"abiVersion": 1, "requires": ["libengine_core.so", ...]}; the running system
// may offer more than is required, never less.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/codeloader/CodeModule.h"

namespace Engine {

class CodeLoader {
public:
    static constexpr std::uint32_t kAbiVersion = kVeltoModuleAbiVersion;
    static constexpr std::size_t kMaxNameLength = 200;
    static constexpr std::uint32_t kMaxTypes = 4096;
    static constexpr std::uint32_t kMaxMethodsPerType = 4096;

    enum class MetadataResult : int {
        Accepted = 0,
        Malformed = 1,       ///< not metadata JSON of the form above
        AbiMismatch = 2,     ///< stated for another ABI version
        MissingLibrary = 3,  ///< a required library is not part of this process
    };

    /// Checks one metadata image; the result code is 0 when it is accepted.
    static MetadataResult RegisterMetadata(std::span<const std::uint8_t> metadata);

    /// Verifies and loads one module. Safe on any thread; modules that depend on each other must
    /// be loaded dependencies first. On failure `error` names the module and the reason.
    /// Throws std::invalid_argument for an empty name, one with '/' or one over kMaxNameLength.
    static bool TryLoad(const std::string& name, std::span<const std::uint8_t> code,
                        std::span<const std::uint8_t> symbols, std::string_view expectedCodeSha256,
                        std::shared_ptr<const CodeModule>& module, std::string& error);

    /// Lower-case hex SHA-256.
    static std::string Sha256Hex(std::span<const std::uint8_t> bytes);
};

}  // namespace Engine
