#pragma once
// Registers the effect components for templates and scenes stored as data.
//
//     GameCode::Fx::FxComponentTypes::Register();   // once, before loading data that names them
//     // {"type": "ObjectFan", "fields": {"rotateTransform": "Blades", "rotateVelocity": [0, 0, 90]}}

namespace GameCode::Fx {

class FxComponentTypes {
public:
    /// "VeltoBackgroundRotate" (materials: an object path, meaning that object's renderer's first
    /// shared material, or a material description), "ObjectFan" and "VeltoSimpleTrigger" ("audios"
    /// as clip keys, "particleSystem" as an object path).
    static void Register();
};

}  // namespace GameCode::Fx
