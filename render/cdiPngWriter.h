// Writes 8-bit RGB pictures as PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class cdiPngWriter {
  public:
    // rgb holds height rows of width pixels, each red, green, blue. Returns false
    // with a one-line reason in error when the sizes do not fit or the file
    // cannot be written.
    static bool Write(const std::string& fileName, int width, int height,
                      const std::vector<std::uint8_t>& rgb, std::string& error);
    // The PNG file's bytes, formed in memory, for pictures embedded elsewhere;
    // compressed for speed (a few per cent larger than Write's files).
    static bool Encode(int width, int height, const std::vector<std::uint8_t>& rgb,
                       std::vector<std::uint8_t>& png, std::string& error);
};
