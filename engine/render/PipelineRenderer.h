#pragma once
// The renderer of the render pipeline: holds renderer features and, for every rendering camera
// each frame (the frame loop's render phase, by camera depth), lets each feature queue its
// passes and then runs the queued passes by pass event. Features live as long as the renderer.
//
//     Engine::PipelineRenderer renderer;
//     renderer.AddFeature(std::make_unique<TickFeature>());   // Create runs here
//     Engine::FrameLoop::Step(1.0f / 60);                        // TickFeature's pass, per camera
#include <memory>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RendererFeature.h"

namespace Engine {

class PipelineRenderer {
public:
    PipelineRenderer();
    PipelineRenderer(const PipelineRenderer&) = delete;
    PipelineRenderer& operator=(const PipelineRenderer&) = delete;

    /// Takes the feature and creates it.
    RendererFeature& AddFeature(std::unique_ptr<RendererFeature> feature);
    std::size_t FeatureCount() const { return features_.size(); }

    /// Queues pass for the camera being prepared; only valid from AddRenderPasses.
    void EnqueuePass(RenderPass& pass);

private:
    void RenderCamera(Camera& camera);

    std::vector<std::unique_ptr<RendererFeature>> features_;
    std::vector<RenderPass*> queue_;
    bool preparing_ = false;
    FrameHook hook_;
};

}  // namespace Engine
