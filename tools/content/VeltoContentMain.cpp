// velto-content: builds and signs content directories, and makes signing keys.
//
//   velto-content keygen --secret FILE [--public FILE] [--keep]
//                                                    new key pair (or the kept one); prints the public
//                                                    key, the clients' and servers' setting
//   velto-content public-key --secret FILE           prints the public key of a key file
//   velto-content build --manifest FILE --out DIR --version N --secret FILE [--dev|--online] [--search DIR]...
//                                                    both catalogue forms, "catalog_dev_<N>" for the
//                                                    development environment and "catalog_<N>" for
//                                                    the online one, over the same bundles; --dev or
//                                                    --online writes only that form
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/content/ContentBuilder.h"
#include "tools/content/SigningKey.h"

namespace {

constexpr const char* kUsage =
    "usage: velto-content keygen --secret FILE [--public FILE] [--keep]\n"
    "       velto-content public-key --secret FILE\n"
    "       velto-content build --manifest FILE --out DIR --version N --secret FILE [--dev|--online] [--search DIR]...\n";

struct Arguments {
    std::string command;
    std::map<std::string, std::string> values;
    std::vector<std::string> search;
    bool development = false;
    bool online = false;
    bool keep = false;
};

bool Parse(int argc, char** argv, Arguments& out) {
    if (argc < 2) return false;
    out.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--dev") {
            out.development = true;
        } else if (name == "--online") {
            out.online = true;
        } else if (name == "--keep") {
            out.keep = true;
        } else if (name.starts_with("--") && i + 1 < argc) {
            if (name == "--search") {
                out.search.push_back(argv[++i]);
            } else {
                out.values[name.substr(2)] = argv[++i];
            }
        } else {
            return false;
        }
    }
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "velto-content: %s\n", message.c_str());
    return 1;
}

int KeyGen(const Arguments& args) {
    const std::filesystem::path path = args.values.at("secret");
    std::string error;
    Tools::SigningKey key;
    if (args.keep && std::filesystem::exists(path)) {
        if (!Tools::SigningKey::TryLoad(path, key, error)) return Fail(error);
    } else {
        key = Tools::SigningKey::Generate();
        if (!key.Save(path, error)) return Fail(error);
    }
    if (auto it = args.values.find("public"); it != args.values.end()) {
        std::ofstream file(it->second, std::ios::trunc);
        if (!(file << key.PublicKeyHex() << "\n")) return Fail("Cannot write " + it->second);
    }
    std::printf("%s\n", key.PublicKeyHex().c_str());
    return 0;
}

int PublicKey(const Arguments& args) {
    std::string error;
    Tools::SigningKey key;
    if (!Tools::SigningKey::TryLoad(args.values.at("secret"), key, error)) return Fail(error);
    std::printf("%s\n", key.PublicKeyHex().c_str());
    return 0;
}

int Build(const Arguments& args) {
    for (const char* required : {"manifest", "out", "version", "secret"}) {
        if (!args.values.contains(required)) return Fail(std::string("build needs --") + required);
    }
    if (args.development && args.online) return Fail("build takes --dev or --online, not both");
    std::string error;
    Tools::SigningKey key;
    if (!Tools::SigningKey::TryLoad(args.values.at("secret"), key, error)) return Fail(error);
    std::vector<std::filesystem::path> search(args.search.begin(), args.search.end());
    Tools::ContentBuilder builder;
    if (!Tools::ContentBuilder::TryLoadManifest(args.values.at("manifest"), search, builder, error)) return Fail(error);
    // A client picks its form from its launch parameters, so one content folder serves both.
    std::vector<bool> forms;
    if (!args.online) forms.push_back(true);
    if (!args.development) forms.push_back(false);
    for (const bool development : forms) {
        Tools::ContentBuilder::Output output;
        const std::string name = Tools::ContentBuilder::CatalogBaseName(args.values.at("version"), development);
        if (!builder.TryWrite(args.values.at("out"), name, key, output, error)) return Fail(error);
        std::printf("%s: %zu bundles, public key %s\n", output.catalogFile.string().c_str(),
                    output.bundleFiles.size(), output.publicKeyHex.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!Parse(argc, argv, args)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        if (args.command == "keygen" && args.values.contains("secret")) return KeyGen(args);
        if (args.command == "public-key" && args.values.contains("secret")) return PublicKey(args);
        if (args.command == "build") return Build(args);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    std::fputs(kUsage, stderr);
    return 2;
}
