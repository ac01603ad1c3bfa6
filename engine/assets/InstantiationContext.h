#pragma once
// While a template copy's fields are being applied, the copy being built: field readers use it
// to point at other objects of the same copy by path. Every object and component of the copy
// exists by then; components have not woken yet.
//
//     Engine::ComponentRegistry::Register<AudioManager>("AudioManager")
//         .Field("poolMusic", [](AudioManager& m, const nlohmann::json& path) {
//             m.poolMusic = Engine::InstantiationContext::Current()->FindObject(path)->GetComponent<MusicPool>();
//         });
#include <string_view>

namespace Engine {

class SceneObject;

class InstantiationContext {
public:
    /// Null outside of field application.
    static const InstantiationContext* Current();

    /// "" is the copy's root; "a/b" a descendant by names. Null when there is none.
    SceneObject* FindObject(std::string_view path) const;
    SceneObject& Root() const { return root_; }

    explicit InstantiationContext(SceneObject& root);
    ~InstantiationContext();
    InstantiationContext(const InstantiationContext&) = delete;
    InstantiationContext& operator=(const InstantiationContext&) = delete;

private:
    SceneObject& root_;
    const InstantiationContext* previous_;
};

}  // namespace Engine
