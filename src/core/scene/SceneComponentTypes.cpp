/*
 * Tells the engine's component registry the stored name of each scene component and how its data
 * fields are filled from JSON. One public call runs four groups of registrations. A field is given
 * either as a member pointer or as a setter that receives the component and the JSON value; the
 * setters turn that value into vectors, curves, bones, event calls or references, mostly through
 * SceneFieldReaders. References are looked up in the copy being built, so their setters work only
 * during instantiation, and a value of the wrong shape throws.
 */
#include "src/core/scene/SceneComponentTypes.h"

#include "engine/core/ComponentRegistry.h"
#include "src/core/scene/LineManager.h"
#include "src/core/scene/ObjectVisibleTrigger.h"
#include "src/core/scene/SceneFieldReaders.h"
#include "src/core/camera/VeltoCameraSplineMover.h"
#include "src/core/scene/VeltoDontDestroyTag.h"
#include "src/core/scene/VeltoHumaniodBonesAttachment.h"
#include "src/core/scene/VeltoHumaniodBonesRecord.h"
#include "src/core/scene/VeltoSkinnedMeshCopy.h"
#include "src/core/scene/VeltoMonoTrigger.h"
#include "src/core/scene/VeltoNetworkObjectSwitch.h"
#include "src/core/scene/VeltoQualityAutomaticSetter.h"
#include "src/core/scene/VeltoQuestionFix.h"
#include "src/core/scene/VeltoRandomLocations.h"
#include "src/core/scene/VeltoRectProjection.h"
#include "src/core/scene/VeltoSceneObjectComment.h"
#include "src/core/scene/VeltoSpiralStaircases.h"

namespace GameCode::Core {
namespace {

namespace Fields = SceneFieldReaders;
using Json = const nlohmann::json&;

// The quoted names here and in the other groups are the keys stored data uses, so renaming a C++
// member is harmless to that data while changing a string is not.
void RegisterLayoutTypes() {
    // The angle fields are three numbers each, but rotationFix is a quaternion of four in the
    // order x, y, z, w; giving it three throws.
    Engine::ComponentRegistry::Register<VeltoSpiralStaircases>("VeltoSpiralStaircases")
        .Field("positionZero", [](VeltoSpiralStaircases& c, Json v) { c.positionZero = Fields::Vector3(v); })
        .Field("anglesZero", [](VeltoSpiralStaircases& c, Json v) { c.anglesZero = Fields::Vector3(v); })
        .Field("heightDelta", [](VeltoSpiralStaircases& c, Json v) { c.heightDelta = Fields::Vector3(v); })
        .Field("distanceDeltaA", [](VeltoSpiralStaircases& c, Json v) { c.distanceDeltaA = Fields::Vector3(v); })
        .Field("distanceDeltaB", [](VeltoSpiralStaircases& c, Json v) { c.distanceDeltaB = Fields::Vector3(v); })
        .Field("distanceCurve", [](VeltoSpiralStaircases& c, Json v) { c.distanceCurve = Engine::AnimationCurve::FromJson(v); })
        .Field("anglesDeltaA", [](VeltoSpiralStaircases& c, Json v) { c.anglesDeltaA = Fields::Vector3(v); })
        .Field("anglesDeltaB", [](VeltoSpiralStaircases& c, Json v) { c.anglesDeltaB = Fields::Vector3(v); })
        .Field("rotationFix", [](VeltoSpiralStaircases& c, Json v) { c.rotationFix = Fields::Quaternion(v); })
        .Field("anglesCurve", [](VeltoSpiralStaircases& c, Json v) { c.anglesCurve = Engine::AnimationCurve::FromJson(v); })
        .Field("staircases", [](VeltoSpiralStaircases& c, Json v) { c.staircases = Fields::TransformsAt(v); });
    // A null in the transforms list stays as an empty handle at its own index, so the entries
    // after it do not shift.
    Engine::ComponentRegistry::Register<VeltoRandomLocations>("VeltoRandomLocations")
        .Field("transforms", [](VeltoRandomLocations& c, Json v) { c.transforms = Fields::TransformsAt(v); })
        .Field("randomPositions", &VeltoRandomLocations::randomPositions)
        .Field("randomRotations", &VeltoRandomLocations::randomRotations);
    // botTrigger takes one path and answers a list of them; a single text given for answers throws
    // instead of being read as a list of one.
    Engine::ComponentRegistry::Register<VeltoQuestionFix>("VeltoQuestionFix")
        .Field("answers", [](VeltoQuestionFix& c, Json v) { c.answers = Fields::TransformsAt(v); })
        .Field("botTrigger", [](VeltoQuestionFix& c, Json v) { c.botTrigger = Fields::TransformAt(v); })
        .Field("offsetPosition", [](VeltoQuestionFix& c, Json v) { c.offsetPosition = Fields::Vector3(v); })
        .Field("offsetRotation", [](VeltoQuestionFix& c, Json v) { c.offsetRotation = Fields::Quaternion(v); });
    // ComponentAt is used instead of TransformAt because a RectTransform is required: a path to an
    // object without one throws while the data is read, not later in use.
    Engine::ComponentRegistry::Register<VeltoRectProjection>("VeltoRectProjection")
        .Field("rectMine", [](VeltoRectProjection& c, Json v) { c.rectMine = Fields::ComponentAt<Engine::UI::RectTransform>(v); })
        .Field("rectTarget", [](VeltoRectProjection& c, Json v) { c.rectTarget = Fields::ComponentAt<Engine::UI::RectTransform>(v); });
}

void RegisterSceneTypes() {
    // BindCalls adds to the event and does not replace its listeners, so a field read twice on one
    // component would send each call twice.
    Engine::ComponentRegistry::Register<VeltoMonoTrigger>("VeltoMonoTrigger")
        .Field("onEnabled", [](VeltoMonoTrigger& c, Json v) { Fields::BindCalls(c.onEnabled, v); })
        .Field("onDisabled", [](VeltoMonoTrigger& c, Json v) { Fields::BindCalls(c.onDisabled, v); });
    // Both lists hold objects, not transforms. A null entry is kept as an empty handle, while an
    // unknown path throws.
    Engine::ComponentRegistry::Register<VeltoNetworkObjectSwitch>("VeltoNetworkObjectSwitch")
        .Field("serverObjects", [](VeltoNetworkObjectSwitch& c, Json v) { c.serverObjects = Fields::ObjectsAt(v); })
        .Field("clientObjects", [](VeltoNetworkObjectSwitch& c, Json v) { c.clientObjects = Fields::ObjectsAt(v); });
    Engine::ComponentRegistry::Register<VeltoQualityAutomaticSetter>("VeltoQualityAutomaticSetter")
        .Field("memoryBudgetForHigh", &VeltoQualityAutomaticSetter::memoryBudgetForHigh);
    // There are no fields to read: the component does its whole work in Awake.
    Engine::ComponentRegistry::Register<VeltoDontDestroyTag>("VeltoDontDestroyTag");
    Engine::ComponentRegistry::Register<VeltoSceneObjectComment>("VeltoSceneObjectComment")
        .Field("commentText", &VeltoSceneObjectComment::commentText);
    // The event carries a bool, so each bound method receives "true" or "false", and an "argument"
    // text in the data is not passed on.
    Engine::ComponentRegistry::Register<ObjectVisibleTrigger>("ObjectVisibleTrigger")
        .Field("onMeshBecameVisible", [](ObjectVisibleTrigger& c, Json v) { Fields::BindCalls(c.onMeshBecameVisible, v); });
    // A null path leaves the handle empty without complaint here; it shows only when LineManager
    // uses it, in Start for the line and in Update for the two ends.
    Engine::ComponentRegistry::Register<LineManager>("LineManager")
        .Field("line", [](LineManager& c, Json v) { c.line = Fields::ComponentAt<Engine::LineRenderer>(v); })
        .Field("pos1", [](LineManager& c, Json v) { c.pos1 = Fields::TransformAt(v); })
        .Field("pos2", [](LineManager& c, Json v) { c.pos2 = Fields::TransformAt(v); });
}

// A bone by its name ("Hips") or its number in the enumeration.
Engine::HumanBodyBones BoneOf(Json value) {
    // Only whole JSON numbers take this branch. A value such as 3.0 is stored as a float, falls
    // through to the name lookup and throws there because it is not a string.
    if (value.is_number_integer()) {
        const int index = value.get<int>();
        // The check comes before the cast, which would otherwise yield an enumerator naming no
        // bone. The last valid number is kHumanBoneCount - 1.
        if (index < 0 || index >= Engine::kHumanBoneCount) throw std::invalid_argument("not a humanoid bone number");
        return static_cast<Engine::HumanBodyBones>(index);
    }
    const std::optional<Engine::HumanBodyBones> bone = Engine::HumanBoneFromName(value.get<std::string>());
    if (!bone) throw std::invalid_argument("not a humanoid bone: " + value.get<std::string>());
    return *bone;
}

// The run-time members of the attachment (mineTransform, targetTransform, subTargets) are left out
// on purpose of the data: SnapWithAnimator fills them.
void RegisterBoneTypes() {
    using Attachment = VeltoHumaniodBonesAttachment;
    using Record = VeltoHumaniodBonesRecord;
    // targetBone keeps its default, Hips, when the data omits it. The names of the subAttachments
    // objects matter, since each is matched to a rig bone of the same name.
    Engine::ComponentRegistry::Register<Attachment>("VeltoHumaniodBonesAttachment")
        .Field("targetBone", [](Attachment& c, Json v) { c.targetBone = BoneOf(v); })
        .Field("targetBoneSeekName", &Attachment::targetBoneSeekName)
        .Field("subAttachments", [](Attachment& c, Json v) { c.subAttachments = Fields::TransformsAt(v); });
    // cachedRenderer may be omitted or null: Awake then takes the renderer on the record's own
    // object. subRecords may even lead back to a record above, since the snapping walk detects
    // such loops.
    Engine::ComponentRegistry::Register<Record>("VeltoHumaniodBonesRecord")
        .Field("cachedRenderer", [](Record& c, Json v) { c.cachedRenderer = Fields::ComponentAt<Engine::SkinnedMeshRenderer>(v); })
        .Field("rootBone", [](Record& c, Json v) { c.rootBone = BoneOf(v); })
        .Field("bones", [](Record& c, Json v) {
            // Iterating a JSON object would visit its values and a single text would count as one
            // element, so anything but a list is refused first.
            if (!v.is_array()) throw std::invalid_argument("bones are a list");
            // The list replaces what was there. Its order must be kept, because SnapWithAnimator
            // hands the bones to the renderer in this order; repeated bones are kept too.
            c.bones.clear();
            for (const nlohmann::json& bone : v) c.bones.push_back(BoneOf(bone));
        })
        .Field("attachments", [](Record& c, Json v) { c.attachments = Fields::ComponentsAt<Attachment>(v); })
        .Field("subRecords", [](Record& c, Json v) { c.subRecords = Fields::ComponentsAt<Record>(v); })
        .Field("ignoreSkinnedMesh", &Record::ignoreSkinnedMesh)
        .Field("isAttachmentOnly", &Record::isAttachmentOnly);
    // Each path must lead to an object that already has a SkinnedMeshRenderer when the field is
    // read; otherwise ComponentAt throws.
    Engine::ComponentRegistry::Register<VeltoSkinnedMeshCopy>("VeltoSkinnedMeshCopy")
        .Field("readTarget", [](VeltoSkinnedMeshCopy& c, Json v) { c.readTarget = Fields::ComponentAt<Engine::SkinnedMeshRenderer>(v); })
        .Field("setTarget", [](VeltoSkinnedMeshCopy& c, Json v) { c.setTarget = Fields::ComponentAt<Engine::SkinnedMeshRenderer>(v); });
}

void RegisterCameraTypes() {
    using Mover = VeltoCameraSplineMover;
    // The two splines and the camera are references into the copy, whereas the weight curve is
    // stored inline and parsed from its own JSON.
    Engine::ComponentRegistry::Register<Mover>("VeltoCameraSplineMover")
        .Field("cameraTransform", [](Mover& c, Json v) { c.cameraTransform = Fields::TransformAt(v); })
        .Field("splinePosition", [](Mover& c, Json v) { c.splinePosition = Fields::ComponentAt<Engine::SplineContainer>(v); })
        .Field("splineLook", [](Mover& c, Json v) { c.splineLook = Fields::ComponentAt<Engine::SplineContainer>(v); })
        .Field("splineLookWeight", [](Mover& c, Json v) { c.splineLookWeight = Engine::AnimationCurve::FromJson(v); })
        .Field("upAxis", [](Mover& c, Json v) { c.upAxis = Fields::Vector3(v); })
        .Field("lockUp", &Mover::lockUp)
        .Field("cycleDuration", &Mover::cycleDuration)
        .Field("location", &Mover::location)
        .Field("positionSmooth", &Mover::positionSmooth)
        .Field("rotationSmooth", &Mover::rotationSmooth);
}

}  // namespace

// The groups register different names and none reads what another registered, so their order is
// free. A new component belongs in one of them, or in a new group called from here.
void SceneComponentTypes::Register() {
    RegisterBoneTypes();
    RegisterCameraTypes();
    RegisterLayoutTypes();
    RegisterSceneTypes();
}

}  // namespace GameCode::Core
