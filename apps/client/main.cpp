// velto-client. Until the start-up routine joins, it runs the frame loop for a bounded number of
// frames on the real clock with a small scene and prints what happened.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"

namespace {

constexpr int kDefaultFrames = 120;

class Orbiter : public Engine::Component {
public:
    void Update() override {
        angle_ += Engine::Time::DeltaTime();
        GetTransform().SetLocalPosition({std::cos(angle_), 0.0f, std::sin(angle_)});
        ++updates;
    }
    int updates = 0;

private:
    float angle_ = 0.0f;
};

class FrameReporter : public Engine::Component {
public:
    void LateUpdate() override {
        if (Engine::Time::FrameCount() % 60 == 0) {
            Engine::Log::Info(fmt::format("frame {}: {:.2f} s elapsed, {} objects", Engine::Time::FrameCount(),
                                          Engine::Time::UnscaledTime(), Engine::SceneObject::LiveCount()));
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : kDefaultFrames;
    Engine::Application::SetTargetFrameRate(60);
    Engine::SceneManager::LoadScene("scene/demo", Engine::LoadSceneMode::Single);

    Engine::SceneObject& hub = Engine::SceneObject::Create("Hub");
    hub.AddComponent<FrameReporter>();
    auto& orbiter = Engine::SceneObject::Create("Orbiter", &hub.GetTransform()).AddComponent<Orbiter>();

    const int code = Engine::FrameLoop::Run(frames);
    const glm::vec3 p = orbiter.GetTransform().Position();
    std::printf("velto-client: ran %lld frames in %.2f s, %d updates, orbiter at (%.2f, %.2f, %.2f)\n",
                static_cast<long long>(Engine::Time::FrameCount()), Engine::Time::UnscaledTime(), orbiter.updates,
                p.x, p.y, p.z);
    return code;
}
