/*
 * Checks how a dictionary component turns its serialized key and value lists into a lookup table
 * when it wakes, and how the static Instance pointer follows the components. The last one to wake
 * becomes the instance; destroying it leaves null rather than falling back to an older one, while
 * destroying another leaves the pointer alone.
 */
#include <gtest/gtest.h>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "src/localization/LocalizationDictionary.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Localization {
namespace {

class LocalizationDictionaryTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Needed before ComponentRegistry can resolve the component names used below.
        LocalizationDictionary::RegisterComponentTypes();
    }
};

TEST_F(LocalizationDictionaryTest, WakingBuildsTheChineseTableWithTheFirstValueOfARepeatedKey) {
    const nlohmann::json fields = {
        {"xmlElementsChs", {{{"key", "start"}, {"value", "开始"}}, {{"key", "start"}, {"value", "再来"}}, {{"key", "quit"}, {"value", "退出"}}}},
        {"xmlElementsEns", {{{"key", "start"}, {"value", "Start"}}}}};
    // The cast holds because the name given to Add is LocalizationDictionary.
    auto& table = static_cast<LocalizationDictionary&>(
        Engine::ComponentRegistry::Add(Engine::SceneObject::Create("table"), "LocalizationDictionary", fields));
    EXPECT_EQ(LocalizationDictionary::Instance(), &table);
    // Three entries give two keys: the second start is dropped, so its value does not replace the
    // first.
    EXPECT_EQ(table.DictionaryChs().size(), 2u);
    EXPECT_EQ(table.DictionaryChs().at("start"), "开始");
    // The entry did load, so the empty table below is not due to missing input.
    EXPECT_EQ(table.xmlElementsEns.size(), 1u);
    EXPECT_TRUE(table.DictionaryEns().empty());  // the English lists build no table
}

TEST_F(LocalizationDictionaryTest, DestroyingAnotherDictionaryKeepsTheInstance) {
    Engine::SceneObject& firstObject = Engine::SceneObject::Create("first");
    auto& first = firstObject.AddComponent<LocalizationDictionary>();
    Engine::SceneObject& secondObject = Engine::SceneObject::Create("second");
    auto& second = secondObject.AddComponent<LocalizationDictionary>();
    EXPECT_EQ(LocalizationDictionary::Instance(), &second);
    Engine::DestroyImmediate(firstObject);  // not the instance
    EXPECT_EQ(LocalizationDictionary::Instance(), &second);
    Engine::DestroyImmediate(secondObject);
    EXPECT_EQ(LocalizationDictionary::Instance(), nullptr);
    (void)first;

    // Destroying the instance clears it, even while an older dictionary lives on.
    auto& older = Engine::SceneObject::Create("older").AddComponent<LocalizationDictionary>();
    Engine::SceneObject& newerObject = Engine::SceneObject::Create("newer");
    newerObject.AddComponent<LocalizationDictionary>();
    Engine::DestroyImmediate(newerObject);
    EXPECT_EQ(LocalizationDictionary::Instance(), nullptr);
    (void)older;
    // Lookup is by exact string, so these spellings must match the registered names.
    EXPECT_NE(Engine::ComponentRegistry::Find("LoacalizationSttring"), nullptr);
    EXPECT_NE(Engine::ComponentRegistry::Find("LocalizationImport"), nullptr);
}

}  // namespace
}  // namespace GameCode::Localization
