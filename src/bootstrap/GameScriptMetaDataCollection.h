#pragma once
// Editor-made data asset listing the ahead-of-time metadata images. The start-up keeps a
// reference to one but reads the metadata from its label at run time, not from here.
//
//     auto collection = std::make_shared<GameCode::Bootstrap::GameScriptMetaDataCollection>();
//     collection->name = GameCode::Bootstrap::GameScriptMetaDataCollection::kDefaultFileName;
//     collection->metaDlls.push_back(metadataAsset);
#include <memory>
#include <vector>

#include "engine/assets/TextAsset.h"
#include "engine/core/DataAsset.h"

namespace GameCode::Bootstrap {

class GameScriptMetaDataCollection : public Engine::DataAsset {
public:
    /// Where an editor offers to create one, and the file name it suggests.
    static constexpr const char* kMenuEntry = "Zez Ovid/Game Script Metadata";
    static constexpr const char* kDefaultFileName = "GameScriptMetaDataCollection";

    std::vector<std::shared_ptr<const Engine::TextAsset>> metaDlls;
};

}  // namespace GameCode::Bootstrap
