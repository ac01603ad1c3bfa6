#pragma once
// A piece of a pipeline renderer: made once when the renderer takes it (Create), then asked to
// queue its passes each time the renderer prepares a camera (AddRenderPasses).
//
//     class TickFeature : public Engine::RendererFeature {
//         void Create() override { pass_.renderPassEvent = Engine::RenderPassEvent::BeforeRendering; }
//         void AddRenderPasses(Engine::PipelineRenderer& r, Engine::Camera&) override { r.EnqueuePass(pass_); }
//         TickPass pass_;
//     };
namespace Engine {

class Camera;
class PipelineRenderer;

class RendererFeature {
public:
    virtual ~RendererFeature() = default;

    virtual void Create() = 0;
    virtual void AddRenderPasses(PipelineRenderer& renderer, Camera& camera) = 0;
};

}  // namespace Engine
