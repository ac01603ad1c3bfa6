#include "engine/assets/AssetCache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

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

// The temporary files of this process's live writers. Nothing goes on from them once the process
// ends, so they are removed at exit. Never destroyed: the writer thread may still commit then.
struct HeldParts {
    std::mutex mutex;
    std::set<std::string> paths;
    pid_t owner = ::getpid();
};

void RemoveHeldPartsAtExit();

HeldParts& Held() {
    static HeldParts* parts = [] {
        auto* made = new HeldParts();
        std::atexit(RemoveHeldPartsAtExit);
        return made;
    }();
    return *parts;
}

void RemoveHeldPartsAtExit() {
    HeldParts& parts = Held();
    std::lock_guard lock(parts.mutex);
    // A forked child that exits leaves its parent's files alone.
    if (parts.owner != ::getpid()) return;
    for (const std::string& path : parts.paths) ::unlink(path.c_str());
}

void Hold(const fs::path& path) {
    std::lock_guard lock(Held().mutex);
    Held().paths.insert(path.string());
}

void Forget(const fs::path& path) {
    std::lock_guard lock(Held().mutex);
    Held().paths.erase(path.string());
}

// True while some writer, of this process or another, has the file open: it holds its lock.
bool IsHeld(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno != ELOOP;  // a link is no writer's; anything unreadable is left alone
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

}  // namespace

AssetCache::Writer::Writer(CatalogBundle bundle, fs::path temporary, fs::path final, int fd)
    : bundle_(std::move(bundle)), temporary_(std::move(temporary)), final_(std::move(final)), fd_(fd) {
    Hold(temporary_);
}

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
    if (failed_) {
        error = "Bundle " + bundle_.name + " could not be written to the cache";
    } else if (written_ != bundle_.size) {
        error = "Bundle " + bundle_.name + " is incomplete (" + std::to_string(written_) + " of " +
                std::to_string(bundle_.size) + " bytes)";
    } else if (hash_.FinishHex() != bundle_.sha256) {
        error = "Bundle " + bundle_.name + " failed its integrity check (SHA-256 mismatch)";
    } else {
        // Renamed while the lock is held, so that no other process takes the file for a left-over.
        std::error_code code;
        fs::rename(temporary_, final_, code);
        if (!code) {
            if (::close(fd_) == 0) {
                fd_ = -1;
                Forget(temporary_);
                return true;
            }
            fs::remove(final_, code);
            error = "Bundle " + bundle_.name + " could not be written to the cache";
        } else {
            error = "Bundle " + bundle_.name + " could not be stored in the cache: " + code.message();
        }
    }
    Abort();
    return false;
}

void AssetCache::Writer::Abort() {
    if (fd_ < 0) return;
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    ::close(fd_);
    fd_ = -1;
    Forget(temporary_);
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
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Locked at once: another process's clean-up takes an unlocked part for a left-over.
    if (code || fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0) {
            ::unlink(temporary.c_str());
            ::close(fd);
        }
        error = "Cannot write to the content cache " + (folder_ / kBundleFolder).string();
        return nullptr;
    }
    return std::make_unique<Writer>(bundle, temporary, final, fd);
}

void AssetCache::RemoveStaleParts() const {
    // Several processes may share the cache (server and clients on one machine), and a process of
    // an earlier run may have had the same pid: only a part that no writer holds is left over.
    std::error_code code;
    for (const auto& entry : fs::directory_iterator(folder_ / kBundleFolder, code)) {
        const fs::path& path = entry.path();
        std::error_code ignored;
        if (path.extension() == kPartSuffix && !IsHeld(path)) fs::remove(path, ignored);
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
