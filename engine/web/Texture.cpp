/*
 * Decodes PNG and JPEG bytes into RGBA textures with libpng and libjpeg. TryDecode picks the
 * decoder by the leading bytes; both decoders read the header, check its size with SizeAllowed and
 * only then allocate and decode the pixels. Bad input comes back as false with a reason, and the
 * output texture is assigned only after the decoder has finished. DecodeAsync runs the same path
 * on the thread pool and hands the result back on the main thread.
 */
#include "engine/web/Texture.h"

#include <png.h>

#include <cstdio>
#include <csetjmp>
#include <exception>
#include <stdexcept>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "engine/tasks/TaskWaits.h"

namespace Engine {
namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kJpegSignature[] = {0xFF, 0xD8, 0xFF};

template <std::size_t N>
bool StartsWith(std::span<const std::uint8_t> bytes, const std::uint8_t (&signature)[N]) {
    if (bytes.size() < N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (bytes[i] != signature[i]) return false;
    }
    return true;
}

// The header's size is all that is known before decoding: a lying one must not decide how much
// is allocated, so it is checked here first.
bool SizeAllowed(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels, const char* format,
                 std::string& error) {
    if (width == 0 || height == 0 || width > Texture::kMaxSide || height > Texture::kMaxSide) {
        error = std::string(format) + " image size is out of range";
        return false;
    }
    // Both decoders pass 32-bit sides, so the 64-bit product cannot overflow. An image exactly at
    // the cap passes: 4000 x 3000 is allowed when maxPixels is 12,000,000.
    if (width * height > maxPixels) {
        error = std::string(format) + " image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is over the cap of " + std::to_string(maxPixels) + " pixels";
        return false;
    }
    return true;
}

bool DecodePng(std::span<const std::uint8_t> bytes, Texture& out, std::string& error, std::uint64_t maxPixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        error = std::string("Invalid PNG image: ") + image.message;
        return false;
    }
    if (!SizeAllowed(image.width, image.height, maxPixels, "PNG", error)) {
        png_image_free(&image);
        return false;
    }
    // Has to be set before PNG_IMAGE_SIZE, which computes the byte count from it: 100 x 50 pixels
    // need 20,000 bytes. libpng converts other layouts to RGBA itself.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        error = std::string("Invalid PNG image: ") + image.message;
        png_image_free(&image);
        return false;
    }
    out = Texture(static_cast<int>(image.width), static_cast<int>(image.height), std::move(pixels));
    return true;
}

// manager must stay the first member: libjpeg hands back only a pointer to it, and OnJpegError
// casts that to the whole struct.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}  // warnings are not worth a log line

// Only trivially destructible locals live between setjmp and a possible longjmp; the pixel
// buffer is owned by the caller.
bool ReadJpeg(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels, std::vector<std::uint8_t>& rgb, int& width,
              int& height, std::string& error) {
    jpeg_decompress_struct info{};
    JpegError jpegError{};
    info.err = jpeg_std_error(&jpegError.manager);
    jpegError.manager.error_exit = OnJpegError;
    jpegError.manager.emit_message = OnJpegMessage;
    // A fatal error in a libjpeg call below lands here with a nonzero value, so this has to come
    // before jpeg_create_decompress. info starts zeroed, which lets it be destroyed even when
    // creation itself failed.
    if (setjmp(jpegError.jump) != 0) {
        jpeg_destroy_decompress(&info);
        error = std::string("Invalid JPEG image: ") + jpegError.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Before jpeg_start_decompress, which allocates buffers for the whole stated size.
    if (!SizeAllowed(info.image_width, info.image_height, maxPixels, "JPEG", error)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // jpeg_read_header sets the default output colour space, so this choice has to follow it and
    // precede jpeg_start_decompress.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_width != info.image_width || info.output_height != info.image_height ||
        info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        error = "JPEG image size is out of range";
        return false;
    }
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    while (info.output_scanline < info.output_height) {
        // Rows are packed without padding: at width 200, scanline 10 starts at byte 6000.
        // jpeg_read_scanlines advances output_scanline, which ends the loop.
        JSAMPROW row = rgb.data() + static_cast<std::size_t>(info.output_scanline) * width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool DecodeJpeg(std::span<const std::uint8_t> bytes, Texture& out, std::string& error, std::uint64_t maxPixels) {
    std::vector<std::uint8_t> rgb;
    int width = 0;
    int height = 0;
    if (!ReadJpeg(bytes, maxPixels, rgb, width, height, error)) return false;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * Texture::kBytesPerPixel);
    // Widens three bytes to four with full opacity: pixel 2 is read from bytes 6 to 8 and written
    // to bytes 8 to 11.
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
        rgba[i * 4 + 0] = rgb[i * 3 + 0];
        rgba[i * 4 + 1] = rgb[i * 3 + 1];
        rgba[i * 4 + 2] = rgb[i * 3 + 2];
        rgba[i * 4 + 3] = 0xFF;
    }
    out = Texture(width, height, std::move(rgba));
    return true;
}

}  // namespace

Texture::Texture(int width, int height, std::vector<std::uint8_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {
    // The sign tests come before the casts, which would turn a negative side into a huge number. A
    // 2 x 3 texture needs 24 bytes, and 0 x 0 with no pixels is accepted. The size is read from
    // pixels_ because the parameter has already been moved from.
    if (width < 0 || height < 0 ||
        pixels_.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel) {
        throw std::invalid_argument("Texture pixels do not match its size");
    }
}

bool Texture::TryDecode(std::span<const std::uint8_t> bytes, Texture& out, std::string& error, std::uint64_t maxPixels) {
    if (StartsWith(bytes, kPngSignature)) return DecodePng(bytes, out, error, maxPixels);
    if (StartsWith(bytes, kJpegSignature)) return DecodeJpeg(bytes, out, error, maxPixels);
    error = "Unknown image format (expected PNG or JPEG)";
    return false;
}

Task<Texture::DecodeResult> Texture::DecodeAsync(std::vector<std::uint8_t> bytes, std::uint64_t maxPixels) {
    DecodeResult result;
    co_await SwitchToThreadPool();
    // Downloaded bytes are untrusted: whatever the decoder throws (out of memory, say) is a
    // refusal, not a failed task.
    try {
        auto texture = std::make_shared<Texture>();
        // On a refusal result.texture stays empty and result.error holds the reason.
        if (TryDecode(bytes, *texture, result.error, maxPixels)) result.texture = std::move(texture);
    } catch (const std::exception& e) {
        result.error = std::string("Could not decode the image: ") + e.what();
    }
    // Swapping with an empty vector gives the input's memory back now; clear() would keep its
    // capacity allocated.
    std::vector<std::uint8_t>().swap(bytes);
    co_await SwitchToMainThread();
    co_return result;
}

}  // namespace Engine
