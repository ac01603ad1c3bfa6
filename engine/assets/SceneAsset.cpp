/*
 * Reads a scene's JSON into a name and a list of root templates, each parsed by ObjectTemplate. It
 * is all or nothing: the first bad root ends the parse, and out is replaced only at the end.
 */
#include "engine/assets/SceneAsset.h"

#include <nlohmann/json.hpp>
#include "engine/core/JsonDepth.h"

namespace Engine {

bool SceneAsset::TryParse(std::string_view json, SceneAsset& out, std::string& error) {
    // Checked here for the whole text, because TryParseJson receives a finished tree and does not
    // check its depth.
    if (!JsonDepth::Within(json)) {
        error = "Malformed scene: nested deeper than " + std::to_string(JsonDepth::kMaxDepth) + " levels";
        return false;
    }
    nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("name") ||
        !document.at("name").is_string()) {
        error = "Malformed scene: it needs a JSON object with a name";
        return false;
    }
    SceneAsset scene;
    scene.name_ = document.at("name").get<std::string>();
    // A scene without "objects" is valid and simply has no roots.
    for (const nlohmann::json& object : document.value("objects", nlohmann::json::array())) {
        ObjectTemplate root;
        if (!ObjectTemplate::TryParseJson(object, root, error)) {
            error = "Malformed scene " + scene.name_ + ": " + error;
            return false;
        }
        scene.roots_.push_back(std::move(root));
    }
    out = std::move(scene);
    return true;
}

std::size_t SceneAsset::ObjectCount() const {
    std::size_t count = 0;
    for (const ObjectTemplate& root : roots_) count += root.ObjectCount();
    return count;
}

}  // namespace Engine
