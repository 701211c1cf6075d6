// The report of a run of many thin slices: its cost per slice as the slice count grows
// (flat when the report is linear in the slices), beside the slice labels drawn both
// ways: with the glyphs that cdiFont keeps once rendered, and with FreeType loading and
// rendering every character again, as text was drawn before it kept them.
//
// Run: build/cdiReportBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// The runs (8x8xN phantoms processed by the cdi program) are made once, in a temporary
// folder removed at exit. "per_slice" is CPU seconds per slice.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "cdiCanvas.h"
#include "cdiFont.h"
#include "cdiRunReport.h"

namespace {

namespace fs = std::filesystem;

// The report's text size and the slices' tile width (8 voxels, not reduced).
constexpr int FontSize = 13;
constexpr int TileWidth = 8;

struct Folder {
    fs::path path;
    Folder()
    {
        char name[] = "/tmp/cdiReportBench-XXXXXX";
        if (mkdtemp(name))
            path = name;
    }
    ~Folder()
    {
        std::error_code error;
        if (!path.empty())
            fs::remove_all(path, error);
    }
};

const Folder& Scratch()
{
    static const Folder folder;
    return folder;
}

// The parameter file of a processed 8x8xslices phantom; empty when it cannot be made.
std::string Run(int slices)
{
    static std::map<int, std::string> made;
    const auto known = made.find(slices);
    if (known != made.end())
        return known->second;
    const fs::path folder = Scratch().path / std::to_string(slices);
    const fs::path cdi = folder / "phantom.cdi";
    const std::string exe = CDI_EXE;
    const std::string quiet = " >/dev/null 2>&1";
    const bool ok = std::system((exe + " phantom '" + folder.string() + "' -q --size 8x8x" +
                                 std::to_string(slices) + quiet)
                                    .c_str()) == 0 &&
                    std::system((exe + " process '" + cdi.string() + "'" + quiet).c_str()) == 0;
    return made.emplace(slices, ok ? cdi.string() : std::string()).first->second;
}

void PerSlice(benchmark::State& state, int slices)
{
    state.counters["per_slice"] = benchmark::Counter(static_cast<double>(slices),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The whole report: the record gathered, every montage drawn, the page written.
void BM_Report(benchmark::State& state)
{
    const int slices = static_cast<int>(state.range(0));
    const std::string cdi = Run(slices);
    if (cdi.empty()) {
        state.SkipWithError("the run could not be made");
        return;
    }
    for (auto _ : state) {
        std::string path, error;
        if (!cdiRunReport::Write(cdi, path, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    PerSlice(state, slices);
}
BENCHMARK(BM_Report)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// The slice labels of a montage, drawn by cdiFont (its glyphs kept).
void BM_LabelsKept(benchmark::State& state)
{
    const int slices = static_cast<int>(state.range(0));
    cdiFont font;
    std::string error;
    if (!font.LoadStandard(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    cdiCanvas canvas(200, 40, cdiRgb{255, 255, 255});
    for (auto _ : state)
        for (int z = 0; z < slices; ++z) {
            // As a montage labels its tiles: the long label when it fits the tile.
            std::string label = "slice " + std::to_string(z);
            if (font.Width(label, FontSize) > TileWidth)
                label = std::to_string(z);
            font.Draw(canvas, 2, 20, label, FontSize, cdiRgb{0, 0, 0});
        }
    PerSlice(state, slices);
}
BENCHMARK(BM_LabelsKept)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// The reference: the same labels, each character loaded (to measure the label) and
// rendered (to draw it) by FreeType whenever it is used, its pixels blended as cdiFont
// blends them: cdiFont's drawing before it kept its glyphs.
void BM_LabelsRenderedEachTime(benchmark::State& state)
{
    const int slices = static_cast<int>(state.range(0));
    std::string path, error;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (!cdiFont::Find(cdiFont::StandardPaths(), path, error) || FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, path.c_str(), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, FontSize) != 0) {
        state.SkipWithError("the font could not be loaded");
        if (library)
            FT_Done_FreeType(library);
        return;
    }
    cdiCanvas canvas(200, 40, cdiRgb{255, 255, 255});
    for (auto _ : state)
        for (int z = 0; z < slices; ++z) {
            std::string label = "slice " + std::to_string(z);
            long width = 0; // 26.6 fixed point
            for (char c : label)
                if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT) == 0)
                    width += face->glyph->advance.x;
            if ((width + 63) / 64 > TileWidth)
                label = std::to_string(z);
            long pen = 2 * 64;
            for (char c : label) {
                if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0)
                    continue;
                const FT_GlyphSlot glyph = face->glyph;
                const FT_Bitmap& bitmap = glyph->bitmap;
                const int left = static_cast<int>((pen + 32) / 64) + glyph->bitmap_left;
                const int top = 20 - glyph->bitmap_top;
                for (unsigned row = 0; row < bitmap.rows; ++row)
                    for (unsigned column = 0; column < bitmap.width; ++column)
                        canvas.Blend(left + static_cast<int>(column), top + static_cast<int>(row),
                                     cdiRgb{0, 0, 0},
                                     bitmap.buffer[static_cast<long>(row) * bitmap.pitch + column]);
                pen += glyph->advance.x;
            }
        }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    PerSlice(state, slices);
}
BENCHMARK(BM_LabelsRenderedEachTime)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);

} // namespace
