/*
 * Checks what a loaded module offers: lookup of types and methods by name, typed delegates, and
 * its symbols as a readable file. SetUp loads Test.Alpha anew for each test and keeps the input
 * bytes beside the module for comparison. Method chains the two lookups, and a delegate made from
 * its result calls straight into the loaded code.
 */
#include "engine/codeloader/CodeModule.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/codeloader/CodeLoader.h"
#include "tests/engine/codeloader/ModuleFiles.h"
#include "tests/engine/codeloader/TestSignatures.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

using Testing::ModuleFiles;

class CodeModuleTest : public Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        files_ = ModuleFiles::Read("Test.Alpha");
        std::string error;
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use module_
        // without a null check.
        ASSERT_TRUE(CodeLoader::TryLoad("Test.Alpha", files_.code, files_.symbols, files_.sha256, module_, error))
            << error;
    }

    // Gives null when either the type or the method is missing; a test that needs to tell them
    // apart asks FindType itself.
    const ModuleMethod* Method(const char* type, const char* method) const {
        const ModuleType* found = module_->FindType(type);
        return found != nullptr ? found->FindMethod(method) : nullptr;
    }

    ModuleFiles files_;
    std::shared_ptr<const CodeModule> module_;
};

TEST_F(CodeModuleTest, FindsTypesAndMethodsByExactName) {
    struct Case {
        const char* name;
        const char* type;
        const char* method;
        bool typeFound;
        bool methodFound;
    };
    // Neither another letter case nor a leading part of the name may match: "Test.Alpha" is the
    // module's name but not a type in it.
    const std::vector<Case> cases = {
        {"Known", "Test.Alpha.Access", "Answer", true, true},
        {"TypeOfOtherCase", "test.alpha.access", "Answer", false, false},
        {"TypePrefix", "Test.Alpha", "Answer", false, false},
        {"MethodOfOtherCase", "Test.Alpha.Access", "answer", true, false},
        {"MethodMissing", "Test.Alpha.Access", "WarmUpSingletons", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(module_->FindType(c.type) != nullptr, c.typeFound);
        EXPECT_EQ(Method(c.type, c.method) != nullptr, c.methodFound);
    }
}

TEST_F(CodeModuleTest, DelegateCallsTheStaticMethodAndPassesItsFailureOn) {
    EXPECT_EQ(Method("Test.Alpha.Access", "Answer")->CreateDelegate<int()>()(), 42);

    auto fail = Method("Test.Alpha.Access", "Fail")->CreateDelegate<int()>();
    // The inner handler checks the message and rethrows, so that EXPECT_THROW can still check the
    // type of the exception.
    EXPECT_THROW(
        try { fail(); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "alpha failed");
            throw;
        },
        std::runtime_error);
}

TEST_F(CodeModuleTest, DelegateOfAnotherTypeIsRefused) {
    const ModuleMethod* answer = Method("Test.Alpha.Access", "Answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Signature(), "int()");
    // Answer is exported with the signature text "int()", while the requested type is named
    // "long()". The mismatch must throw before anything is called.
    EXPECT_THROW(answer->CreateDelegate<long()>(), std::invalid_argument);
}

TEST_F(CodeModuleTest, SymbolsStayReadableBesideTheModule) {
    EXPECT_EQ(module_->SymbolSize(), files_.symbols.size());
    EXPECT_GT(files_.symbols.size(), 0u);
    // Reads the symbols back through the path the module gives and compares them byte for byte
    // with the input.
    EXPECT_EQ(ModuleFiles::ReadBytes(module_->SymbolPath()), files_.symbols);
}

}  // namespace
}  // namespace Engine
