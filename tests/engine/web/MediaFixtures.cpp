/*
 * Builds test images through libpng and libjpeg and MP3 data byte by byte, with no files involved.
 * The two functions that claim a size start from a small valid image and overwrite the dimensions
 * in its header, so the header and the real picture data disagree. PNG protects its header with a
 * checksum, which is therefore recomputed; the JPEG segment has none.
 */
#include "MediaFixtures.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>

#include <jpeglib.h>

namespace Engine::Testing {

std::vector<std::uint8_t> MakePng(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            // The narrowing keeps the low 8 bits, so from 256 on the values start again: x = 300
            // gives 44.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x + y);
            p[3] = 255;
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer this call only reports the size needed; the second one writes. A row
    // stride of 0 means tightly packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error("png size");
    }
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error("png write");
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> MakeJpeg(int width, int height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates the output with malloc and leaves freeing it to the
    // caller; destroying the compressor does not do so.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so it has to be set first.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3, 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    // The pointer and size are final only after the compression is finished.
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

namespace {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBigEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

}  // namespace

std::vector<std::uint8_t> MakePngClaimingSize(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png = MakePng(1, 1);
    // The signature (8 bytes), then IHDR: length (4), type (4), width (4), height (4), 5 more
    // bytes, and a CRC over type and data.
    constexpr std::size_t kIhdrType = 12;
    constexpr std::size_t kIhdrDataBytes = 13;
    PutBigEndian(&png[16], width, 4);
    PutBigEndian(&png[20], height, 4);
    // Must follow both size writes, as it covers them: 17 bytes from offset 12, stored at 12 + 4 +
    // 13 = 29.
    PutBigEndian(&png[kIhdrType + 4 + kIhdrDataBytes], Crc32(&png[kIhdrType], 4 + kIhdrDataBytes), 4);
    return png;
}

std::vector<std::uint8_t> MakeJpegClaimingSize(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> jpeg = MakeJpeg(8, 8);
    // The start-of-frame segment: FF C0, length (2), precision (1), height (2), width (2).
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // Height comes before width. The last byte written is i + 8, which the loop's bound
            // keeps inside the data.
            PutBigEndian(&jpeg[i + 5], height, 2);
            PutBigEndian(&jpeg[i + 7], width, 2);
            return jpeg;
        }
    }
    throw std::runtime_error("no start-of-frame segment");
}

std::vector<std::uint8_t> MakeSilentMp3(int frames) {
    // 128 kbit/s at 44100 Hz: 144 * 128000 / 44100 = 417 bytes per frame without padding. An all-zero
    // side information block means no coded data, i.e. silence.
    constexpr std::size_t kFrameBytes = 417;
    std::vector<std::uint8_t> out;
    for (int i = 0; i < frames; ++i) {
        std::vector<std::uint8_t> frame(kFrameBytes, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;  // MPEG-1, layer III, no CRC
        frame[2] = 0x90;  // 128 kbit/s, 44100 Hz, no padding
        frame[3] = 0x00;  // stereo
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

}  // namespace Engine::Testing
