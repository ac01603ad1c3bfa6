#pragma once
// One step of a camera's render, queued by a renderer feature each time a renderer prepares a
// camera. The pass event says where in that camera's render it runs.
//
//     struct TickPass : Engine::RenderPass {
//         void Execute(Engine::Camera& camera) override { Tick(camera); }
//     };
//     pass.renderPassEvent = Engine::RenderPassEvent::BeforeRendering;
#include <cstdint>

namespace Engine {

class Camera;

/// Points in a camera's render at which a queued pass runs.
enum class RenderPassEvent : std::uint8_t {
    BeforeRendering,  ///< after all of the frame's update work, before anything is drawn
};

class RenderPass {
public:
    virtual ~RenderPass() = default;

    RenderPassEvent renderPassEvent = RenderPassEvent::BeforeRendering;

    /// Runs on the main thread during the render of camera.
    virtual void Execute(Camera& camera) = 0;
};

}  // namespace Engine
