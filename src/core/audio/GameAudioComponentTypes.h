#pragma once
// Registers the audio component types (the engine's AudioSource and AudioListener included) with
// the component registry, so that templates and scenes stored as data can build them. Clips are
// named by asset key and loaded when the component is built; an object path ("" the copy's root,
// "a/b" below it) points at a component of the same copy; a mixer group is named.
//
//     GameAudioComponentTypes::Register();    // once, before the audio template is instantiated
//
//     {"type": "AudioSource", "fields": {"clip": "audio/click", "loop": false, "playOnAwake": false,
//                                         "spatialBlend": 1, "outputAudioMixerGroup": "Battle"}}
namespace GameCode::Core {

class GameAudioComponentTypes {
public:
    static void Register();
};

}  // namespace GameCode::Core
