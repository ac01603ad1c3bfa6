#pragma once
// Registers the small scene components of the game core for templates and scenes stored as
// data. Object references are paths inside the copy ("" its root); event calls are lists of
// {"object": path, "method": name, "argument": text} sent with SceneObject::SendMessage.
//
//     GameCode::Core::SceneComponentTypes::Register();   // once, before loading data that names them
//     // {"type": "VeltoNetworkObjectSwitch", "fields": {"serverObjects": ["Spawner"], "clientObjects": ["Hud"]}}

namespace GameCode::Core {

class SceneComponentTypes {
public:
    static void Register();
};

}  // namespace GameCode::Core
