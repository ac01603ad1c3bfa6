/*
 * Keeps bundles by hash and catalogues by name, writing each to a uniquely named temporary file
 * beside its destination and renaming it into place, so readers never meet a half-written entry.
 * For a bundle, BeginWrite hands an open descriptor to a Writer, which hashes the bytes as they
 * are accepted and publishes them only in Commit. Catalogue text is written in one call with no
 * hash check here. RemoveStaleParts depends on the process id that PartPath puts in the names.
 */
#include "engine/assets/AssetCache.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace Engine {
namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> nextPart{1};

// The process id separates processes and the atomic counter separates threads and repeated writes.
// For a final name ab12 and process 4321 the first result is ab12.4321-1.part; RemoveStaleParts
// parses this layout.
fs::path PartPath(const fs::path& final) {
    return final.string() + "." + std::to_string(::getpid()) + "-" + std::to_string(nextPart++) + AssetCache::kPartSuffix;
}

// write may take fewer bytes than asked: if 4 of 10 are accepted, the next round sends the other
// 6.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

// Takes ownership of fd; from then on fd_ = -1 means closed, by either Commit or Abort.
AssetCache::Writer::Writer(CatalogBundle bundle, fs::path temporary, fs::path final, int fd)
    : bundle_(std::move(bundle)), temporary_(std::move(temporary)), final_(std::move(final)), fd_(fd) {}

AssetCache::Writer::~Writer() { Abort(); }

bool AssetCache::Writer::Write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0 || failed_) return false;
    // The size is checked first, so an oversized chunk is not written at all: with 90 of 100 bytes
    // stored, 11 more are refused. Either failure is permanent for this writer.
    if (written_ + bytes.size() > bundle_.size || !WriteAll(fd_, bytes.data(), bytes.size())) {
        failed_ = true;
        return false;
    }
    hash_.Update(bytes);
    written_ += bytes.size();
    return true;
}

bool AssetCache::Writer::Commit(std::string& error) {
    if (fd_ < 0) {
        error = "Bundle " + bundle_.name + " download was already closed";
        return false;
    }
    // Closing comes before the checks because close can report a late write error. Clearing fd_
    // also turns the destructor's Abort into a no-op, so it cannot touch the renamed file.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (failed_ || !closed) {
        error = "Bundle " + bundle_.name + " could not be written to the cache";
    } else if (written_ != bundle_.size) {
        error = "Bundle " + bundle_.name + " is incomplete (" + std::to_string(written_) + " of " +
                std::to_string(bundle_.size) + " bytes)";
    } else if (hash_.FinishHex() != bundle_.sha256) {
        error = "Bundle " + bundle_.name + " failed its integrity check (SHA-256 mismatch)";
    } else {
        std::error_code code;
        fs::rename(temporary_, final_, code);
        if (!code) return true;
        error = "Bundle " + bundle_.name + " could not be stored in the cache: " + code.message();
    }
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    return false;
}

void AssetCache::Writer::Abort() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    std::error_code ignored;
    fs::remove(temporary_, ignored);
}

AssetCache::AssetCache(fs::path folder) : folder_(std::move(folder)) {}

fs::path AssetCache::PathOf(const CatalogBundle& bundle) const { return folder_ / kBundleFolder / bundle.sha256; }

// Compares only the type and size of the entry; the contents are not hashed again.
bool AssetCache::Has(const CatalogBundle& bundle) const {
    std::error_code code;
    const fs::path path = PathOf(bundle);
    return fs::is_regular_file(path, code) && fs::file_size(path, code) == bundle.size && !code;
}

void AssetCache::Evict(const CatalogBundle& bundle) const {
    std::error_code ignored;
    fs::remove(PathOf(bundle), ignored);
}

std::unique_ptr<AssetCache::Writer> AssetCache::BeginWrite(const CatalogBundle& bundle, std::string& error) const {
    std::error_code code;
    fs::create_directories(folder_ / kBundleFolder, code);
    const fs::path final = PathOf(bundle);
    const fs::path temporary = PartPath(final);
    // O_EXCL makes the open fail if the name exists, instead of sharing another writer's file.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (code || fd < 0) {
        error = "Cannot write to the content cache " + (folder_ / kBundleFolder).string();
        return nullptr;
    }
    return std::make_unique<Writer>(bundle, temporary, final, fd);
}

void AssetCache::RemoveStaleParts() const {
    // Several processes may share the cache (server and clients on one machine): only the parts
    // of processes that are gone are removed. A part is named "<sha256>.<pid>-<n>.part".
    std::error_code code;
    for (const auto& entry : fs::directory_iterator(folder_ / kBundleFolder, code)) {
        const fs::path& path = entry.path();
        if (path.extension() != kPartSuffix) continue;
        const std::string stem = path.stem().string();
        const std::size_t dot = stem.find('.');
        const std::size_t dash = stem.find('-', dot == std::string::npos ? 0 : dot);
        if (dot == std::string::npos || dash == std::string::npos) continue;
        // For ab12.4321-1 the dot is at 4 and the dash at 9, so 4 characters from 5 give 4321.
        // Text that is not a number gives 0, which the next line rejects.
        const pid_t pid = static_cast<pid_t>(std::strtol(stem.substr(dot + 1, dash - dot - 1).c_str(), nullptr, 10));
        // Signal 0 only tests whether the process exists. Any error but ESRCH, such as lacking
        // permission, leaves the part in place.
        if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) fs::remove(path, code);
    }
}

// An empty file gives an empty string; nullopt means a refused name or a file that did not open.
std::optional<std::string> AssetCache::ReadCatalog(const std::string& fileName) const {
    if (!ContentCatalog::IsSafeBundleName(fileName)) return std::nullopt;
    std::ifstream file(folder_ / kCatalogFolder / fileName, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool AssetCache::WriteCatalog(const std::string& fileName, const std::string& text, std::string& error) const {
    if (!ContentCatalog::IsSafeBundleName(fileName)) {
        error = "Catalogue name " + fileName + " cannot be cached";
        return false;
    }
    std::error_code code;
    fs::create_directories(folder_ / kCatalogFolder, code);
    const fs::path final = folder_ / kCatalogFolder / fileName;
    const fs::path temporary = PartPath(final);
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        // The flush brings buffered write errors out here, and the enclosing block closes the
        // stream before the rename.
        if (!file || !file.write(text.data(), static_cast<std::streamsize>(text.size())) || !file.flush()) {
            fs::remove(temporary, code);
            error = "Cannot write the catalogue to the cache";
            return false;
        }
    }
    fs::rename(temporary, final, code);
    if (code) {
        fs::remove(temporary, code);
        error = "Cannot write the catalogue to the cache";
        return false;
    }
    return true;
}

}  // namespace Engine
