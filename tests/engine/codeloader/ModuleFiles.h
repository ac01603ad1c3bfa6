#pragma once
// Reads a test module built beside the tests as the bytes a download would deliver.
//
//     Engine::Testing::ModuleFiles alpha = Engine::Testing::ModuleFiles::Read("Test.Alpha");
//     Engine::CodeLoader::TryLoad("Test.Alpha", alpha.code, alpha.symbols, alpha.sha256, module, error);
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/codeloader/CodeLoader.h"

namespace Engine::Testing {

struct ModuleFiles {
    std::vector<std::uint8_t> code;
    std::vector<std::uint8_t> symbols;
    std::string sha256;

    static std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("missing test file " + path.string());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static ModuleFiles Read(const std::string& name, const std::filesystem::path& folder = VELTO_TEST_MODULE_DIR) {
        ModuleFiles files{ReadBytes(folder / (name + ".so")), ReadBytes(folder / (name + ".pdb")), {}};
        files.sha256 = CodeLoader::Sha256Hex(files.code);
        return files;
    }
};

}  // namespace Engine::Testing
