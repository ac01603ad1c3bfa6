/*
 * Fills element lists from scene data and, on Awake, publishes the component as the static
 * instance with a lookup map built from xmlElementsChs. That list must be filled before Awake; a
 * later change to it does not reach the map.
 */
#include "src/localization/LocalizationDictionary.h"

#include <stdexcept>

#include "engine/core/ComponentRegistry.h"
#include "src/localization/LoacalizationSttring.h"
#include "src/localization/LocalizationImport.h"

namespace GameCode::Localization {
namespace {

std::vector<LocalizationDictionary::XmlElement> ReadElements(const nlohmann::json& value) {
    if (!value.is_array()) throw std::invalid_argument("localisation elements are a list");
    std::vector<LocalizationDictionary::XmlElement> out;
    for (const nlohmann::json& entry : value) {
        if (!entry.is_object()) throw std::invalid_argument("a localisation element is {\"key\": k, \"value\": v}");
        // An absent key or value becomes an empty string; one that is not a string throws.
        out.push_back({entry.value("key", std::string()), entry.value("value", std::string())});
    }
    return out;
}

}  // namespace

void LocalizationDictionary::Awake() {
    // The last table to wake wins. If A wakes and then B, destroying A leaves B in place.
    _instance = this;
    // try_emplace does not overwrite, so old entries would survive a rebuild without this.
    _dictionaryChs.clear();
    for (const XmlElement& element : xmlElementsChs) _dictionaryChs.try_emplace(element.key, element.value);
}

void LocalizationDictionary::OnDestroy() {
    if (_instance == this) _instance = nullptr;
}

void LocalizationDictionary::RegisterComponentTypes() {
    Engine::ComponentRegistry::Register<LocalizationDictionary>("LocalizationDictionary")
        .Field("xmlElementsChs", [](LocalizationDictionary& d, const nlohmann::json& v) { d.xmlElementsChs = ReadElements(v); })
        .Field("xmlElementsEns", [](LocalizationDictionary& d, const nlohmann::json& v) { d.xmlElementsEns = ReadElements(v); })
        .Field("xmlElementsEng", [](LocalizationDictionary& d, const nlohmann::json& v) { d.xmlElementsEng = ReadElements(v); });
    // Scene data refers to this exact string, so its spelling must stay.
    Engine::ComponentRegistry::Register<LoacalizationSttring>("LoacalizationSttring");
    Engine::ComponentRegistry::Register<LocalizationImport>("LocalizationImport");
}

}  // namespace GameCode::Localization
