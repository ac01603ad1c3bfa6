/*
 * Turns a list of keyed byte blobs into one flat file image and back. Serialize writes the header
 * and entries through Append, and TryParse walks the same fields in the same order through Reader,
 * so a layout change has to be made in both. TryRead only brings a file into memory and hands it
 * to TryParse. Keys stay unique because both Add and TryParse look a key up with Find before
 * storing it.
 */
#include "engine/assets/BundleFile.h"

#include <fstream>
#include <stdexcept>

namespace Engine {
namespace {

// Shifts the value out lowest byte first, so the output does not depend on the machine's byte
// order: a 32-bit 258 becomes 02 01 00 00.
template <typename T>
void Append(std::vector<std::uint8_t>& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Cursor over borrowed bytes, which must outlive it and the spans it hands out. offset_ never
// passes the end, and a failed call leaves it where it was.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    template <typename T>
    bool Read(T& value) {
        if (bytes_.size() - offset_ < sizeof(T)) return false;
        value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(bytes_[offset_ + i]) << (8 * i);
        offset_ += sizeof(T);
        return true;
    }
    bool Take(std::uint64_t length, std::span<const std::uint8_t>& out) {
        // Compares with what is left instead of adding length to offset_, since a huge 64-bit
        // length from the file could wrap the sum and pass.
        if (bytes_.size() - offset_ < length) return false;
        out = bytes_.subspan(offset_, static_cast<std::size_t>(length));
        offset_ += static_cast<std::size_t>(length);
        return true;
    }
    bool AtEnd() const { return offset_ == bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

}  // namespace

void BundleFile::Add(std::string key, std::vector<std::uint8_t> data) {
    if (Find(key) != nullptr) throw std::invalid_argument("Bundle already holds " + key);
    entries_.push_back({std::move(key), std::move(data)});
}

std::vector<std::uint8_t> BundleFile::Serialize() const {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    Append(out, static_cast<std::uint32_t>(entries_.size()));
    // Entries go out in the order they were added. One entry with a 7-byte key and 3 data bytes
    // gives 12 + 4 + 7 + 8 + 3 = 34 bytes.
    for (const Entry& entry : entries_) {
        Append(out, static_cast<std::uint32_t>(entry.key.size()));
        out.insert(out.end(), entry.key.begin(), entry.key.end());
        Append(out, static_cast<std::uint64_t>(entry.data.size()));
        out.insert(out.end(), entry.data.begin(), entry.data.end());
    }
    return out;
}

bool BundleFile::TryParse(std::span<const std::uint8_t> bytes, BundleFile& out, std::string& error) {
    Reader reader(bytes);
    std::span<const std::uint8_t> magic;
    std::uint32_t count = 0;
    if (!reader.Take(kMagic.size(), magic) || std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size()) != kMagic ||
        !reader.Read(count)) {
        error = "Not a bundle file";
        return false;
    }
    // Filled aside and moved to out at the end, so a failed parse leaves the caller's bundle
    // untouched.
    BundleFile bundle;
    // Nothing is reserved from count: an overstated count simply runs out of bytes at the first
    // absent entry.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t keyLength = 0;
        std::uint64_t dataLength = 0;
        std::span<const std::uint8_t> key;
        std::span<const std::uint8_t> data;
        if (!reader.Read(keyLength) || !reader.Take(keyLength, key) || !reader.Read(dataLength) ||
            !reader.Take(dataLength, data)) {
            error = "Bundle file is cut short";
            return false;
        }
        std::string keyText(key.begin(), key.end());
        if (bundle.Find(keyText) != nullptr) {
            error = "Bundle file holds " + keyText + " twice";
            return false;
        }
        bundle.entries_.push_back({std::move(keyText), std::vector<std::uint8_t>(data.begin(), data.end())});
    }
    if (!reader.AtEnd()) {
        error = "Bundle file has trailing bytes";
        return false;
    }
    out = std::move(bundle);
    return true;
}

bool BundleFile::TryRead(const std::filesystem::path& path, BundleFile& out, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "Cannot open bundle " + path.filename().string();
        return false;
    }
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    // On failure file_size returns the largest value, which must not become the buffer size.
    std::vector<std::uint8_t> bytes(code ? 0 : static_cast<std::size_t>(size));
    // Reading fewer bytes than the size announced sets the stream's fail state, so a file that
    // shrank meanwhile is refused here.
    if (code || !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        error = "Cannot read bundle " + path.filename().string();
        return false;
    }
    return TryParse(bytes, out, error);
}

// Linear search. The pointer refers into entries_, so a later Add may invalidate it.
const std::vector<std::uint8_t>* BundleFile::Find(std::string_view key) const {
    for (const Entry& entry : entries_) {
        if (entry.key == key) return &entry.data;
    }
    return nullptr;
}

}  // namespace Engine
