// Text for figures: a TrueType font drawn through FreeType onto a canvas.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cdiCanvas.h"

class cdiFont {
  public:
    // The environment variable that names a font file to use instead of the
    // standard one.
    static constexpr const char* FontVariable = "CDI_FONT";

    // Where DejaVu Sans lies: first where Debian's fonts-dejavu-core puts it,
    // then where other distributions do.
    static std::vector<std::string> StandardPaths();
    // The font file to use: the file CDI_FONT names when it is set (it must be
    // readable), else the first readable one of candidates. False with a
    // one-line reason in error when there is none.
    static bool Find(const std::vector<std::string>& candidates, std::string& path,
                     std::string& error);

    cdiFont();
    ~cdiFont();
    cdiFont(const cdiFont&) = delete;
    cdiFont& operator=(const cdiFont&) = delete;

    // Loads the font file; false with a one-line reason in error.
    bool Load(const std::string& path, std::string& error);
    // Find with the standard paths, then Load.
    bool LoadStandard(std::string& error);
    bool IsLoaded() const;

    // Text is UTF-8; sizes are the em size in pixels. Characters the font lacks
    // are drawn as its missing-glyph box.
    // Advance width of the text in pixels.
    int Width(const std::string& text, int pixelSize) const;
    // Pixels above the baseline for the tallest capitals and below it for
    // descenders, for laying out lines.
    int Ascent(int pixelSize) const;
    int Descent(int pixelSize) const;
    // Draws the text with its baseline at y, starting at x, anti-aliased.
    void Draw(cdiCanvas& canvas, int x, int baseline, const std::string& text, int pixelSize,
              cdiRgb colour) const;

    // The code points of UTF-8 text; a malformed byte becomes U+FFFD.
    static std::vector<char32_t> CodePoints(const std::string& text);

  private:
    struct Face;
    std::unique_ptr<Face> face;
};
