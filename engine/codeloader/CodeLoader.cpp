/*
 * Turns module bytes into a loaded CodeModule. TryLoad checks the name and the digest, copies code
 * and symbols into sealed memory files, opens the code through its /proc/self/fd path and reads
 * the exported descriptor into type and method lists; a refused descriptor unloads the library
 * again. The helpers report failure through an error text, to which TryLoad adds the module's
 * name. RegisterMetadata is separate: it compares stated requirements with the running process and
 * stores nothing.
 */
#include "engine/codeloader/CodeLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <utility>

#include "engine/core/Log.h"

namespace Engine {
namespace {

constexpr std::string_view kProcFdPrefix = "/proc/self/fd/";
constexpr std::string_view kSymbolSuffix = ".pdb";
constexpr std::string_view kAbiKey = "abiVersion";
constexpr std::string_view kRequiresKey = "requires";
// Two hex digits per byte: 32 digest bytes give 64 characters.
constexpr std::size_t kDigestHexLength = 2 * crypto_hash_sha256_BYTES;
// Sealed memory cannot change between the check and the dynamic linker reading it.
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// Sole owner of a descriptor, with -1 meaning none. Moving empties the source, so a number is
// closed once; Release hands the number to the caller, who must then keep or close it.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor() { Close(); }

    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Close() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

std::string ModulePrefix(const std::string& name) { return "module " + name + ": "; }

std::string ErrnoText(std::string_view what) { return std::string(what) + " failed: " + std::strerror(errno); }

bool IsHexDigest(std::string_view text) {
    return text.size() == kDigestHexLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string ToLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// A bad name throws, unlike the load failures that TryLoad returns as text. The longest name plus
// the symbol suffix is 200 + 4 = 204 bytes, within the 249 that memfd_create accepts.
void CheckName(const std::string& name) {
    if (name.empty() || name.size() > CodeLoader::kMaxNameLength || name.find('/') != std::string::npos) {
        throw std::invalid_argument("not a module name: '" + name + "'");
    }
}

// One write may take only part of the data: if 4 of 10 bytes go through, the span shrinks to the
// last 6 and the loop continues. An interrupted call is repeated, and an empty span succeeds
// without writing.
bool TryWriteAll(int fd, std::span<const std::uint8_t> bytes, std::string& error) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error = ErrnoText("write to memory file");
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// The order matters: the file must allow sealing when created, and the bytes must be written
// before the write seal forbids it. `out` is assigned only on full success; on failure the local
// descriptor closes itself.
bool TryMakeSealedMemory(const std::string& name, std::span<const std::uint8_t> bytes, FileDescriptor& out,
                         std::string& error) {
    FileDescriptor fd(::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd.Get() < 0) {
        error = ErrnoText("memfd_create");
        return false;
    }
    if (!TryWriteAll(fd.Get(), bytes, error)) return false;
    if (::fcntl(fd.Get(), F_ADD_SEALS, kSeals) != 0) {
        error = ErrnoText("sealing the memory file");
        return false;
    }
    out = std::move(fd);
    return true;
}

std::string DlError() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown dynamic linker error";
}

// dlsym also searches the module's dependencies; the descriptor must be the module's own.
bool IsDefinedIn(void* handle, const void* symbol) {
    link_map* own = nullptr;
    link_map* found = nullptr;
    Dl_info info{};
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0) return false;
    if (::dladdr1(symbol, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) == 0) return false;
    return own == found;
}

bool TryReadMethods(const VeltoModuleType& type, std::vector<ModuleMethod>& methods, std::string& error) {
    // The limit and the null pointer are checked before a span is built over the array, so the
    // loop below never starts from a null list with a nonzero count.
    if (type.methodCount > CodeLoader::kMaxMethodsPerType || (type.methodCount > 0 && type.methods == nullptr)) {
        error = "type " + std::string(type.fullName) + " has a malformed method list";
        return false;
    }
    std::set<std::string, std::less<>> seen;
    for (const VeltoModuleMethod& method : std::span(type.methods, type.methodCount)) {
        // The null and empty tests come first because the set insert reads the name as a string.
        // Insert also reports duplicates: a second "WarmUp" in one type makes it return false and
        // refuses the module.
        if (method.name == nullptr || *method.name == '\0' || method.signature == nullptr || method.invoke == nullptr ||
            !seen.insert(method.name).second) {
            error = "type " + std::string(type.fullName) + " has a malformed or repeated method";
            return false;
        }
        methods.emplace_back(method.name, method.signature, method.invoke);
    }
    return true;
}

bool TryReadTypes(const VeltoModuleDescriptor& descriptor, std::vector<ModuleType>& types, std::string& error) {
    if (descriptor.typeCount > CodeLoader::kMaxTypes || (descriptor.typeCount > 0 && descriptor.types == nullptr)) {
        error = "the descriptor's type list is malformed";
        return false;
    }
    std::set<std::string, std::less<>> seen;
    // Names must be unique within the module. The method lists are gathered per type, so two types
    // may each have a method of the same name.
    for (const VeltoModuleType& type : std::span(descriptor.types, descriptor.typeCount)) {
        if (type.fullName == nullptr || *type.fullName == '\0' || !seen.insert(type.fullName).second) {
            error = "the descriptor holds a type without a name or a repeated type";
            return false;
        }
        std::vector<ModuleMethod> methods;
        if (!TryReadMethods(type, methods, error)) return false;
        types.emplace_back(type.fullName, std::move(methods));
    }
    return true;
}

bool TryReadDescriptor(void* handle, const std::string& name, std::vector<ModuleType>& types, std::string& error) {
    const auto* descriptor = static_cast<const VeltoModuleDescriptor*>(::dlsym(handle, kModuleDescriptorSymbol));
    if (descriptor == nullptr || !IsDefinedIn(handle, descriptor)) {
        error = std::string("exports no ") + kModuleDescriptorSymbol;
        return false;
    }
    // Checked before the name and type list are read, since a descriptor built for another ABI may
    // lay out those fields differently.
    if (descriptor->abiVersion != CodeLoader::kAbiVersion) {
        error = "built for loader ABI " + std::to_string(descriptor->abiVersion) + ", this system has " +
                std::to_string(CodeLoader::kAbiVersion);
        return false;
    }
    if (descriptor->moduleName == nullptr || name != descriptor->moduleName) {
        error = "its descriptor names module '" +
                std::string(descriptor->moduleName != nullptr ? descriptor->moduleName : "") + "'";
        return false;
    }
    return TryReadTypes(*descriptor, types, error);
}

// The dynamic linker knows a loaded object by its path, so while the object stays loaded its
// "/proc/self/fd/<n>" must stay open: a reused number would hand out the old module again.
void Unload(void* handle, const std::string& path, FileDescriptor& codeFd) {
    ::dlclose(handle);
    // RTLD_NOLOAD loads nothing; it returns a handle only if the object is still resident, for
    // instance because something else holds a reference. That handle counts as a new reference,
    // hence the second dlclose below.
    void* stillLoaded = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (stillLoaded == nullptr) {
        codeFd.Close();
        return;
    }
    ::dlclose(stillLoaded);
    // Gives up ownership without closing, which keeps the number occupied for the rest of the
    // process.
    codeFd.Release();
}

bool IsLibraryLoaded(const std::string& library) {
    // Asks only about libraries already in the process, so checking metadata never loads one. The
    // reference gained by a hit is given back.
    void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

bool IsBareLibraryName(const nlohmann::json& entry) {
    if (!entry.is_string()) return false;
    const auto& text = entry.get_ref<const std::string&>();
    return !text.empty() && text.find('/') == std::string::npos;
}

CodeLoader::MetadataResult Reject(CodeLoader::MetadataResult result, const std::string& reason) {
    Log::Warning("Module metadata refused (" + std::to_string(static_cast<int>(result)) + "): " + reason);
    return result;
}

}  // namespace

std::string CodeLoader::Sha256Hex(std::span<const std::uint8_t> bytes) {
    // Runs once, on the first call; sodium_init returns 0 or 1 on success and -1 on failure. A
    // failure is remembered, so every later call throws too.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    // 64 digits plus the terminating zero that sodium_bin2hex writes.
    char hex[kDigestHexLength + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

CodeLoader::MetadataResult CodeLoader::RegisterMetadata(std::span<const std::uint8_t> metadata) {
    // The last argument turns parse exceptions off, so bad input yields a discarded value that is
    // reported as Malformed.
    const auto document = nlohmann::json::parse(metadata.begin(), metadata.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return Reject(MetadataResult::Malformed, "not a JSON object");
    const auto abi = document.find(kAbiKey);
    const auto required = document.find(kRequiresKey);
    // Each find result is compared with end before it is used. An abiVersion of -1 or 1.0 is not
    // an unsigned number and counts as Malformed, while 2 passes here and becomes AbiMismatch
    // below.
    if (abi == document.end() || !abi->is_number_unsigned() || required == document.end() || !required->is_array() ||
        !std::all_of(required->begin(), required->end(), IsBareLibraryName)) {
        return Reject(MetadataResult::Malformed, "expected abiVersion and a list of library names in requires");
    }
    if (abi->get<std::uint64_t>() != kAbiVersion) {
        return Reject(MetadataResult::AbiMismatch, "stated for ABI " + abi->dump() + ", this system has " +
                                                       std::to_string(kAbiVersion));
    }
    // Stops at the first library that is absent; an empty list is accepted.
    for (const auto& library : *required) {
        const auto& name = library.get_ref<const std::string&>();
        if (!IsLibraryLoaded(name)) return Reject(MetadataResult::MissingLibrary, name + " is not part of this process");
    }
    return MetadataResult::Accepted;
}

bool CodeLoader::TryLoad(const std::string& name, std::span<const std::uint8_t> code,
                         std::span<const std::uint8_t> symbols, std::string_view expectedCodeSha256,
                         std::shared_ptr<const CodeModule>& module, std::string& error) {
    CheckName(name);
    const std::string prefix = ModulePrefix(name);
    if (code.empty()) {
        error = prefix + "no code bytes; not loaded";
        return false;
    }
    if (!IsHexDigest(expectedCodeSha256)) {
        error = prefix + "the catalogue lists no valid SHA-256 for its code; not loaded";
        return false;
    }
    const std::string actual = Sha256Hex(code);
    // Sha256Hex gives lower case, so an upper-case catalogue digest must be lowered before the
    // comparison.
    const std::string expected = ToLower(expectedCodeSha256);
    // Must stay ahead of dlopen, which runs the library's initialisers before it returns: a later
    // check would come after module code had already run.
    if (actual != expected) {
        error = prefix + "code SHA-256 " + actual + " does not match the catalogue's " + expected + "; not loaded";
        return false;
    }
    FileDescriptor codeFd;
    FileDescriptor symbolFd;
    if (!TryMakeSealedMemory(name, code, codeFd, error) ||
        !TryMakeSealedMemory(name + std::string(kSymbolSuffix), symbols, symbolFd, error)) {
        error = prefix + error;
        return false;
    }
    const std::string path = std::string(kProcFdPrefix) + std::to_string(codeFd.Get());
    // RTLD_NOW makes unresolved symbols fail here rather than at a first call, and RTLD_LOCAL
    // keeps the module's symbols out of the lookup for objects loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = prefix + DlError();
        return false;
    }
    std::vector<ModuleType> types;
    if (!TryReadDescriptor(handle, name, types, error)) {
        Unload(handle, path, codeFd);
        error = prefix + error + "; not loaded";
        return false;
    }
    // From here the module owns both descriptors; Release keeps the local wrappers from closing
    // them on return. `module` is replaced only on this path, so a failed load leaves the caller's
    // pointer as it was.
    module.reset(new CodeModule(name, actual, handle, std::move(types), codeFd.Release(), symbolFd.Release(),
                                symbols.size()));
    return true;
}

}  // namespace Engine
