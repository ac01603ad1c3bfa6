#pragma once
// A data asset that carries one reference to another data asset, for authored content and the
// downloaded modules; the core itself reads nothing from it.
//
//     auto holder = std::make_shared<GameAssetHolder>();
//     holder->asset = levelTable;
#include <memory>

#include "engine/core/DataAsset.h"

namespace GameCode::Core {

class GameAssetHolder : public Engine::DataAsset {
public:
    std::shared_ptr<Engine::DataAsset> asset;
};

}  // namespace GameCode::Core
