#pragma once
// Base of the process-wide services that need the client/server gate, an asynchronous set-up or
// a per-frame tick. An instance exists only once its type's Warmup ran; it lives on a hidden
// object of its own that survives scene loads, and ticks only after InitAsync finished.
//
//     class AudioService : public VeltoSingleton<AudioService> {
//         bool IsClientOnly() const override { return true; }
//         Engine::Task<void> InitAsync() override { co_await LoadBanks(); }
//         ...
//     };
//     AudioService* audio = co_await AudioService::Warmup();   // null when the role refuses it
//     AudioService* found = nullptr;
//     if (AudioService::TryGetSingleton(found)) found->Play();
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include <cxxabi.h>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/tasks/Task.h"
#include "engine/tasks/TaskWaits.h"
#include "src/packages/singleton/VeltoSingletonSettings.h"

namespace VorirUvazu::Singleton {

namespace detail {
/// The type's name without namespaces, as the singleton's object is named after it.
std::string SimpleTypeName(const std::type_info& type);
}  // namespace detail

template <typename T>
class VeltoSingleton : public Engine::Component {
public:
    /// Creates and sets up the instance if there is none. Completes with the instance (ready or
    /// not yet), or null when the role gate refuses T. Overlapping calls share one creation. When
    /// InitAsync fails, the instance is released and unregistered and the call fails with it.
    static Engine::Task<T*> Warmup();
    static bool TryGetSingleton(T*& singleton);
    static bool TryGetSingletonWithoutAutoCreateInsideEditor(T*& singleton) { return TryGetSingleton(singleton); }

    virtual bool IsClientOnly() const { return false; }
    virtual bool IsServerOnly() const { return false; }

    void Update() final {
        if (m_isReady) SingletonTick(Engine::Time::DeltaTime());
    }
    void LateUpdate() final {
        if (m_isReady) SingletonLateTick(Engine::Time::DeltaTime());
    }
    void OnDestroy() final;

protected:
    VeltoSingleton() = default;

    /// The synchronous form; the framework never calls it.
    virtual bool CheckAndExecuteSpecialCreation(T*& newInstance) {
        newInstance = nullptr;
        return false;
    }
    /// Waits for the next run of the update phase, then returns null. An override may return an
    /// instance of T on another object, which then replaces the new one.
    virtual Engine::Task<T*> CheckAndExecuteSpecialCreation();
    virtual void SingletonTick(float /*deltaTime*/) {}
    virtual void SingletonLateTick(float /*deltaTime*/) {}
    /// Set-up for editor tooling; the running program never calls it.
    virtual void InitSyncInEditor() = 0;
    virtual Engine::Task<void> InitAsync() = 0;
    virtual void ReleaseMemory(bool isQuitingPlayMode) = 0;

    static bool InstanceExist() { return m_instanceExist; }
    static T* DirectInstance() { return m_instance.Get(); }

private:
    static Engine::Task<T*> Create();
    /// After a failed InitAsync: releases the instance and forgets it, so the next Warmup starts
    /// afresh instead of handing out a service that never started.
    static void Unregister(const Engine::Ref<T>& failed, bool ownObject);

    // One set per closed type T.
    static inline bool m_instanceExist = false;
    static inline bool m_instanceForbidden = false;
    static inline Engine::Ref<T> m_instance;
    /// The creation under way, from object creation to registration; overlapping Warmup calls
    /// wait for it instead of making a second instance.
    struct Creation {
        bool done = false;
        std::exception_ptr failure;
    };
    static inline std::shared_ptr<Creation> s_creating;

    bool m_ignoreDestroyCallback = false;
    bool m_isReady = false;
};

template <typename T>
bool VeltoSingleton<T>::TryGetSingleton(T*& singleton) {
    singleton = (m_instanceExist && !m_instanceForbidden) ? m_instance.Get() : nullptr;
    return singleton != nullptr;
}

template <typename T>
Engine::Task<T*> VeltoSingleton<T>::CheckAndExecuteSpecialCreation() {
    co_await Engine::Yield(Engine::ContinuationPhase::Update);
    co_return nullptr;
}

template <typename T>
Engine::Task<T*> VeltoSingleton<T>::Warmup() {
    if (m_instanceExist) co_return m_instance.Get();
    // The local keeps the shared state alive; the predicate only borrows it, because GCC 12 may
    // destroy captures of an awaited temporary twice.
    std::shared_ptr<Creation> creating = s_creating;
    if (creating) {
        const Creation* state = creating.get();
        co_await Engine::WaitUntil([state] { return state->done; });
        if (creating->failure) std::rethrow_exception(creating->failure);
        co_return m_instance.Get();
    }
    co_return co_await Create();
}

template <typename T>
Engine::Task<T*> VeltoSingleton<T>::Create() {
    Engine::SceneObject& object =
        Engine::SceneObject::Create(std::string("[").append(detail::SimpleTypeName(typeid(T))).append("]"));
    T& created = object.AddComponent<T>();
    m_instance = &created;

    // Client-only is tested first; server-only is read only when that test lets the type pass.
    if ((created.IsClientOnly() && VeltoSingletonSettings::AsServer) ||
        (created.IsServerOnly() && !VeltoSingletonSettings::AsServer)) {
        m_instanceForbidden = true;
        m_instance.Reset();
        Engine::Destroy(object);
        co_return nullptr;
    }

    auto creating = std::make_shared<Creation>();
    s_creating = creating;
    Engine::Ref<T> kept = &created;
    Engine::Ref<Engine::SceneObject> keptObject = &object;
    bool ownObject = true;
    try {
        // Through the base: the hooks are protected in the services.
        VeltoSingleton& base = created;
        Engine::Ref<T> special = co_await base.CheckAndExecuteSpecialCreation();
        if (special) {
            // The hook's instance replaces the new one; the new object goes without ReleaseMemory.
            if (T* fresh = kept.Get()) fresh->m_ignoreDestroyCallback = true;
            if (Engine::SceneObject* fresh = keptObject.Get()) Engine::Destroy(*fresh);
            m_instance = special;
            kept = special;
            ownObject = false;
        } else if (!kept) {
            throw Engine::InvalidOperation("the object of " + detail::SimpleTypeName(typeid(T)) +
                                           " was destroyed before its set-up could run");
        } else {
            kept->Owner().SetHiddenFromHierarchy(true);
        }
    } catch (...) {
        s_creating.reset();
        creating->failure = std::current_exception();
        creating->done = true;
        throw;
    }
    m_instanceExist = true;
    s_creating.reset();
    creating->done = true;
    kept->Owner().DontDestroyOnLoad();

    std::exception_ptr initFailure;
    try {
        co_await static_cast<VeltoSingleton&>(*kept).InitAsync();
    } catch (...) {
        initFailure = std::current_exception();
    }
    if (initFailure) {
        Unregister(kept, ownObject);
        std::rethrow_exception(initFailure);
    }
    if (T* ready = kept.Get()) ready->m_isReady = true;
    co_return kept.Get();
}

template <typename T>
void VeltoSingleton<T>::Unregister(const Engine::Ref<T>& failed, bool ownObject) {
    T* instance = failed.Get();
    // Destroyed meanwhile: its destroy callback already released it, and a newer instance may
    // be registered by now.
    if (instance == nullptr || m_instance.Get() != instance) return;
    m_instanceExist = false;
    m_instance.Reset();
    instance->m_ignoreDestroyCallback = true;
    try {
        static_cast<VeltoSingleton&>(*instance).ReleaseMemory(false);
    } catch (...) {
        Engine::Log::CurrentException();
    }
    // An instance handed in by the special-creation hook keeps the object it came with.
    if (ownObject) Engine::Destroy(instance->Owner());
}

template <typename T>
void VeltoSingleton<T>::OnDestroy() {
    if (m_ignoreDestroyCallback || m_instanceForbidden) return;
    // Only the registered instance unregisters: a stray component of T (a failed creation's
    // object, say) going away must not take the live service with it.
    if (!m_instanceExist || m_instance.Get() != static_cast<T*>(this)) return;
    ReleaseMemory(false);
    m_instanceExist = false;
    m_instance.Reset();
}

}  // namespace VorirUvazu::Singleton
