// Registers the animator, skinned renderer and line renderer for templates and scenes stored
// as data:
//   {"type": "Animator", "fields": {"humanBones": {"Hips": "pelvis", "Head": "head"}}}
//   {"type": "SkinnedMeshRenderer", "fields": {"localBounds": {"center": [0, 1, 0], "extents": [1, 1, 1]}}}
//   {"type": "LineRenderer", "fields": {"positions": [[0, 0, 0], [1, 0, 0]], "useWorldSpace": true}}
#include <stdexcept>
#include <string>

#include "engine/core/ComponentRegistry.h"
#include "engine/render/Animator.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/SkinnedMeshRenderer.h"

namespace Engine {
namespace {

glm::vec3 ReadVector3(const nlohmann::json& value) {
    // The size is tested before the elements, because indexing a const JSON array past its end is
    // undefined.
    if (!value.is_array() || value.size() != 3 || !value[0].is_number() || !value[1].is_number() ||
        !value[2].is_number()) {
        throw std::invalid_argument("a 3-vector is written [x, y, z]");
    }
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
}

// Names are applied one by one, so when a bad entry throws, the bones read before it have already
// been set on the animator.
void ReadHumanBones(Animator& animator, const nlohmann::json& value) {
    if (!value.is_object()) throw std::invalid_argument("an animator's humanBones map bone names to transform names");
    for (const auto& [boneName, transformName] : value.items()) {
        const std::optional<HumanBodyBones> bone = HumanBoneFromName(boneName);
        // The count marker "LastBone" is refused here too, as the lookup gives none for it.
        if (!bone) throw std::invalid_argument("not a humanoid bone: " + boneName);
        animator.SetHumanBoneName(*bone, transformName.get<std::string>());
    }
}

void ReadPositions(LineRenderer& line, const nlohmann::json& value) {
    if (!value.is_array()) throw std::invalid_argument("a line's positions are a list");
    // The count comes first because SetPosition refuses an index outside the line. It also fits
    // the line to the list: reading two points into a line of five leaves two.
    line.SetPositionCount(static_cast<int>(value.size()));
    for (std::size_t i = 0; i < value.size(); ++i) line.SetPosition(static_cast<int>(i), ReadVector3(value[i]));
}

// The bool exists only so that its initialiser runs, which registers the three types during static
// initialisation. The names given here are the ones data must use.
const bool kRegistered = [] {
    ComponentRegistry::Register<Animator>("Animator").Field("humanBones", ReadHumanBones);
    ComponentRegistry::Register<SkinnedMeshRenderer>("SkinnedMeshRenderer")
        .Field("localBounds", [](SkinnedMeshRenderer& r, const nlohmann::json& v) {
            // Both members are required: at throws when "center" or "extents" is absent, and
            // SetLocalBounds is then not called.
            r.SetLocalBounds({ReadVector3(v.at("center")), ReadVector3(v.at("extents"))});
        });
    ComponentRegistry::Register<LineRenderer>("LineRenderer")
        .Field("positions", ReadPositions)
        .Field("useWorldSpace", &LineRenderer::useWorldSpace)
        .Field("startWidth", &LineRenderer::startWidth)
        .Field("endWidth", &LineRenderer::endWidth);
    return true;
}();

}  // namespace
}  // namespace Engine
