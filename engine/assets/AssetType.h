#pragma once
// The kinds of asset a catalogue can hold, with their names in the catalogue.
//
//     Engine::AssetType type;
//     if (Engine::TryParseAssetType("template", type)) { ... }
//     std::string_view name = Engine::ToString(Engine::AssetType::Scene);   // "scene"
#include <cstdint>
#include <string_view>

namespace Engine {

enum class AssetType : std::uint8_t {
    Template,   ///< an object template (JSON) instantiated into scene objects
    Scene,      ///< a scene (JSON) loaded single or additively
    Text,       ///< text or bytes kept as they are (module code and symbols among them)
    Bytes,
    AudioClip,  ///< MP3, decoded on load
    Texture,    ///< PNG or JPEG, decoded on load
};

std::string_view ToString(AssetType type);
bool TryParseAssetType(std::string_view name, AssetType& type);

}  // namespace Engine
