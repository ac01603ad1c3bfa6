/*
 * Ties the type names used in scene data to three effect components, and gives each field name the
 * code that fills it from JSON. Plain values go straight into a member through its pointer, while
 * vectors, object paths, materials and clips pass through a reader. A material or clip list of the
 * wrong shape throws std::invalid_argument.
 */
#include "src/fx/FxComponentTypes.h"

#include <stdexcept>
#include <string>

#include "engine/assets/Assets.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/render/Renderer.h"
#include "src/core/scene/SceneFieldReaders.h"
#include "src/fx/ObjectFan.h"
#include "src/fx/VeltoBackgroundRotate.h"
#include "src/fx/VeltoSimpleTrigger.h"

namespace GameCode::Fx {
namespace {

namespace Fields = Core::SceneFieldReaders;
using Json = const nlohmann::json&;

// Builds the whole list before returning it, so a bad entry throws while the component still has
// its former materials. Entry order is kept: ["Sky", null] gives the material of the renderer at
// Sky, followed by a null pointer.
std::vector<std::shared_ptr<Engine::Material>> ReadMaterials(Json value) {
    if (!value.is_array()) throw std::invalid_argument("materials are a list");
    std::vector<std::shared_ptr<Engine::Material>> out;
    for (const nlohmann::json& entry : value) {
        if (entry.is_string()) {
            Engine::Ref<Engine::SceneObject> object = Fields::ObjectAt(entry);
            auto* renderer = object->GetComponent<Engine::Renderer>();
            if (renderer == nullptr) throw std::invalid_argument("no renderer at \"" + entry.get<std::string>() + "\"");
            // The renderer's shared material itself goes in, because the animation has to show on
            // the objects drawn with it.
            out.push_back(renderer->SharedMaterial());
        } else {
            out.push_back(entry.is_null() ? nullptr : Engine::Material::FromJson(entry));
        }
    }
    return out;
}

// Checks every key before loading starts, so one entry that is not a string leaves the trigger's
// present clips and loads untouched. An empty list is accepted and clears them.
void ReadClips(VeltoSimpleTrigger& trigger, Json keys) {
    if (!keys.is_array()) throw std::invalid_argument("audios are a list of clip keys");
    std::vector<std::string> names;
    for (const nlohmann::json& key : keys) {
        if (!key.is_string()) throw std::invalid_argument("audios are a list of clip keys");
        names.push_back(key.get<std::string>());
    }
    trigger.LoadClips(names);
}

}  // namespace

void FxComponentTypes::Register() {
    Engine::ComponentRegistry::Register<VeltoBackgroundRotate>("VeltoBackgroundRotate")
        .Field("rotateMaterials", [](VeltoBackgroundRotate& c, Json v) { c.rotateMaterials = ReadMaterials(v); })
        .Field("offsetMaterials", [](VeltoBackgroundRotate& c, Json v) { c.offsetMaterials = ReadMaterials(v); })
        .Field("rotateSpeed", &VeltoBackgroundRotate::rotateSpeed)
        .Field("offsetOrigin", [](VeltoBackgroundRotate& c, Json v) { c.offsetOrigin = Fields::Vector2(v); })
        .Field("offsetSpeed", [](VeltoBackgroundRotate& c, Json v) { c.offsetSpeed = Fields::Vector2(v); })
        .Field("offsetForwardSpeed", &VeltoBackgroundRotate::offsetForwardSpeed)
        .Field("offsetRotateSpeed", &VeltoBackgroundRotate::offsetRotateSpeed);
    Engine::ComponentRegistry::Register<Velto::Games::ObjectFan>("ObjectFan")
        .Field("rotateTransform", [](Velto::Games::ObjectFan& c, Json v) { c.rotateTransform = Fields::TransformAt(v); })
        .Field("rotateStartFrom", [](Velto::Games::ObjectFan& c, Json v) { c.rotateStartFrom = Fields::Vector3(v); })
        .Field("rotateVelocity", [](Velto::Games::ObjectFan& c, Json v) { c.rotateVelocity = Fields::Vector3(v); })
        .Field("rotationSpeed", &Velto::Games::ObjectFan::rotationSpeed);
    // Reading "audios" starts the loads at once, so clips may arrive after the component has been
    // built.
    Engine::ComponentRegistry::Register<VeltoSimpleTrigger>("VeltoSimpleTrigger")
        .Field("audios", ReadClips)
        .Field("particleSystem", [](VeltoSimpleTrigger& c, Json v) {
            c.particleSystem = Fields::ComponentAt<Engine::ParticleSystem>(v);
        })
        .Field("localOnly", &VeltoSimpleTrigger::localOnly);
}

}  // namespace GameCode::Fx
