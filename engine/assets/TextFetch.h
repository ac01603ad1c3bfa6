#pragma once
// A text file of the content root (the catalogue and its hash), fetched through the request
// hooks from a web root or read from a local folder; main thread.
//
//     TextFetch fetch;
//     fetch.Start(Join(root, "catalog_1.hash"), AssetSettings::kMaxHashFileBytes);
//     if (fetch.Poll()) use(fetch.ok, fetch.text, fetch.error);   // once a frame until true
#include <cstdint>
#include <memory>
#include <string>

#include "engine/web/WebRequest.h"

namespace Engine::AssetsDetail {

class TextFetch {
public:
    /// maxBytes caps the text: a longer file fails the fetch as soon as the cap is passed.
    void Start(const std::string& url, std::uint64_t maxBytes);
    /// True once done; then ok() tells the outcome.
    bool Poll();
    bool ok = false;
    std::string text;
    std::string error;
    std::string finalUrl;

private:
    std::string TooLarge() const;

    std::unique_ptr<WebRequest> request_;
    std::uint64_t maxBytes_ = 0;
    bool tooLarge_ = false;
    bool done_ = false;
};

}  // namespace Engine::AssetsDetail
