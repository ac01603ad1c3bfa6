#pragma once
// A text or byte asset as stored (the downloaded modules' code and symbol images among them).
//
//     auto load = Engine::Assets::LoadAssetsAsync<Engine::TextAsset>("hotdll", [](const auto& asset) {
//         Engine::Log::Info("Compile Code Dll:" + asset->Name());
//     });
//     std::span<const std::uint8_t> code = load.Result().front()->Bytes();
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class TextAsset {
public:
    TextAsset(std::string name, std::vector<std::uint8_t> bytes) : name_(std::move(name)), bytes_(std::move(bytes)) {}

    const std::string& Name() const { return name_; }
    std::span<const std::uint8_t> Bytes() const { return bytes_; }
    std::string_view Text() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

private:
    std::string name_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace Engine
