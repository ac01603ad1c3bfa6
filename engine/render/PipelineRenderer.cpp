#include "engine/render/PipelineRenderer.h"

#include <algorithm>

#include "engine/core/Errors.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"

namespace Engine {

PipelineRenderer::PipelineRenderer()
    : hook_(Camera::AddBeforeRenderPass([this](Camera& camera) { RenderCamera(camera); })) {}

RendererFeature& PipelineRenderer::AddFeature(std::unique_ptr<RendererFeature> feature) {
    if (feature == nullptr) throw std::invalid_argument("AddFeature: no feature");
    RendererFeature& added = *feature;
    features_.push_back(std::move(feature));
    added.Create();
    return added;
}

void PipelineRenderer::EnqueuePass(RenderPass& pass) {
    if (!preparing_) throw InvalidOperation("EnqueuePass is only valid while a camera is being prepared");
    queue_.push_back(&pass);
}

void PipelineRenderer::RenderCamera(Camera& camera) {
    queue_.clear();
    preparing_ = true;
    for (const auto& feature : features_) Guarded([&] { feature->AddRenderPasses(*this, camera); });
    preparing_ = false;
    std::stable_sort(queue_.begin(), queue_.end(),
                     [](const RenderPass* a, const RenderPass* b) { return a->renderPassEvent < b->renderPassEvent; });
    // A pass may disable or destroy the camera it runs for; the rest of its passes still run
    // against the same render, as the render was already under way.
    for (RenderPass* pass : queue_) Guarded([&] { pass->Execute(camera); });
}

}  // namespace Engine
