/*
 * Loads one text file with a size cap, either through a web request or straight from disk,
 * depending on whether the content root is remote. The web path fills the text chunk by chunk and
 * settles its outcome in Poll; the local path has finished by the time Start returns.
 */
#include "engine/assets/TextFetch.h"

#include <filesystem>

#include "engine/assets/AssetSystem.h"

namespace Engine::AssetsDetail {

namespace fs = std::filesystem;

void TextFetch::Start(const std::string& url, std::uint64_t maxBytes) {
    request_ = MakeRequest(url);
    finalUrl = request_->Url();
    maxBytes_ = maxBytes;
    if (IsRemote(Sys().settings.contentRoot)) {
        request_->SetBodySink([this](std::span<const std::uint8_t> bytes) {
            if (text.size() + bytes.size() > maxBytes_) {
                tooLarge_ = true;
                std::string().swap(text);
                return false;
            }
            text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return true;
        });
        request_->Send();
        return;
    }
    // Set before the read, so the first Poll reports the outcome without touching the request,
    // which is released here.
    done_ = true;
    request_.reset();
    std::error_code code;
    const std::uintmax_t size = fs::file_size(finalUrl, code);
    if (!code && size > maxBytes_) {
        error = TooLarge();
        return;
    }
    ok = !code && ReadWholeFile(finalUrl, text);
    if (!ok) error = "Cannot read " + finalUrl;
}

std::string TextFetch::TooLarge() const {
    return "Failed to fetch " + LastSegment(finalUrl) + ": larger than " + std::to_string(maxBytes_) + " bytes";
}

bool TextFetch::Poll() {
    // Must come first: request_ is null once the fetch is done.
    if (done_) return true;
    if (!request_->IsDone()) return false;
    done_ = true;
    ok = request_->Succeeded();
    if (tooLarge_) {
        error = TooLarge();
    } else if (!ok) {
        text.clear();
        error = "Failed to fetch " + LastSegment(finalUrl) + ": " + request_->Error();
    }
    request_.reset();
    return true;
}

}  // namespace Engine::AssetsDetail
