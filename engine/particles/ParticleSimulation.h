#pragma once
// Internal: the frame-loop phase that simulates every active and enabled particle system once a
// frame, after the late update and the network send, before rendering; systems go in the order
// they were created. Anything a system throws is logged and the others go on.
namespace Engine {

class ParticleSystem;

class ParticleSimulation {
public:
    static void Add(ParticleSystem& system);
    static void Remove(ParticleSystem& system);
    /// Simulates every registered system by the frame's scaled delta time.
    static void RunPhase();
};

}  // namespace Engine
