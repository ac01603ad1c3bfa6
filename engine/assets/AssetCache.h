#pragma once
// The local cache of downloaded bundles and the last verified catalogue, in the user's cache
// folder. Bundles are stored under their SHA-256, so a name from a catalogue never becomes a
// path. A download is written to a temporary file and becomes an entry only after its size and
// hash verify; whatever fails or is cut short is removed. A writer holds a lock on its temporary
// file for as long as it lives, and the process removes its own temporary files at exit, so that
// a temporary file nobody holds is known to be left over and is removed at the next start.
//
//     Engine::AssetCache cache(Engine::Application::CacheFolder() / "content");
//     if (!cache.Has(bundle)) {
//         auto writer = cache.BeginWrite(bundle, error);
//         writer->Write(chunk);                     // as the download arrives
//         if (!writer->Commit(error)) fail(error);  // checks size and SHA-256, then renames
//     }
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/assets/ContentCatalog.h"
#include "engine/assets/Sha256.h"

namespace Engine {

class AssetCache {
public:
    static constexpr const char* kBundleFolder = "bundles";
    static constexpr const char* kCatalogFolder = "catalog";
    static constexpr const char* kPartSuffix = ".part";

    /// One bundle download in progress.
    class Writer {
    public:
        Writer(CatalogBundle bundle, std::filesystem::path temporary, std::filesystem::path final, int fd);
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        /// False when the data goes past the bundle's size or cannot be written.
        bool Write(std::span<const std::uint8_t> bytes);
        /// Verifies and renames into place; on any mismatch the temporary file is removed.
        bool Commit(std::string& error);
        void Abort();
        std::uint64_t Written() const { return written_; }
        const CatalogBundle& Bundle() const { return bundle_; }
        /// Where the verified bundle goes.
        const std::filesystem::path& Destination() const { return final_; }

    private:
        CatalogBundle bundle_;
        std::filesystem::path temporary_;
        std::filesystem::path final_;
        int fd_;
        Sha256 hash_;
        std::uint64_t written_ = 0;
        bool failed_ = false;
    };

    explicit AssetCache(std::filesystem::path folder);

    const std::filesystem::path& Folder() const { return folder_; }
    bool Has(const CatalogBundle& bundle) const;
    std::filesystem::path PathOf(const CatalogBundle& bundle) const;
    /// Removes an entry found to be bad.
    void Evict(const CatalogBundle& bundle) const;
    std::unique_ptr<Writer> BeginWrite(const CatalogBundle& bundle, std::string& error) const;
    /// Removes temporary files that no live writer holds (left by a process that ended).
    void RemoveStaleParts() const;

    std::optional<std::string> ReadCatalog(const std::string& fileName) const;
    bool WriteCatalog(const std::string& fileName, const std::string& text, std::string& error) const;

private:
    std::filesystem::path folder_;
};

}  // namespace Engine
