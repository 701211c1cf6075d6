// Text through FreeType: glyphs rendered as 8-bit coverage and blended onto a canvas.
#include "cdiFont.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// The font's file name, used only in the message Find gives when no candidate is readable.
const char* const FontName = "DejaVuSans.ttf";

// A path counts as readable only when it opens and holds at least one byte, so an empty file is
// passed over just like a missing one.
bool Readable(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return in.is_open() && in.peek() != std::ifstream::traits_type::eof();
}

// Falls back to the numeric code when FreeType gives no text for it.
std::string FreeTypeError(FT_Error code)
{
    const char* text = FT_Error_String(code);
    return text ? text : "FreeType error " + std::to_string(code);
}

} // namespace

struct cdiFont::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The face is released before the library that made it; after a failed Load either handle may
    // still be null, and each is released only when set.
    ~Face()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
    // Sets the em size; false when the font takes no such size.
    bool Size(int pixelSize) const
    {
        // A size below 1 is raised to 1; the width of 0 tells FreeType to use the height for both.
        return FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize < 1 ? 1 : pixelSize)) ==
               0;
    }

    // A glyph as FreeType renders it at one size, kept: hinting a glyph costs far more
    // than drawing it, and a figure draws the same few characters again and again
    // (the slice labels of a montage of many slices).
    struct Glyph {
        bool loaded = false;
        long advance = 0; // 26.6 fixed point
        bool grey = false;
        int left = 0, top = 0;
        unsigned width = 0, rows = 0;
        std::vector<unsigned char> pixels; // rows of width
    };
    // Keyed by size and code point, so glyphs of different sizes never mix; entries are only
    // added, never removed, while the font lives.
    std::map<std::pair<int, char32_t>, Glyph> glyphs;

    // The glyph of code at pixelSize, which Size has set.
    const Glyph& Rendered(int pixelSize, char32_t code)
    {
        const auto key = std::make_pair(pixelSize, code);
        const auto known = glyphs.find(key);
        if (known != glyphs.end())
            return known->second;
        // A glyph that fails to load is stored too, with loaded false, so the failure is not
        // retried and Width and Draw skip it.
        Glyph& glyph = glyphs[key];
        // Loads at whatever size was set last, which is why every caller calls Size first; the
        // bitmap left in face->glyph is overwritten by the next load, hence the copy below.
        if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0)
            return glyph;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.loaded = true;
        glyph.advance = slot->advance.x;
        glyph.grey = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        // Only 8-bit grey bitmaps are copied; a glyph in another pixel mode keeps its advance but
        // no pixels, so Draw moves the pen past it without drawing.
        if (glyph.grey) {
            glyph.width = bitmap.width;
            glyph.rows = bitmap.rows;
            glyph.pixels.resize(static_cast<std::size_t>(bitmap.width) * bitmap.rows);
            // FreeType's rows lie pitch bytes apart, which can be more than width; the copy packs
            // them to exactly width bytes each.
            for (unsigned row = 0; row < bitmap.rows; ++row)
                for (unsigned column = 0; column < bitmap.width; ++column)
                    glyph.pixels[static_cast<std::size_t>(row) * bitmap.width + column] =
                        bitmap.buffer[static_cast<long>(row) * bitmap.pitch + column];
        }
        return glyph;
    }
};

std::vector<std::string> cdiFont::StandardPaths()
{
    return {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",   // Debian, Ubuntu
        "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf", // Fedora
        "/usr/share/fonts/dejavu/DejaVuSans.ttf",            // older Fedora, openSUSE
        "/usr/share/fonts/TTF/DejaVuSans.ttf",               // Arch
        "/usr/local/share/fonts/DejaVuSans.ttf",
    };
}

bool cdiFont::Find(const std::vector<std::string>& candidates, std::string& path,
                   std::string& error)
{
    // A set, non-empty variable replaces the candidates entirely: when it names an unreadable file
    // Find fails instead of falling back.
    const char* chosen = std::getenv(FontVariable);
    if (chosen && *chosen) {
        if (!Readable(chosen)) {
            error = std::string(FontVariable) + " is '" + chosen + "', which cannot be read";
            return false;
        }
        path = chosen;
        return true;
    }
    for (const std::string& candidate : candidates)
        if (Readable(candidate)) {
            path = candidate;
            return true;
        }
    // Names only the first candidate's folder and counts the rest; the five standard paths give
    // "(looked in /usr/share/fonts/truetype/dejavu and 4 more)".
    error =
        std::string("cannot find the font ") + FontName + " (looked in " +
        (candidates.empty() ? std::string("no folder")
                            : candidates.front().substr(0, candidates.front().rfind('/'))) +
        (candidates.size() > 1 ? " and " + std::to_string(candidates.size() - 1) + " more" : "") +
        "): install Debian's fonts-dejavu-core, or set " + FontVariable +
        " to a TrueType font file";
    return false;
}

cdiFont::cdiFont() = default;
cdiFont::~cdiFont() = default;

bool cdiFont::Load(const std::string& path, std::string& error)
{
    // The new face is built aside and moved in only on success, so a failed Load keeps any font
    // loaded before.
    auto loaded = std::make_unique<Face>();
    FT_Error code = FT_Init_FreeType(&loaded->library);
    if (code != 0) {
        error = "cannot start FreeType: " + FreeTypeError(code);
        return false;
    }
    code = FT_New_Face(loaded->library, path.c_str(), 0, &loaded->face);
    if (code != 0) {
        // Cleared so that the Face destructor releases only the library.
        loaded->face = nullptr;
        error = "cannot load the font " + path + ": " + FreeTypeError(code);
        return false;
    }
    // Only scalable fonts can take the arbitrary pixel sizes that Size asks for.
    if (!FT_IS_SCALABLE(loaded->face)) {
        error = "the font " + path + " is not scalable";
        return false;
    }
    face = std::move(loaded);
    return true;
}

bool cdiFont::LoadStandard(std::string& error)
{
    std::string path;
    return Find(StandardPaths(), path, error) && Load(path, error);
}

bool cdiFont::IsLoaded() const
{
    return face != nullptr;
}

int cdiFont::Width(const std::string& text, int pixelSize) const
{
    if (!face || !face->Size(pixelSize))
        return 0;
    long advance = 0; // 26.6 fixed point
    for (char32_t code : CodePoints(text)) {
        const Face::Glyph& glyph = face->Rendered(pixelSize, code);
        if (glyph.loaded)
            advance += glyph.advance;
    }
    // Advances are summed in 26.6 units (64 a pixel) and rounded up once: 650 units, 10.16 pixels,
    // give 11.
    return static_cast<int>((advance + 63) / 64);
}

int cdiFont::Ascent(int pixelSize) const
{
    if (!face || !face->Size(pixelSize))
        return 0;
    // Rounded up to whole pixels; the descender is negative in FreeType, hence the sign flip in
    // Descent.
    return static_cast<int>((face->face->size->metrics.ascender + 63) / 64);
}

int cdiFont::Descent(int pixelSize) const
{
    if (!face || !face->Size(pixelSize))
        return 0;
    return static_cast<int>((-face->face->size->metrics.descender + 63) / 64);
}

void cdiFont::Draw(cdiCanvas& canvas, int x, int baseline, const std::string& text, int pixelSize,
                   cdiRgb colour) const
{
    if (!face || !face->Size(pixelSize))
        return;
    // The pen advances in 26.6 units so fractional advances add up without drift; each glyph's
    // left edge is rounded to the nearest pixel by adding 32, half a pixel.
    long pen = static_cast<long>(x) * 64; // 26.6 fixed point
    for (char32_t code : CodePoints(text)) {
        const Face::Glyph& glyph = face->Rendered(pixelSize, code);
        if (!glyph.loaded)
            continue;
        if (glyph.grey) {
            const int left = static_cast<int>((pen + 32) / 64) + glyph.left;
            const int top = baseline - glyph.top;
            for (unsigned row = 0; row < glyph.rows; ++row)
                for (unsigned column = 0; column < glyph.width; ++column)
                    canvas.Blend(
                        left + static_cast<int>(column), top + static_cast<int>(row), colour,
                        glyph.pixels[static_cast<std::size_t>(row) * glyph.width + column]);
        }
        // Advances even for a glyph that has no grey pixels, so spacing matches Width.
        pen += glyph.advance;
    }
}

std::vector<char32_t> cdiFont::CodePoints(const std::string& text)
{
    constexpr char32_t Replacement = 0xFFFD;
    std::vector<char32_t> codes;
    for (std::size_t k = 0; k < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[k]);
        // The sequence length from the UTF-8 lead byte: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx
        // three, 11110xxx four; a continuation byte or any other lead gives 0.
        int length = lead < 0x80         ? 1
                     : (lead >> 5) == 6  ? 2
                     : (lead >> 4) == 14 ? 3
                     : (lead >> 3) == 30 ? 4
                                         : 0;
        // A bad lead, or a sequence cut short by the end of the text, yields one U+FFFD and
        // decoding resumes at the next byte.
        if (length == 0 || k + length > text.size()) {
            codes.push_back(Replacement);
            ++k;
            continue;
        }
        // Keeps the lead's payload bits: for length 2 the mask 0x7F >> 2 = 0x1F keeps five.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int m = 1; m < length; ++m) {
            const unsigned char next = static_cast<unsigned char>(text[k + m]);
            // Each following byte must look like 10xxxxxx; on a mismatch only the lead is replaced
            // and decoding resumes right after it.
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            codes.push_back(Replacement);
            ++k;
            continue;
        }
        codes.push_back(code);
        k += static_cast<std::size_t>(length);
    }
    return codes;
}
