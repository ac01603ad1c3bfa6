#include "src/core/camera/CameraBrainTickerFeature.h"

#include "src/core/camera/CameraBrainTicker.h"

namespace GameCode::Character {

void CameraBrainTickerFeature::RenderPass::Execute(Engine::Camera& /*camera*/) {
    if (CameraBrainTicker* ticker = CameraBrainTicker::Instance.Get()) ticker->Tick();
}

void CameraBrainTickerFeature::Create() {
    pass = std::make_unique<RenderPass>();
    pass->renderPassEvent = Engine::RenderPassEvent::BeforeRendering;
}

void CameraBrainTickerFeature::AddRenderPasses(Engine::PipelineRenderer& renderer, Engine::Camera& /*camera*/) {
    if (pass) renderer.EnqueuePass(*pass);
}

}  // namespace GameCode::Character
