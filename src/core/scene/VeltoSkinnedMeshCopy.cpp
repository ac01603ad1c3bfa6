/*
 * Carries mesh data between two skeletons in two phases, with the public fields as the store
 * between them. ReadInfo turns the source's bone pointers into names, and WriteInfo turns the
 * names back into transforms under the destination's parent. Each phase runs inside Guarded, so an
 * exception ends that phase and is logged instead of reaching the caller of CopyMeshInfo.
 */
#include "src/core/scene/VeltoSkinnedMeshCopy.h"

#include <exception>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "src/core/foundation/VeltoMath.h"

namespace GameCode::Core {
namespace {

const std::string& NameOf(const Engine::Transform* bone, const char* what) {
    // Throwing here makes the whole read fail, so a source with a hole in its bone list is never
    // copied in part.
    if (bone == nullptr) throw Engine::MissingReference(std::string("VeltoSkinnedMeshCopy: the source has no ") + what);
    return bone->Name();
}

Engine::Transform* FindBelow(const Engine::Transform& root, const std::string& name) {
    Engine::Transform* bone = nullptr;
    return VeltoMath::TrySeekBone(name, root, bone) ? bone : nullptr;
}

// An empty handle means "none"; a destroyed one throws, to be caught and logged. True when the
// half ran to its end.
template <typename F>
bool Guarded(F&& half) {
    try {
        half();
        return true;
    } catch (const std::exception& error) {
        Engine::Log::Error(error.what());
        return false;
    }
}

}  // namespace

void VeltoSkinnedMeshCopy::CopyMeshInfo(Engine::SkinnedMeshRenderer* copyTarget) {
    readTarget = copyTarget;
    // Writing after an empty or broken read would strip the destination of its mesh and bones.
    if (ReadInfo()) WriteInfo();
    Clear();
}

bool VeltoSkinnedMeshCopy::ReadInfo() {
    if (readTarget.IsEmpty()) return false;
    return Guarded([this] {
        const Engine::SkinnedMeshRenderer& source = *readTarget;
        Bounds = source.LocalBounds();
        SharedMesh = source.SharedMesh();
        SharedMaterials = source.SharedMaterials();
        RootBone = NameOf(source.RootBone(), "root bone");
        Bones.clear();
        for (const Engine::Transform* bone : source.Bones()) Bones.push_back(NameOf(bone, "bone at one place of its list"));
    });
}

void VeltoSkinnedMeshCopy::WriteInfo() {
    if (setTarget.IsEmpty()) return;
    Guarded([this] {
        Engine::SkinnedMeshRenderer& destination = *setTarget;
        const Engine::Transform* root = destination.GetTransform().Parent();
        // Without a parent there is no hierarchy to search; the copy ends here with nothing
        // written or logged.
        if (root == nullptr) return;
        Engine::Transform* rootBone = FindBelow(*root, RootBone);
        std::vector<Engine::Transform*> bones;
        bones.reserve(Bones.size());
        // A name that is not found stays in the list as null, because skin weights address bones
        // by index: {Hips, Tail, Chest} without a Tail gives {Hips, null, Chest}, and Chest keeps
        // index 2.
        for (const std::string& name : Bones) bones.push_back(FindBelow(*root, name));
        // The lookups are finished before this first setter, so an exception in them leaves the
        // destination unchanged.
        destination.SetLocalBounds(Bounds);
        destination.ResetBounds();
        destination.SetRootBone(rootBone);
        destination.SetBones(bones);
        destination.SetSharedMesh(SharedMesh);
        destination.SetSharedMaterials(SharedMaterials);
    });
}

// Gives up this component's share of the mesh and materials; readTarget and setTarget stay set.
void VeltoSkinnedMeshCopy::Clear() {
    Bounds = {};
    SharedMesh = nullptr;
    SharedMaterials.clear();
    RootBone.clear();
    Bones.clear();
}

}  // namespace GameCode::Core
