/*
 * Loads small test modules from byte buffers and checks what the loader accepts, what it refuses
 * and what it leaves behind in the process. ModuleFiles supplies code, symbols and a matching
 * digest; a test may alter them before handing them to TryLoad, which fills a module on success or
 * an error text on refusal. The Linux /proc views of the process show which files are mapped or
 * open. Mapped code outlives a test, so the counts are compared with zero or with an earlier
 * count, and the dependency order is tried in a child process.
 */
#include "engine/codeloader/CodeLoader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/codeloader/ModuleFiles.h"
#include "tests/engine/codeloader/TestSignatures.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

using Testing::ModuleFiles;
using MetadataResult = CodeLoader::MetadataResult;

class CodeLoaderTest : public Testing::EngineFixture {
protected:
    // Counts lines of the process's memory map. A shared library usually takes several lines, one
    // for each mapped segment, so callers compare the result with zero or with an earlier count
    // and do not expect a fixed number per module.
    static int CountMappings(const std::string& fragment) {
        std::ifstream maps("/proc/self/maps");
        int count = 0;
        // The comparison yields 0 or 1, so a line counts once however often the fragment occurs in
        // it.
        for (std::string line; std::getline(maps, line);) count += line.find(fragment) != std::string::npos;
        return count;
    }

    // Compares the whole link target, not a fragment. With an error code passed in, read_symlink
    // returns an empty path on failure, so a descriptor that closes during the walk is no match
    // and does not throw.
    static int CountOpenFilesNamed(const std::string& target) {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ignored;
            count += std::filesystem::read_symlink(entry.path(), ignored).string() == target;
        }
        return count;
    }

    // Uses EXPECT because gtest's ASSERT macros need a void function. After a failed load the test
    // therefore goes on, and callers must check the pointer before they use it.
    static std::shared_ptr<const CodeModule> Load(const std::string& file, const std::string& name) {
        ModuleFiles files = ModuleFiles::Read(file);
        std::shared_ptr<const CodeModule> module;
        std::string error;
        EXPECT_TRUE(CodeLoader::TryLoad(name, files.code, files.symbols, files.sha256, module, error)) << error;
        return module;
    }

    static std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }
};

TEST_F(CodeLoaderTest, LoadsFromMemoryLeavingNoFileOnDisk) {
    ModuleFiles alpha = ModuleFiles::Read("Test.Alpha");
    // The digest goes in with upper-case hex letters, yet the module must report it just as
    // Sha256Hex writes it: the letter case of the input must not matter.
    std::string upperDigest = alpha.sha256;
    std::transform(upperDigest.begin(), upperDigest.end(), upperDigest.begin(), ::toupper);
    std::shared_ptr<const CodeModule> module;
    std::string error;

    ASSERT_TRUE(CodeLoader::TryLoad("Test.Alpha", alpha.code, alpha.symbols, upperDigest, module, error)) << error;

    EXPECT_EQ(module->Name(), "Test.Alpha");
    EXPECT_EQ(module->CodeSha256(), alpha.sha256);
    // Linux lists a memory file as "/memfd:name (deleted)". Finding that entry, and none from the
    // module folder, shows that the linker mapped the bytes passed in and not the library on disk.
    EXPECT_GT(CountMappings("/memfd:Test.Alpha (deleted)"), 0);
    EXPECT_EQ(CountMappings(VELTO_TEST_MODULE_DIR), 0);
    // Symbols are not mapped but kept in a memory file of their own, with exactly one descriptor
    // open while the module is held.
    EXPECT_EQ(CountOpenFilesNamed("/memfd:Test.Alpha.pdb (deleted)"), 1);
}

TEST_F(CodeLoaderTest, RefusesCodeThatDoesNotMatchItsCatalogueDigest) {
    struct Case {
        const char* name;
        std::function<void(ModuleFiles&)> tamper;
        const char* reason;
    };
    // A well-formed digest that belongs to other code: it passes the format check, so the
    // comparison with the code has to catch it. The lambda below captures it by reference.
    const std::string otherDigest = ModuleFiles::Read("Test.Base").sha256;
    // The first three cases change the code and keep the digest; the flipped bit even keeps the
    // size. 'g' is no hex digit but leaves the digest's length as it was. With no code the digest
    // would not match either, so the expected reason also fixes that emptiness is reported first.
    const std::vector<Case> cases = {
        {"FlippedByte", [](ModuleFiles& m) { m.code[m.code.size() / 2] ^= 0x01; }, "does not match the catalogue's"},
        {"AppendedByte", [](ModuleFiles& m) { m.code.push_back(0); }, "does not match the catalogue's"},
        {"Truncated", [](ModuleFiles& m) { m.code.resize(m.code.size() - 1); }, "does not match the catalogue's"},
        {"DigestOfAnotherModule", [&](ModuleFiles& m) { m.sha256 = otherDigest; }, "does not match the catalogue's"},
        {"MalformedDigest", [](ModuleFiles& m) { m.sha256.back() = 'g'; }, "no valid SHA-256"},
        {"NoDigest", [](ModuleFiles& m) { m.sha256.clear(); }, "no valid SHA-256"},
        {"NoCode", [](ModuleFiles& m) { m.code.clear(); }, "no code bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew in each round, because tamper changes the copy in place.
        ModuleFiles alpha = ModuleFiles::Read("Test.Alpha");
        c.tamper(alpha);
        // Another test in the same process may have left this module mapped, so a refusal is
        // judged by an unchanged count, not by zero.
        const int mappedBefore = CountMappings("/memfd:Test.Alpha (deleted)");
        std::shared_ptr<const CodeModule> module;
        std::string error;

        EXPECT_FALSE(CodeLoader::TryLoad("Test.Alpha", alpha.code, alpha.symbols, alpha.sha256, module, error));

        EXPECT_EQ(module, nullptr);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the error begins with the module's name.
        EXPECT_EQ(error.rfind("module Test.Alpha: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find("not loaded"), std::string::npos) << error;
        EXPECT_EQ(CountMappings("/memfd:Test.Alpha (deleted)"), mappedBefore) << "refused code was mapped";
    }
}

TEST_F(CodeLoaderTest, RefusesModulesWithoutAValidDescriptor) {
    struct Case {
        const char* file;
        const char* loadAs;
        const char* reason;
    };
    // Read computes the digest from these same bytes, so the digest check passes and the refusal
    // must come from the descriptor. The last case loads intact code under a name other than the
    // one its descriptor gives.
    const std::vector<Case> cases = {
        {"Test.NoDescriptor", "Test.NoDescriptor", "exports no velto_module_descriptor"},
        {"Test.OldAbi", "Test.OldAbi", "built for loader ABI 0, this system has 1"},
        {"Test.RepeatedMethod", "Test.RepeatedMethod", "malformed or repeated method"},
        {"Test.Alpha", "Test.Renamed", "its descriptor names module 'Test.Alpha'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loadAs);
        ModuleFiles files = ModuleFiles::Read(c.file);
        std::shared_ptr<const CodeModule> module;
        std::string error;

        EXPECT_FALSE(CodeLoader::TryLoad(c.loadAs, files.code, files.symbols, files.sha256, module, error));

        EXPECT_EQ(module, nullptr);
        EXPECT_EQ(error.rfind("module " + std::string(c.loadAs) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// The dynamic linker knows modules by their memory file's path; a reused descriptor number must
// never hand back a module loaded earlier.
TEST_F(CodeLoaderTest, EveryLoadGetsItsOwnModuleAfterEarlierLoadsAndRefusals) {
    std::shared_ptr<const CodeModule> first = Load("Test.Alpha", "Test.Alpha");
    ModuleFiles refused = ModuleFiles::Read("Test.NoDescriptor");
    std::shared_ptr<const CodeModule> none;
    std::string error;
    // A refusal between two good loads: if it closes its memory file, the next load may get the
    // same descriptor number, and with it the same path.
    EXPECT_FALSE(CodeLoader::TryLoad("Test.NoDescriptor", refused.code, refused.symbols, refused.sha256, none, error));
    std::shared_ptr<const CodeModule> base = Load("Test.Base", "Test.Base");
    std::shared_ptr<const CodeModule> again = Load("Test.Alpha", "Test.Alpha");

    // Load only records a failure, so the test must stop here before it follows a null pointer.
    ASSERT_TRUE(first && base && again);
    EXPECT_EQ(base->Name(), "Test.Base");
    EXPECT_EQ(again->Name(), "Test.Alpha");
    EXPECT_GT(CountMappings("/memfd:Test.Base (deleted)"), 0);
    // The first copy must still answer after the second one was loaded under the same name.
    EXPECT_EQ(first->FindType("Test.Alpha.Access")->FindMethod("Answer")->CreateDelegate<int()>()(), 42);
    EXPECT_EQ(again->FindType("Test.Alpha.Access")->FindMethod("Answer")->CreateDelegate<int()>()(), 42);
}

// Loaded modules stay for the process, so the order is checked in a child process of its own.
TEST_F(CodeLoaderTest, ModuleLoadsOnlyAfterTheModuleItDependsOn) {
    // The threadsafe style starts the test program again for the child instead of just forking. A
    // fork would inherit modules loaded by earlier tests, and with Test.Base already present the
    // first step would wrongly succeed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each step that fails has its own exit code, so the report tells where it stopped: 10 loaded
    // too early, 11 error without the library's name, 12 base refused, 13 dependent still refused,
    // 14 wrong answer.
    auto loadInOrder = [] {
        ModuleFiles base = ModuleFiles::Read("Test.Base");
        ModuleFiles dependent = ModuleFiles::Read("Test.Dependent");
        std::shared_ptr<const CodeModule> module;
        std::string error;
        if (CodeLoader::TryLoad("Test.Dependent", dependent.code, dependent.symbols, dependent.sha256, module, error)) {
            std::_Exit(10);  // loaded before its dependency
        }
        if (error.find("Test.Base.so") == std::string::npos) std::_Exit(11);
        if (!CodeLoader::TryLoad("Test.Base", base.code, base.symbols, base.sha256, module, error)) std::_Exit(12);
        // The same module is tried again after its refusal, so a failed load must not stand in the
        // way of a later one.
        if (!CodeLoader::TryLoad("Test.Dependent", dependent.code, dependent.symbols, dependent.sha256, module, error)) {
            std::_Exit(13);
        }
        // Test.Dependent adds 1 to the 42 it gets from TestAlphaValue in Test.Base, so 43 proves
        // that the call crossed from one module to the other.
        const int answer = module->FindType("Test.Dependent.Access")->FindMethod("Answer")->CreateDelegate<int()>()();
        std::_Exit(answer == 43 ? 0 : 14);
    };
    EXPECT_EXIT(loadInOrder(), ::testing::ExitedWithCode(0), "");
}

TEST_F(CodeLoaderTest, RegisterMetadataChecksAbiAndRequiredLibraries) {
    struct Case {
        const char* name;
        const char* metadata;
        MetadataResult expected;
    };
    // Malformed covers broken JSON, a missing or negative version, and a requirement that is not a
    // plain file name. A well-formed version other than 1 is a mismatch instead. In the last case
    // one library is loaded and one is not: a single absent library is enough to refuse.
    const std::vector<Case> cases = {
        {"LoadedLibraries", R"({"abiVersion": 1, "requires": ["libengine_codeloader.so", "libengine_core.so"]})",
         MetadataResult::Accepted},
        {"NothingRequired", R"({"abiVersion": 1, "requires": []})", MetadataResult::Accepted},
        {"NotJson", R"({"abiVersion": 1, "requires": [)", MetadataResult::Malformed},
        {"NoAbiVersion", R"({"requires": []})", MetadataResult::Malformed},
        {"NegativeAbiVersion", R"({"abiVersion": -1, "requires": []})", MetadataResult::Malformed},
        {"RequiresNotAList", R"({"abiVersion": 1, "requires": "libengine_core.so"})", MetadataResult::Malformed},
        {"RequiresAPath", R"({"abiVersion": 1, "requires": ["/tmp/libengine_core.so"]})", MetadataResult::Malformed},
        {"OtherAbiVersion", R"({"abiVersion": 2, "requires": []})", MetadataResult::AbiMismatch},
        {"LibraryNotInProcess", R"({"abiVersion": 1, "requires": ["libengine_core.so", "libnot_in_this_process.so"]})",
         MetadataResult::MissingLibrary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeLoader::RegisterMetadata(Bytes(c.metadata)), c.expected);
    }
}

}  // namespace
}  // namespace Engine
