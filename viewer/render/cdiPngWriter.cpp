// PNG output through libpng's simplified interface.
#include "viewer/render/cdiPngWriter.h"

#include <cstring>

#include <png.h>

// Checks that the buffer holds exactly three bytes per pixel, then writes it as an 8-bit RGB PNG;
// on failure it returns false and puts the reason in error.
bool cdiPngWriter::Write(const std::string& fileName, int width, int height,
                         const std::vector<std::uint8_t>& rgb, std::string& error)
{
    // Multiplied in size_t, so 2 by 3 needs 18 bytes.
    if (width <= 0 || height <= 0 ||
        rgb.size() != 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        error = "picture size does not match its pixels";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // Row stride 0 tells libpng the rows are packed with no padding.
    if (!png_image_write_to_file(&image, fileName.c_str(), 0, rgb.data(), 0, nullptr)) {
        error = "cannot write " + fileName + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}
