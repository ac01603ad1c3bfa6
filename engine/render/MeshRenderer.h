#pragma once
// The renderer of a plain (not skinned) mesh. Templates and scenes stored as data name it
// "MeshRenderer" and give its materials by slot, each written as Material::FromJson reads it
// (null leaves a slot empty):
//
//     {"type": "MeshRenderer", "fields": {"materials": [{"name": "Body", "floats": {"_Alpha": 1}}]}}
#include "engine/render/Renderer.h"

namespace Engine {

class MeshRenderer final : public Renderer {};

}  // namespace Engine
