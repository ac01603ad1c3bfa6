#pragma once
// A parameterless callback that knows its target object and method, so that it can be removed
// by equality (same target, same method) and described in the music trace as
// "<target type>.<method>" ("static.<method>" without a target).
//
//     auto next = GameAudioCallback::Bind(*this, &GameSceneMusicGroup::PlayNextMusic, "PlayNextMusic");
//     audio->AddMusicEndCallback(next);
//     audio->RemoveMusicEndCallback(next);
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>

namespace GameCode::Core {

struct GameAudioCallback {
    std::function<void()> invoke;
    /// Identity of the target object; null for a static function.
    const void* target = nullptr;
    /// Full (namespace-qualified) type name of the target; empty for a static function.
    std::string targetTypeName;
    std::string methodName;

    template <typename T>
    static GameAudioCallback Bind(T& object, void (T::*method)(), std::string methodName) {
        T* self = &object;
        return {[self, method] { (self->*method)(); }, self, FullTypeName(typeid(T)), std::move(methodName)};
    }
    static GameAudioCallback Static(std::function<void()> function, std::string methodName) {
        return {std::move(function), nullptr, "", std::move(methodName)};
    }

    bool operator==(const GameAudioCallback& other) const {
        return target == other.target && targetTypeName == other.targetTypeName && methodName == other.methodName;
    }

    /// "null" for an absent callback; otherwise type (or "static") + "." + method.
    static std::string Describe(const std::optional<GameAudioCallback>& callback);
    static std::string FullTypeName(const std::type_info& type);
};

}  // namespace GameCode::Core
