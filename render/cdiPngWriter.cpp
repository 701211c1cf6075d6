// PNG output through libpng's simplified interface.
#include "cdiPngWriter.h"

#include <cstring>

#include <png.h>

#include "cdiAtomicFile.h"

namespace {

// The PNG bytes of the picture; false with libpng's message in reason, or with
// sizeMismatch set when the sizes do not fit the pixels.
bool Form(int width, int height, const std::vector<std::uint8_t>& rgb, bool fast,
          std::vector<std::uint8_t>& png, bool& sizeMismatch, std::string& reason)
{
    sizeMismatch =
        width <= 0 || height <= 0 ||
        rgb.size() != 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (sizeMismatch)
        return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    image.flags = fast ? PNG_IMAGE_FLAG_FAST : 0;
    png_alloc_size_t size = 0;
    bool formed = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    if (formed) {
        png.resize(size);
        formed = png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr);
        png.resize(size);
    }
    if (!formed) {
        reason = image.message;
        png_image_free(&image);
    }
    return formed;
}

const char* const SizeMismatch = "picture size does not match its pixels";

} // namespace

bool cdiPngWriter::Encode(int width, int height, const std::vector<std::uint8_t>& rgb,
                          std::vector<std::uint8_t>& png, std::string& error)
{
    bool sizeMismatch = false;
    std::string reason;
    if (Form(width, height, rgb, true, png, sizeMismatch, reason))
        return true;
    error = sizeMismatch ? SizeMismatch : "cannot form the picture: " + reason;
    return false;
}

bool cdiPngWriter::Write(const std::string& fileName, int width, int height,
                         const std::vector<std::uint8_t>& rgb, std::string& error)
{
    // The picture is formed in memory, then written like every other output: to
    // a temporary file that replaces an earlier picture only when complete.
    std::vector<std::uint8_t> bytes;
    bool sizeMismatch = false;
    std::string reason;
    if (!Form(width, height, rgb, false, bytes, sizeMismatch, reason)) {
        error =
            sizeMismatch ? SizeMismatch : "cannot form the picture for " + fileName + ": " + reason;
        return false;
    }
    cdiAtomicFile file(fileName);
    file.Stream().write(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()));
    if (!file.IsOpen() || !file.Commit()) {
        error = "cannot write " + fileName + (file.Error().empty() ? "" : ": " + file.Error());
        return false;
    }
    return true;
}
