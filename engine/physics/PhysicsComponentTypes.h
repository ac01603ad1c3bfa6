#pragma once
// Registers the collider component types with the component registry, so that object templates
// and scenes stored as data can hold them.
//
//     Engine::RegisterPhysicsComponentTypes();   // once, before loading data that names them
//     // {"type": "BoxCollider", "fields": {"size": [1, 2, 1], "isTrigger": true}}

namespace Engine {

/// "SphereCollider", "BoxCollider" and "CapsuleCollider"; each takes "isTrigger" and "center"
/// ([x, y, z]); then "radius"; "size" ([x, y, z]); "radius", "height" and "direction" (0, 1, 2).
void RegisterPhysicsComponentTypes();

}  // namespace Engine
