// Arrows of an in-plane vector field (Jx, Jy) drawn over a slice: a quiver plot on
// a regular sub-grid of voxels inside the masks, with a legend that gives its scale.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cdiCanvas.h"
#include "cdiFont.h"
#include "cdiImageArea.h"
#include "cdiPaneGeometry.h"
#include "cdiScalarDataset.h"

// The field the arrows show: two volumes of one size, and the masks that say
// where arrows may stand (voxels exactly 1.0 in every mask given).
struct cdiQuiverField {
    const cdiScalarDataset* jx = nullptr;
    const cdiScalarDataset* jy = nullptr;
    const cdiScalarDataset* mask = nullptr;
    const cdiScalarDataset* mask2 = nullptr;
};

// One arrow in pane pixels (pixel (i, j) covers [i, i + 1) x [j, j + 1)): it is
// centred on its voxel's centre and points along (Jx, Jy) as the picture shows
// the axes, x to the right and y downwards.
struct cdiQuiverArrow {
    long long voxelX = 0;
    long long voxelY = 0;
    double tailX = 0.0;
    double tailY = 0.0;
    double headX = 0.0;
    double headY = 0.0;
    double magnitude = 0.0; // sqrt(Jx² + Jy²) at the voxel
};

class cdiQuiver {
  public:
    // Arrows stand at least this many pixels apart when the step is chosen for
    // the picture, so that each has room to be read.
    static constexpr int Spacing = 14;
    // The longest arrow spans this fraction of the distance between arrows:
    // neighbours never touch.
    static constexpr double Fill = 0.9;
    // Arrows shorter than this many pixels would be a dot: not drawn.
    static constexpr double MinLength = 1.0;
    // The head's strokes: this fraction of the arrow's length (at least
    // MinHead pixels, at most the whole arrow), at HeadDegrees from the shaft.
    static constexpr double HeadFraction = 0.3;
    static constexpr double MinHead = 3.0;
    static constexpr double HeadDegrees = 28.0;
    // The viewer's legend text, in pixels.
    static constexpr int LegendFontSize = 12;
    // Red reads on black, grey and white alike.
    static constexpr cdiRgb Colour{255, 40, 40};

    // Whether the field can be drawn over volume: both components there, every
    // volume of the same sizes. False with a one-line reason in error.
    static bool Check(const cdiQuiverField& field, const cdiScalarDataset& volume,
                      std::string& error);

    // Voxels between neighbouring arrows: step when it is 1 or more, else the
    // least that keeps arrows Spacing pixels apart at pixelsPerVoxel.
    static int Step(double pixelsPerVoxel, int step = 0);
    // Whether voxel (x, y) is on the sub-grid of that step: the voxels
    // step / 2 + k * step along both axes, fixed to the volume so that a
    // zoom or a pan does not move them.
    static bool OnGrid(long long x, long long y, int step);
    // Sqrt(Jx² + Jy²) at voxel (x, y, z) when an arrow may stand there (inside
    // the volume and the masks, both components finite); -1 otherwise.
    static double Magnitude(const cdiQuiverField& field, long long x, long long y, int z);
    // The largest magnitude over the sub-grid voxels of the slices (every
    // slice when empty); 0 when there is none.
    static double Largest(const cdiQuiverField& field, const std::vector<int>& slices, int step);
    // The longest arrow's length in pixels at that step and scale.
    static double Length(int step, double pixelsPerVoxel);

    // The arrows of slice z whose centre the picture shows, an arrow of
    // magnitude reference being length pixels long (longer ones are longer
    // still). No arrows when reference is not above 0; none for voxels whose
    // arrow would be shorter than MinLength.
    static std::vector<cdiQuiverArrow> Arrows(const cdiQuiverField& field, int z,
                                              const cdiPaneGeometry& geometry, int step,
                                              double reference, double length);

    // The pixels an arrow covers: its shaft and the two strokes of its head.
    static std::vector<std::pair<int, int>> Pixels(const cdiQuiverArrow& arrow);
    // Draws the arrows with their pane's pixel (0, 0) at (left, top); on the
    // image area, only inside clip.
    static void Draw(cdiCanvas& canvas, int left, int top,
                     const std::vector<cdiQuiverArrow>& arrows, cdiRgb colour = Colour);
    static void Draw(cdiImageArea& area, const cdiImageArea::Clip& clip, int left, int top,
                     const std::vector<cdiQuiverArrow>& arrows, cdiRgb colour = Colour);

    // Draws the arrows of slice z over a pane whose pixel (0, 0) lies at (left,
    // top) of the area, within the pane's picture: a step chosen for its scale,
    // the longest arrow for the largest magnitude on the slice's sub-grid, and,
    // with a loaded font, the legend in the picture's lower left corner. Returns
    // that largest magnitude (0: nothing drawn).
    static double DrawOnPane(cdiImageArea& area, int left, int top, const cdiPaneGeometry& geometry,
                             const cdiQuiverField& field, int z, const cdiFont* font,
                             const std::string& unit);

    // Which of a viewer's panes (1 ... 6, by their files' paths; empty: none)
    // show Jx, Jy and |J|, told by the file's name without folder and
    // extension: "Jx", "Jy", "Jmag", or with the ending of the first |J| pane's
    // name ("Jmag_projected": "Jx_projected", "Jy_projected"). 0 (none) for a
    // component no pane shows or that two panes show.
    struct Panes {
        int jx = 0;
        int jy = 0;
        std::vector<int> magnitude;
    };
    static Panes PanesOf(const std::vector<std::string>& paneFiles);

    // The legend's words beside an arrow that stands for reference in unit:
    // "= 3.52 A/m² in-plane" (three significant digits).
    static std::string LegendText(double reference, const std::string& unit);
    // The legend as a picture on white: an arrow of length pixels, then the text.
    static cdiCanvas Legend(const cdiFont& font, int fontSize, double reference, double length,
                            const std::string& unit, cdiRgb colour = Colour);
};
