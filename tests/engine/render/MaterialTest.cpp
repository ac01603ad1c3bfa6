/*
 * Covers property ids, the values a material stores under them, material lifetime, loading from
 * JSON, and the global floats. A name maps to one id for the whole process, so a value written by
 * name can be read by id and the reverse. The live count and the globals are shared by the process
 * too, so the tests compare against a starting count or reset the globals.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Errors.h"
#include "engine/core/Ref.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"

namespace Engine {
namespace {

TEST(MaterialTest, PropertyIdsAreStablePerNameAcrossThreads) {
    const int alpha = Shader::PropertyToID("_MaterialTestAlpha");
    std::vector<int> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Each thread writes its own element, so the vector needs no lock. Four threads race to
        // look up the name that has no id yet.
        threads.emplace_back([&seen, i] { seen[i] = Shader::PropertyToID(i % 2 ? "_MaterialTestAlpha" : "_MaterialTestOther"); });
    }
    for (auto& thread : threads) thread.join();
    const int other = Shader::PropertyToID("_MaterialTestOther");
    EXPECT_GT(alpha, 0);
    EXPECT_NE(alpha, other);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(seen[i], i % 2 ? alpha : other);
    EXPECT_EQ(Shader::PropertyName(alpha), "_MaterialTestAlpha");
    // Id 0 belongs to no property, which fits the check above that ids are greater than 0.
    EXPECT_THROW(Shader::PropertyName(0), std::out_of_range);
}

TEST(MaterialTest, NameAndIdAddressOneSlotAndColoursShareTheVectorSlot) {
    auto material = Material::Create("Body");
    const int alpha = Shader::PropertyToID("_Alpha");
    material->SetFloat("_Alpha", 0.25f);
    EXPECT_EQ(material->GetFloat(alpha), 0.25f);
    material->SetFloat(alpha, 0.5f);
    EXPECT_EQ(material->GetFloat("_Alpha"), 0.5f);
    // FindFloat can tell an unset property from one set to zero; GetFloat gives 0 for both.
    EXPECT_FALSE(material->FindFloat(Shader::PropertyToID("_Never")).has_value());
    EXPECT_EQ(material->GetFloat("_Never"), 0.0f);

    material->SetVector("_Wind", {1, 2, 3, 4});
    EXPECT_EQ(material->GetVector(Shader::PropertyToID("_Wind")), glm::vec4(1, 2, 3, 4));
    material->SetColor(Shader::PropertyToID("_Tint"), {0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_EQ(material->GetColor("_Tint"), (Color{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(material->GetVector("_Tint"), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    // A float and a vector of one name are different properties.
    material->SetVector("_Alpha", {9, 9, 9, 9});
    EXPECT_EQ(material->GetFloat("_Alpha"), 0.5f);
    // Two SetFloat, two SetVector and one SetColor call make five writes; the reads in between add
    // nothing.
    EXPECT_EQ(material->WriteCount(), 5u);
}

TEST(MaterialTest, CopiesAreIndependentAndDestroyEndsAMaterialOnce) {
    // The count covers the whole process, so later checks are relative to it.
    const std::size_t before = Material::LiveCount();
    auto source = Material::Create("Body");
    source->SetFloat("_Alpha", 1.0f);
    auto copy = Material::CopyOf(*source, "Body (Instance)");
    copy->SetFloat("_Alpha", 0.0f);
    EXPECT_EQ(source->GetFloat("_Alpha"), 1.0f);
    EXPECT_EQ(copy->Name(), "Body (Instance)");
    EXPECT_EQ(Material::LiveCount(), before + 2);

    Ref<Material> handle = copy.get();
    copy->Destroy();
    // A second Destroy must not lower the count again.
    copy->Destroy();
    EXPECT_FALSE(handle);
    EXPECT_EQ(Material::LiveCount(), before + 1);
    EXPECT_THROW(copy->SetFloat("_Alpha", 1.0f), MissingReference);
    EXPECT_THROW(Material::CopyOf(*copy, "again"), MissingReference);
    copy.reset();
    // Freeing a material that was already destroyed must not count its end twice, so the number
    // stays at before + 1.
    EXPECT_EQ(Material::LiveCount(), before + 1);
    source.reset();  // freeing a live material ends it too
    EXPECT_EQ(Material::LiveCount(), before);
}

TEST(MaterialTest, FromJsonReadsEveryKindAndRefusesBadShapes) {
    auto material = Material::FromJson(nlohmann::json::parse(R"({"name": "Skin", "floats": {"_Alpha": 0.5},
        "vectors": {"_Wind": [1, 2, 3, 4]}, "colors": {"_Tint": [1, 0, 0]}})"));
    EXPECT_EQ(material->Name(), "Skin");
    EXPECT_EQ(material->GetFloat("_Alpha"), 0.5f);
    EXPECT_EQ(material->GetVector("_Wind"), glm::vec4(1, 2, 3, 4));
    // A colour given with three parts gets an alpha of 1.
    EXPECT_EQ(material->GetColor("_Tint"), (Color{1, 0, 0, 1}));
    // Values that come from the data do not count as writes.
    EXPECT_EQ(material->WriteCount(), 0u);

    struct Case {
        const char* name;
        const char* json;
    };
    const Case bad[] = {
        {"not an object", R"([1])"},
        {"floats not an object", R"({"floats": [1]})"},
        {"float not a number", R"({"floats": {"_A": "x"}})"},
        {"vector of three", R"({"vectors": {"_W": [1, 2, 3]}})"},
        {"colour of two", R"({"colors": {"_T": [1, 2]}})"},
        {"colour part text", R"({"colors": {"_T": [1, 2, "b"]}})"},
    };
    for (const Case& c : bad) {
        EXPECT_THROW(Material::FromJson(nlohmann::json::parse(c.json)), std::invalid_argument) << c.name;
    }
}

TEST(MaterialTest, GlobalFloatsLiveApartFromMaterials) {
    // Globals outlive a test, so they are cleared here and again at the end.
    Shader::ResetGlobalsForTests();
    const int id = Shader::PropertyToID("_MaterialTestGlobal");
    EXPECT_EQ(Shader::GetGlobalFloat(id), 0.0f);
    Shader::SetGlobalFloat("_MaterialTestGlobal", -1.0f);
    EXPECT_EQ(Shader::GetGlobalFloat(id), -1.0f);
    Shader::SetGlobalFloat(id, 2.5f);
    EXPECT_EQ(Shader::GetGlobalFloat("_MaterialTestGlobal"), 2.5f);
    // An unset material property reads as 0 even while the global of the same id is 2.5.
    EXPECT_EQ(Material::Create()->GetFloat(id), 0.0f);
    Shader::ResetGlobalsForTests();
    EXPECT_EQ(Shader::GetGlobalFloat(id), 0.0f);
}

}  // namespace
}  // namespace Engine
