// In-plane arrows: their direction and length, the sub-grid, the masks, the legend.
#include "cdiQuiver.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiCanvas.h"
#include "cdiFigure.h"
#include "cdiTestFont.h"

namespace {

// A uniform field (vx, vy) over nx x ny x nz voxels.
struct Field {
    // Both components are filled with one constant at every voxel, so every arrow a test gets
    // should look the same wherever it stands.
    cdiScalarDataset jx;
    cdiScalarDataset jy;
    Field(int nx, int ny, int nz, double vx, double vy) : jx(nx, ny, nz), jy(nx, ny, nz)
    {
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    jx.SetValue(x, y, z, vx);
                    jy.SetValue(x, y, z, vy);
                }
    }
    // The returned field points at this Field's own datasets, so the Field must outlive it; the
    // fourth member is always left null here.
    cdiQuiverField Of(const cdiScalarDataset* mask = nullptr) const
    {
        return {&jx, &jy, mask, nullptr};
    }
};

// One pixel per voxel, the whole slice in view.
cdiPaneGeometry Plain(int n)
{
    return cdiPaneGeometry(n, n, n, n, false, 1, 0, 0);
}

} // namespace

TEST(cdiQuiver, ArrowPointsAlongTheVectorWithLengthScaledToTheReference)
{
    struct Case {
        const char* what;
        double vx, vy;
        double reference; // the magnitude a 10-pixel arrow stands for
        double expectDx, expectDy;
    };
    // r is the cosine of 45 degrees: a diagonal arrow 10 pixels long has dx = dy = 10 * r, about
    // 7.07.
    const double r = std::sqrt(0.5);
    // The expected length is 10 * magnitude / reference, with no cap: the 3-4-5 case has magnitude
    // 1 against 5, so 2 pixels, split as 0.6 * 2 = 1.2 and -0.8 * 2 = -1.6; 4 against 2 gives 20.
    const Case cases[] = {
        {"along +x", 2.0, 0.0, 2.0, 10.0, 0.0},
        {"along -x, half the reference", -1.0, 0.0, 2.0, -5.0, 0.0},
        {"along +y is down the picture", 0.0, 3.0, 3.0, 0.0, 10.0},
        {"along -y is up", 0.0, -3.0, 3.0, 0.0, -10.0},
        {"diagonal", 1.0, 1.0, std::sqrt(2.0), 10.0 * r, 10.0 * r},
        {"3-4-5, a fifth of the reference", 0.6, -0.8, 5.0, 1.2, -1.6},
        {"longer than the reference", 4.0, 0.0, 2.0, 20.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Field field(16, 16, 1, c.vx, c.vy);
        // The arguments are slice 0, the plain pane, step 8, the case's reference and a 10-pixel
        // reference length; with step 8 over 16 voxels the sub-grid keeps the middle of each
        // 8-voxel block.
        const auto arrows = cdiQuiver::Arrows(field.Of(), 0, Plain(16), 8, c.reference, 10.0);
        // Voxels 4 and 12 along each axis.
        ASSERT_EQ(arrows.size(), 4u);
        for (const cdiQuiverArrow& arrow : arrows) {
            EXPECT_NEAR(arrow.headX - arrow.tailX, c.expectDx, 1e-9);
            EXPECT_NEAR(arrow.headY - arrow.tailY, c.expectDy, 1e-9);
            // Centred on the voxel's centre.
            EXPECT_NEAR((arrow.headX + arrow.tailX) / 2, arrow.voxelX + 0.5, 1e-9);
            EXPECT_NEAR((arrow.headY + arrow.tailY) / 2, arrow.voxelY + 0.5, 1e-9);
            // The magnitude is the unscaled length of (vx, vy), whatever the reference.
            EXPECT_NEAR(arrow.magnitude, std::hypot(c.vx, c.vy), 1e-12);
        }
    }
}

TEST(cdiQuiver, ArrowsFollowTheZoomedPicture)
{
    // Zoom 2 about voxel 8: voxel x's centre lies at 2 * (x + 0.5) - 8 pixels.
    const Field field(16, 16, 1, 1.0, 0.0);
    const cdiPaneGeometry zoomed(16, 16, 16, 16, false, 2, 8, 8);
    // Step 4, reference 1, length 6: the field's magnitude 1 equals the reference, so every arrow
    // is 6 pixels long even when zoomed.
    const auto arrows = cdiQuiver::Arrows(field.Of(), 0, zoomed, 4, 1.0, 6.0);
    ASSERT_FALSE(arrows.empty());
    for (const cdiQuiverArrow& arrow : arrows) {
        EXPECT_NEAR((arrow.headX + arrow.tailX) / 2, 2.0 * (arrow.voxelX + 0.5) - 8.0, 1e-9);
        EXPECT_NEAR(arrow.headX - arrow.tailX, 6.0, 1e-9);
        // Only voxels whose centre the 16-pixel picture shows: 4 ... 11.
        EXPECT_GE(arrow.voxelX, 4);
        EXPECT_LE(arrow.voxelX, 11);
    }
}

TEST(cdiQuiver, NoArrowsWhereTheyCannotStand)
{
    // The mask holds 1 only on the top-left 8 x 8 quarter, which on the step-4 grid contains
    // voxels 2 and 6 on each axis.
    cdiScalarDataset mask(16, 16, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            mask.SetValue(x, y, 0, 1.0);
    const Field uniform(16, 16, 1, 1.0, 1.0);
    const Field zero(16, 16, 1, 0.0, 0.0);
    Field holes(16, 16, 1, 1.0, 0.0);
    // A non-finite value in either component drops that voxel; the two holes sit on grid voxels so
    // the drop shows in the set.
    holes.jx.SetValue(2, 2, 0, std::numeric_limits<double>::quiet_NaN());
    holes.jy.SetValue(6, 6, 0, std::numeric_limits<double>::infinity());
    Field tiny(16, 16, 1, 1.0, 0.0);
    // With reference 1 and length 3 this voxel's arrow comes out under a pixel, while its
    // neighbours at magnitude 1 stay 3 pixels long.
    tiny.jx.SetValue(10, 10, 0, 0.01); // a tenth of a pixel long
    struct Case {
        const char* what;
        cdiQuiverField field;
        double reference;
        std::set<std::pair<long long, long long>> expected;
    };
    // Step 4 over 16 voxels keeps 2, 6, 10 and 14 on each axis, 16 grid voxels in all.
    const std::set<std::pair<long long, long long>> grid{
        {2, 2},  {6, 2},  {10, 2},  {14, 2},  {2, 6},  {6, 6},  {10, 6},  {14, 6},
        {2, 10}, {6, 10}, {10, 10}, {14, 10}, {2, 14}, {6, 14}, {10, 14}, {14, 14}};
    // Gives the full grid minus the listed voxels, for cases that lose only a few arrows.
    auto without = [&grid](std::set<std::pair<long long, long long>> gone) {
        std::set<std::pair<long long, long long>> left;
        for (const auto& voxel : grid)
            if (!gone.count(voxel))
                left.insert(voxel);
        return left;
    };
    const Case cases[] = {
        {"no mask: the whole sub-grid", uniform.Of(), 2.0, grid},
        {"only inside the mask", uniform.Of(&mask), 2.0, {{2, 2}, {6, 2}, {2, 6}, {6, 6}}},
        {"a zero field has none", zero.Of(), 1.0, {}},
        {"a reference of zero draws none", uniform.Of(), 0.0, {}},
        {"NaN and infinite components are skipped", holes.Of(), 1.0, without({{2, 2}, {6, 6}})},
        {"shorter than a pixel", tiny.Of(), 1.0, without({{10, 10}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::pair<long long, long long>> voxels;
        for (const cdiQuiverArrow& arrow :
             cdiQuiver::Arrows(c.field, 0, Plain(16), 4, c.reference, 3.0))
            voxels.insert({arrow.voxelX, arrow.voxelY});
        EXPECT_EQ(voxels, c.expected);
    }
    // The mask also bounds the largest magnitude, and so the scale.
    Field outside(16, 16, 1, 1.0, 0.0);
    // Voxel (14, 14) is on the step-4 grid but outside the mask, so only the unmasked call sees
    // the 100.
    outside.jx.SetValue(14, 14, 0, 100.0);
    EXPECT_DOUBLE_EQ(cdiQuiver::Largest(outside.Of(), {}, 4), 100.0);
    EXPECT_DOUBLE_EQ(cdiQuiver::Largest(outside.Of(&mask), {}, 4), 1.0);
    EXPECT_DOUBLE_EQ(cdiQuiver::Largest(zero.Of(), {}, 4), 0.0);
    // A component or mask of other sizes gives no arrows rather than a read beyond it.
    const Field small(8, 8, 1, 1.0, 1.0);
    // jx spans 16 voxels a side and jy only 8, so reading jy at voxel 14 would go past its end.
    const cdiQuiverField mixed{&uniform.jx, &small.jy, nullptr, nullptr};
    EXPECT_TRUE(cdiQuiver::Arrows(mixed, 0, Plain(16), 4, 1.0, 3.0).empty());
    // A mask of another size gives a largest magnitude of 0 rather than a read beyond the mask.
    EXPECT_DOUBLE_EQ(cdiQuiver::Largest(uniform.Of(&small.jx), {}, 4), 0.0);
}

TEST(cdiQuiver, LargestLooksOnlyAtTheSlicesShownAndTheSubGrid)
{
    Field field(8, 8, 3, 1.0, 0.0);
    // At step 2 the grid voxels are 1, 3, 5 and 7, so (1, 1) is on it and (0, 0) is not.
    field.jy.SetValue(1, 1, 2, 5.0); // on the grid of step 2, slice 2
    field.jx.SetValue(0, 0, 1, 9.0); // off every grid but step 1
    // Slice 1 holds the 9, but at (0, 0), off the step-2 grid, so the largest stays the uniform 1.
    EXPECT_DOUBLE_EQ(cdiQuiver::Largest(field.Of(), {0, 1}, 2), 1.0);
    EXPECT_DOUBLE_EQ(cdiQuiver::Largest(field.Of(), {2}, 2), std::hypot(1.0, 5.0));
    // An empty slice list still reaches slice 1, and step 1 puts every voxel on the grid, so the 9
    // counts.
    EXPECT_DOUBLE_EQ(cdiQuiver::Largest(field.Of(), {}, 1), 9.0);
}

TEST(cdiQuiver, StepKeepsArrowsApart)
{
    struct Case {
        double pixelsPerVoxel;
        int asked;
        int expected;
    };
    // The unasked cases expect the smallest step that keeps arrows at least Spacing pixels apart,
    // e.g. at 3 pixels a voxel step 5 spans 15 pixels; the step never falls below 1, a step that
    // is asked for is returned as it is, and a zero scale gives 1.
    const Case cases[] = {{1.0, 0, 14}, {2.0, 0, 7},  {3.0, 0, 5}, {14.0, 0, 1},
                          {40.0, 0, 1}, {0.5, 0, 28}, {1.0, 3, 3}, {0.0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelsPerVoxel);
        const int step = cdiQuiver::Step(c.pixelsPerVoxel, c.asked);
        EXPECT_EQ(step, c.expected);
        // Only automatic steps at a positive scale no larger than Spacing are checked for the
        // spacing, since above it step 1 is already wider.
        if (c.asked == 0 && c.pixelsPerVoxel > 0.0 && c.pixelsPerVoxel <= cdiQuiver::Spacing) {
            EXPECT_GE(step * c.pixelsPerVoxel, cdiQuiver::Spacing - 1e-9);
        }
    }
    // The arguments are x, y and step; with step 4 a voxel is on the grid when both coordinates
    // leave remainder 2, and a negative coordinate never is.
    EXPECT_TRUE(cdiQuiver::OnGrid(2, 6, 4));
    EXPECT_FALSE(cdiQuiver::OnGrid(3, 6, 4));
    EXPECT_FALSE(cdiQuiver::OnGrid(-2, 2, 4));
    EXPECT_TRUE(cdiQuiver::OnGrid(5, 0, 1));
}

TEST(cdiQuiver, PixelsRunFromTailToHeadWithTwoHeadStrokes)
{
    cdiQuiverArrow arrow;
    // A horizontal 20-pixel arrow through the middle of row 10, from the centre of column 2 to the
    // centre of column 22.
    arrow.tailX = 2.5;
    arrow.tailY = 10.5;
    arrow.headX = 22.5;
    arrow.headY = 10.5;
    const auto pixels = cdiQuiver::Pixels(arrow);
    const std::set<std::pair<int, int>> covered(pixels.begin(), pixels.end());
    for (int i = 2; i <= 22; ++i)
        EXPECT_TRUE(covered.count({i, 10})) << i;
    // The head's strokes go back and to both sides of the tip, none ahead of it.
    bool above = false, below = false;
    for (const auto& [i, j] : covered) {
        EXPECT_LE(i, 22);
        // The head's strokes must lie in the forward half, past column 12, on each side of the
        // shaft's row.
        above = above || (j < 10 && i > 12);
        below = below || (j > 10 && i > 12);
        EXPECT_TRUE(j == 10 || i > 12) << i << "," << j;
    }
    EXPECT_TRUE(above);
    EXPECT_TRUE(below);

    // Drawn on a canvas: exactly these pixels change, outside ones are cut off.
    cdiCanvas canvas(20, 20, {0, 0, 0});
    cdiQuiver::Draw(canvas, 0, 0, {arrow});
    int coloured = 0;
    for (int j = 0; j < 20; ++j)
        for (int i = 0; i < 20; ++i)
            if (canvas.At(i, j).red == cdiQuiver::Colour.red) {
                ++coloured;
                EXPECT_TRUE(covered.count({i, j}));
            }
    // The shaft alone puts columns 2 to 19 on the canvas, 18 pixels, which is why more than 15 are
    // expected.
    EXPECT_GT(coloured, 15);
}

TEST(cdiQuiver, FigureDrawsArrowsAndALegendOnlyWhenAsked)
{
    // Components (3, 4) give magnitude 5 everywhere, matching the |J| pane, so the chosen
    // reference is 5.
    const Field field(32, 32, 2, 3.0, 4.0);
    cdiScalarDataset magnitude(32, 32, 2);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                magnitude.SetValue(x, y, z, 5.0);
    const cdiQuiverField arrows = field.Of();
    cdiFigureOptions options;
    options.sliceLabels = true;
    options.colourBar = true;
    options.unit = "A/m\u00b2";
    cdiCanvas plain, withArrows;
    std::string error;
    // The figure without arrows is drawn first as the baseline for the height and pixel checks.
    ASSERT_TRUE(cdiFigure::Draw(magnitude, options, &TestFont(), plain, error)) << error;
    options.arrows = &arrows;
    options.arrowUnit = "A/m\u00b2";
    ASSERT_TRUE(cdiFigure::Draw(magnitude, options, &TestFont(), withArrows, error)) << error;
    const cdiFigureArrows scale = cdiFigure::ArrowScale(magnitude, options);
    EXPECT_DOUBLE_EQ(scale.reference, 5.0);
    // At one pixel a voxel the automatic step equals Spacing, and the reference arrow length is
    // Fill times that spacing.
    EXPECT_EQ(scale.step, cdiQuiver::Spacing); // one pixel a voxel
    EXPECT_NEAR(scale.length, cdiQuiver::Fill * cdiQuiver::Spacing, 1e-12);
    // The legend line makes the figure taller; the arrows colour the tiles.
    EXPECT_GT(withArrows.Height(), plain.Height());
    int red = 0;
    // Counting only inside the plain figure's size keeps the legend line, which the arrowed figure
    // adds below, out of the count.
    for (int j = 0; j < plain.Height(); ++j)
        for (int i = 0; i < plain.Width(); ++i) {
            const cdiRgb c = withArrows.At(i, j);
            red += c.red == cdiQuiver::Colour.red && c.green == cdiQuiver::Colour.green &&
                   c.blue == cdiQuiver::Colour.blue;
        }
    EXPECT_GT(red, 20);
    // The reference is printed without trailing zeros, followed by the arrow unit and the words
    // in-plane.
    EXPECT_EQ(cdiQuiver::LegendText(5.0, "A/m\u00b2"), "= 5 A/m\u00b2 in-plane");

    // Components of another size are refused with a reason.
    const Field small(16, 16, 2, 1.0, 0.0);
    const cdiQuiverField wrong = small.Of();
    options.arrows = &wrong;
    // A 16-voxel field against a 32-voxel magnitude must fail with a message, not draw.
    EXPECT_FALSE(cdiFigure::Draw(magnitude, options, &TestFont(), withArrows, error));
    EXPECT_NE(error.find("differ in size"), std::string::npos) << error;
}

// The panes of |J| and of its components, by their files' names: the family of the first
// |J| pane (its name's ending) chooses which components the arrows take.
TEST(cdiQuiver, PanesOfTheCurrentByTheirFilesNames)
{
    // jx and jy are 1-based positions in the file list, 0 meaning none is chosen; magnitude lists
    // the positions of the |J| panes that are counted.
    const struct {
        const char* what;
        std::vector<std::string> files;
        int jx, jy;
        std::vector<int> magnitude;
    } cases[] = {
        {"the whole current",
         {"run/Jmag.dat", "run/Jx.dat", "run/Jy.dat", "run/Jz.dat"},
         2,
         3,
         {1}},
        {"a run of Bz alone",
         {"fieldBz.dat", "Jmag_projected.dat", "Jx_projected.dat", "Jy_projected.dat",
          "Jmag_inplane.dat", "magBzc1.dat"},
         3,
         4,
         {2}},
        {"the in-plane current first",
         {"Jmag_inplane.nii.gz", "Jx_projected.dat", "Jx_inplane.dat", "Jy_inplane.dat"},
         3,
         4,
         {1}},
        {"a component twice", {"Jmag.dat", "a/Jx.dat", "b/Jx.dat", "Jy.dat"}, 0, 4, {1}},
        {"no |J|: the plain components", {"Jx.dat", "Jy_projected.dat"}, 1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const cdiQuiver::Panes panes = cdiQuiver::PanesOf(c.files);
        EXPECT_EQ(panes.jx, c.jx);
        EXPECT_EQ(panes.jy, c.jy);
        EXPECT_EQ(panes.magnitude, c.magnitude);
    }
}
