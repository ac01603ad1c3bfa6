#pragma once
// The scene's localisation table. When it wakes it becomes the instance and builds the Chinese
// map from its element list (a repeated key keeps its first value); downloaded code reads it
// through Instance. Destroying it clears the instance only if it is the instance.
//
//     LocalizationDictionary* table = LocalizationDictionary::Instance();
//     if (table) text = table->DictionaryChs().at("menu.start");
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Component.h"

namespace GameCode::Localization {

class LocalizationDictionary final : public Engine::Component {
public:
    struct XmlElement {
        std::string key;
        std::string value;
        bool operator==(const XmlElement&) const = default;
    };

    std::vector<XmlElement> xmlElementsChs;
    std::vector<XmlElement> xmlElementsEns;
    std::vector<XmlElement> xmlElementsEng;

    static LocalizationDictionary* Instance() { return _instance; }
    const std::unordered_map<std::string, std::string>& DictionaryChs() const { return _dictionaryChs; }
    const std::unordered_map<std::string, std::string>& DictionaryEns() const { return _dictionaryEns; }
    const std::unordered_map<std::string, std::string>& DictionaryEng() const { return _dictionaryEng; }

    void Awake() override;
    void OnDestroy() override;

    /// Registers "LocalizationDictionary" with "xmlElementsChs", "xmlElementsEns" and
    /// "xmlElementsEng" ([{"key": k, "value": v}, ...]), and the two placeholders.
    static void RegisterComponentTypes();

private:
    std::unordered_map<std::string, std::string> _dictionaryChs;
    std::unordered_map<std::string, std::string> _dictionaryEns;
    std::unordered_map<std::string, std::string> _dictionaryEng;
    static inline LocalizationDictionary* _instance = nullptr;
};

}  // namespace GameCode::Localization
