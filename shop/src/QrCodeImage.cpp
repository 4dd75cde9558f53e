/*
 * Draws a text as a QR code and encodes it as a grayscale PNG in memory. png() gets the module
 * grid from libqrencode, enlarges it into a pixel buffer and has libpng write the file into a
 * vector through a callback; pngDataUrl() wraps those bytes in Base64 for use in a page. An empty
 * result stands for failure.
 */
#include "QrCodeImage.h"

#include <openssl/evp.h>
#include <png.h>
#include <qrencode.h>

#include <csetjmp>
#include <memory>

namespace {

constexpr int Scale = 8;     // pixels per module: easy to scan from a screen
constexpr int QuietZone = 4; // modules of white border the QR standard asks for

// libpng hands over the file in pieces; the pointer fetched here is the vector given to
// png_set_write_fn().
void appendToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The vector takes each piece directly, so there is nothing to flush.
void flushNothing(png_structp) {}

} // namespace

std::vector<unsigned char> QrCodeImage::png(const std::string& text)
{
    // Version 0 lets the library choose the smallest symbol that holds the text. It returns null
    // when the text is empty or too long for a QR code.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M),
                                                         &QRcode_free);
    if (!code)
        return {};

    const int modules = code->width;
    // The border counts on both sides: a code of 21 modules gives (21 + 8) * 8 = 232 pixels.
    const int side = (modules + 2 * QuietZone) * Scale;
    // One byte per pixel, matching the 8-bit gray format set below. Starting out white means the
    // quiet zone needs no drawing.
    std::vector<unsigned char> pixels(static_cast<size_t>(side) * side, 0xFF);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Only the lowest bit says whether a module is dark; libqrencode uses the others for
            // its own marks.
            if (!(code->data[y * modules + x] & 1))
                continue;
            for (int dy = 0; dy < Scale; ++dy) {
                // Module row 0 covers pixel rows 32 to 39, just below the border.
                const int row = (y + QuietZone) * Scale + dy;
                unsigned char* line = &pixels[static_cast<size_t>(row) * side];
                for (int dx = 0; dx < Scale; ++dx)
                    line[(x + QuietZone) * Scale + dx] = 0x00;
            }
        }
    }

    std::vector<unsigned char> out;
    png_structp pngPtr = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!pngPtr)
        return {};
    png_infop info = png_create_info_struct(pngPtr);
    if (!info) {
        png_destroy_write_struct(&pngPtr, nullptr);
        return {};
    }
    // libpng reports errors by longjmp; nothing with a destructor is created
    // between here and the end of the encoding.
    if (setjmp(png_jmpbuf(pngPtr))) {
        // Reached when a libpng call below fails. The vector may hold part of a file by then, so
        // an empty one is returned.
        png_destroy_write_struct(&pngPtr, &info);
        return {};
    }
    png_set_write_fn(pngPtr, &out, appendToVector, flushNothing);
    png_set_IHDR(pngPtr, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(pngPtr, info);
    for (int row = 0; row < side; ++row)
        png_write_row(pngPtr, &pixels[static_cast<size_t>(row) * side]);
    png_write_end(pngPtr, nullptr);
    png_destroy_write_struct(&pngPtr, &info);
    return out;
}

std::string QrCodeImage::pngDataUrl(const std::string& text)
{
    const std::vector<unsigned char> bytes = png(text);
    if (bytes.empty())
        return {};
    return "data:image/png;base64," + base64(bytes);
}

std::string QrCodeImage::base64(const std::vector<unsigned char>& bytes)
{
    if (bytes.empty())
        return {};
    // Every three bytes, or a rest of them, become four characters, and EVP_EncodeBlock() adds a
    // terminating NUL: 4 bytes need 4 * 2 + 1 = 9.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes.data(), static_cast<int>(bytes.size()));
    // The returned count leaves out the NUL, so this trims it off: 9 becomes 8.
    out.resize(written < 0 ? 0 : static_cast<size_t>(written));
    return out;
}
