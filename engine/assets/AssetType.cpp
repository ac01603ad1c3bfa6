/*
 * Maps asset types to their catalogue names and back by searching one shared table, so both
 * directions stay in step.
 */
#include "engine/assets/AssetType.h"

#include <array>
#include <utility>

namespace Engine {
namespace {

constexpr std::array<std::pair<AssetType, std::string_view>, 6> kNames = {{
    {AssetType::Template, "template"},
    {AssetType::Scene, "scene"},
    {AssetType::Text, "text"},
    {AssetType::Bytes, "bytes"},
    {AssetType::AudioClip, "audio"},
    {AssetType::Texture, "texture"},
}};

}  // namespace

std::string_view ToString(AssetType type) {
    for (const auto& [value, name] : kNames) {
        if (value == type) return name;
    }
    return "bytes";
}

// Matches the exact, case-sensitive name; on failure type keeps its former value.
bool TryParseAssetType(std::string_view name, AssetType& type) {
    for (const auto& [value, text] : kNames) {
        if (text == name) {
            type = value;
            return true;
        }
    }
    return false;
}

}  // namespace Engine
