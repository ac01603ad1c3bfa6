#pragma once
// Renderer feature that ticks the camera rig: its one pass, queued for every camera the renderer
// prepares, runs before rendering and performs one manual update of CameraBrainTicker::Instance's
// brain (nothing without a ticker). Two cameras rendering give two updates in that frame.
//
//     Engine::PipelineRenderer renderer;
//     renderer.AddFeature(std::make_unique<GameCode::Character::CameraBrainTickerFeature>());
#include <memory>

#include "engine/render/PipelineRenderer.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RendererFeature.h"

namespace GameCode::Character {

class CameraBrainTickerFeature : public Engine::RendererFeature {
public:
    class RenderPass : public Engine::RenderPass {
    public:
        void Execute(Engine::Camera& camera) override;
    };

    std::unique_ptr<RenderPass> pass;

    void Create() override;
    void AddRenderPasses(Engine::PipelineRenderer& renderer, Engine::Camera& camera) override;
};

}  // namespace GameCode::Character
