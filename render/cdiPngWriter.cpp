// PNG output through libpng's simplified interface.
#include "cdiPngWriter.h"

#include <cstring>

#include <png.h>

#include "cdiAtomicFile.h"

bool cdiPngWriter::Write(const std::string& fileName, int width, int height,
                         const std::vector<std::uint8_t>& rgb, std::string& error)
{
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
    // The picture is formed in memory, then written like every other output: to
    // a temporary file that replaces an earlier picture only when complete.
    png_alloc_size_t size = 0;
    std::vector<std::uint8_t> bytes;
    bool formed = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    if (formed) {
        bytes.resize(size);
        formed = png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr);
    }
    if (!formed) {
        error = "cannot form the picture for " + fileName + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    cdiAtomicFile file(fileName);
    file.Stream().write(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::streamsize>(size));
    if (!file.IsOpen() || !file.Commit()) {
        error = "cannot write " + fileName + (file.Error().empty() ? "" : ": " + file.Error());
        return false;
    }
    return true;
}
