#pragma once
// Base of authored plain-data assets (tables, settings, holders): no scene presence, no
// callbacks, shared by whoever loaded them.
//
//     class LevelTable : public Engine::DataAsset { public: std::vector<Row> rows; };
//     auto table = std::make_shared<LevelTable>();
#include <string>

namespace Engine {

class DataAsset {
public:
    virtual ~DataAsset() = default;
    std::string name;
};

}  // namespace Engine
