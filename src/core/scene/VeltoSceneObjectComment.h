#pragma once
// A note left on an object for whoever edits the scene; it does nothing at run time.
//
//     {"type": "VeltoSceneObjectComment", "fields": {"commentText": "spawn points live below"}}
#include <string>

#include "engine/core/Component.h"

namespace GameCode::Core {

class VeltoSceneObjectComment final : public Engine::Component {
public:
    std::string commentText;
};

}  // namespace GameCode::Core
