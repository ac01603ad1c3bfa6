#pragma once
// A bundle: the data of several assets in one file, each under its asset key. The content tool
// writes bundles; the asset system reads them from its cache after their hash has verified.
//
//     Engine::BundleFile bundle;
//     bundle.Add("ui/icon", pngBytes);
//     std::vector<std::uint8_t> file = bundle.Serialize();
//     if (Engine::BundleFile::TryParse(file, bundle, error)) use(*bundle.Find("ui/icon"));
//
// File layout (integers little-endian):
//   offset  size  field
//   0       8     magic "VBUNDLE1"
//   8       4     entry count N
//   then N entries of:
//           4     key length K
//           K     key (UTF-8)
//           8     data length D
//           D     data
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class BundleFile {
public:
    static constexpr std::string_view kMagic = "VBUNDLE1";

    struct Entry {
        std::string key;
        std::vector<std::uint8_t> data;
    };

    void Add(std::string key, std::vector<std::uint8_t> data);
    std::vector<std::uint8_t> Serialize() const;

    static bool TryParse(std::span<const std::uint8_t> bytes, BundleFile& out, std::string& error);
    static bool TryRead(const std::filesystem::path& path, BundleFile& out, std::string& error);

    const std::vector<Entry>& Entries() const { return entries_; }
    /// Null when the bundle holds no such key.
    const std::vector<std::uint8_t>* Find(std::string_view key) const;

private:
    std::vector<Entry> entries_;
};

}  // namespace Engine
