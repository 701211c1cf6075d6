// The viewer's shared view without a window: zoom, pan, and panes of different
// sizes matched by position in mm (or by index when a file gives no position).
#include "cdiViewerState.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "cdiLineProfile.h"
#include "cdiRegionStats.h"

namespace {

// One field of view of 200 mm, as a run lays out its NIfTI copies.
constexpr double FieldOfView = 200.0;

cdiViewerPane Located(int n)
{
    cdiViewerPane pane;
    pane.loaded = true;
    pane.nx = pane.ny = n;
    pane.nz = 1;
    pane.space = cdiPaneSpace::Centred(n, n, 1, FieldOfView / n, FieldOfView / n, 5.0);
    return pane;
}

cdiViewerPane Unlocated(int n)
{
    cdiViewerPane pane;
    pane.loaded = true;
    pane.nx = pane.ny = n;
    pane.nz = 1;
    return pane;
}

// Panes 1, 2 and 3: 128², 256² and 512² of one field of view.
cdiViewerState ThreeSizes()
{
    cdiViewerState state;
    state.SetPane(1, Located(128));
    state.SetPane(2, Located(256));
    state.SetPane(3, Located(512));
    return state;
}

// The object: a disc of radius 60 mm off the centre, with values that rise
// along x and y in mm (so that means compare), on a background of 0.
cdiScalarDataset Object(int n)
{
    cdiScalarDataset volume(n, n, 1);
    const cdiPaneSpace space = Located(n).space;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            double mm[3];
            space.ToMm(x, y, 0, mm);
            const bool inside = std::hypot(mm[0] - 20.0, mm[1] + 10.0) <= 60.0;
            volume.SetValue(x, y, 0, inside ? 100.0 + mm[0] + 0.5 * mm[1] : 0.0);
        }
    return volume;
}

// The position of voxel (x, y) of pane k, in mm.
void Position(const cdiViewerState& state, int k, double x, double y, double mm[3])
{
    state.Pane(k).space.ToMm(x, y, 0, mm);
}

} // namespace

TEST(cdiViewerState, PanesAreMatchedByPositionOnlyWhenEveryLoadedPaneIsLocated)
{
    cdiViewerState state;
    EXPECT_FALSE(state.ByPosition()); // nothing loaded
    state.SetPane(1, Located(128));
    state.SetPane(2, Located(512));
    EXPECT_TRUE(state.ByPosition());
    state.SetPane(4, Unlocated(512));
    EXPECT_FALSE(state.ByPosition());
    // By index the crosshair keeps its column and row.
    state.SetPointer(1, 56, 62);
    long long x = 0, y = 0;
    ASSERT_TRUE(state.CrosshairIn(2, x, y));
    EXPECT_EQ(x, 56);
    EXPECT_EQ(y, 62);
    state.SetPane(4, cdiViewerPane());
    EXPECT_TRUE(state.ByPosition());
}

TEST(cdiViewerState, CrosshairFallsOnTheSamePositionInPanesOfEverySize)
{
    const cdiViewerState base = ThreeSizes();
    struct Case {
        int pane;
        long long x, y;
    };
    const Case pointers[] = {{1, 56, 62}, {2, 0, 255}, {3, 300, 17}, {1, 127, 0}};
    for (const Case& pointer : pointers) {
        cdiViewerState state = base;
        state.SetPointer(pointer.pane, pointer.x, pointer.y);
        double from[3];
        Position(state, pointer.pane, pointer.x, pointer.y, from);
        for (int k = 1; k <= 3; ++k) {
            SCOPED_TRACE(testing::Message() << "pointer in pane " << pointer.pane << " at ("
                                            << pointer.x << ", " << pointer.y << "), pane " << k);
            long long x = 0, y = 0;
            ASSERT_TRUE(state.CrosshairIn(k, x, y));
            double to[3];
            Position(state, k, x, y, to);
            // Within the larger of the two voxels' half widths.
            const double half =
                FieldOfView / std::min(state.Pane(k).nx, state.Pane(pointer.pane).nx) / 2.0;
            EXPECT_LE(std::fabs(to[0] - from[0]), half + 1e-9);
            EXPECT_LE(std::fabs(to[1] - from[1]), half + 1e-9);
        }
    }
    // The cursor of the report: (56, 62) of the 128² pane is near the middle of
    // the 512² pane's left half, not at its left edge.
    cdiViewerState state = base;
    state.SetPointer(1, 56, 62);
    long long x = 0, y = 0;
    ASSERT_TRUE(state.CrosshairIn(3, x, y));
    EXPECT_NEAR(static_cast<double>(x), 4 * 56 + 1.5, 0.5);
    EXPECT_NEAR(static_cast<double>(y), 4 * 62 + 1.5, 0.5);
}

TEST(cdiViewerState, RegionCountsTheSameObjectInPanesOfEverySize)
{
    cdiViewerState state = ThreeSizes();
    const cdiScalarDataset volumes[] = {Object(128), Object(256), Object(512)};
    // A rectangle and an ellipse over the object, dragged on the 256² pane.
    for (const auto shape : {cdiVoxelRegion::Shape::Rectangle, cdiVoxelRegion::Shape::Ellipse}) {
        SCOPED_TRACE(shape == cdiVoxelRegion::Shape::Ellipse ? "ellipse" : "rectangle");
        state.SetRegion(2, cdiVoxelRegion::OfVoxels(120, 100, 190, 150, shape));
        cdiRegionStats stats[3];
        for (int k = 1; k <= 3; ++k) {
            cdiVoxelRegion shown;
            ASSERT_TRUE(state.RegionIn(k, shown));
            stats[k - 1] = cdiRegionStats::Of(volumes[k - 1], 0, shown);
        }
        // The same area: a quarter as many voxels at 128², four times at 512²,
        // up to one row of voxels round the edge.
        const double area = static_cast<double>(stats[1].voxels);
        EXPECT_NEAR(stats[0].voxels * 4.0, area, 0.06 * area);
        EXPECT_NEAR(stats[2].voxels / 4.0, area, 0.03 * area);
        // The same values: the object's rising values average alike.
        EXPECT_NEAR(stats[0].mean, stats[1].mean, 0.01 * std::fabs(stats[1].mean));
        EXPECT_NEAR(stats[2].mean, stats[1].mean, 0.01 * std::fabs(stats[1].mean));
        // Inside the object everywhere: no background voxels counted.
        for (const cdiRegionStats& s : stats)
            EXPECT_GT(s.min, 0.0);
    }
}

TEST(cdiViewerState, ProfileFollowsTheSameObjectInPanesOfEverySize)
{
    cdiViewerState state = ThreeSizes();
    const cdiScalarDataset volumes[] = {Object(128), Object(256), Object(512)};
    // Across the disc's edge on the 512² pane.
    state.SetLine(3, {100.0, 300.0, 450.0, 280.0});
    std::vector<cdiProfileSample> curves[3];
    for (int k = 1; k <= 3; ++k) {
        cdiVoxelLine line;
        ASSERT_TRUE(state.LineIn(k, line));
        curves[k - 1] = cdiSampleProfile(volumes[k - 1], 0, line, state.Pane(k).space);
        ASSERT_GT(curves[k - 1].size(), 10u);
    }
    // One length in mm, whatever the size.
    const double length = curves[2].back().distance;
    EXPECT_NEAR(curves[0].back().distance, length, 1e-6);
    EXPECT_NEAR(curves[1].back().distance, length, 1e-6);
    // Where the profile enters the disc, in mm: within a voxel of the coarsest pane.
    const auto entry = [](const std::vector<cdiProfileSample>& samples) {
        for (const cdiProfileSample& s : samples)
            if (s.value > 0.0)
                return s.distance;
        return -1.0;
    };
    ASSERT_GT(entry(curves[2]), 0.0);
    EXPECT_NEAR(entry(curves[0]), entry(curves[2]), FieldOfView / 128.0 * 1.5);
    EXPECT_NEAR(entry(curves[1]), entry(curves[2]), FieldOfView / 256.0 * 1.5);
}

TEST(cdiViewerState, ZoomCentreIsOnePlaceInEveryPane)
{
    // A load centres on the loaded pane's middle.
    cdiViewerState loaded = ThreeSizes();
    loaded.ZoomAbout(1, 3, 3, 1);
    loaded.CentreOnPane(3);
    EXPECT_EQ(loaded.CentrePane(), 3);
    EXPECT_EQ(loaded.CentreX(), 256);
    EXPECT_EQ(loaded.PanX(), 0);

    cdiViewerState state = ThreeSizes();
    // Zoom in about voxel (40, 90) of the 128² pane.
    state.ZoomAbout(1, 40, 90, 1);
    EXPECT_EQ(state.ZoomFactor(), 2);
    int x = 0, y = 0;
    state.CentreIn(1, x, y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 90);
    state.CentreIn(3, x, y);
    EXPECT_NEAR(x, 4 * 40 + 1.5, 0.5);
    EXPECT_NEAR(y, 4 * 90 + 1.5, 0.5);
    // Matched by index, the centre is the same column and row, even beyond a
    // smaller volume.
    state.SetPane(4, Unlocated(64));
    state.CentreIn(4, x, y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 90);
}

TEST(cdiViewerState, ZoomStepsAndResetAndPanLimits)
{
    cdiViewerState state;
    state.SetPane(1, Unlocated(256));
    struct Step {
        const char* what;
        int pane; // 0: about the current centre
        int step;
        int factor;
    };
    const Step steps[] = {
        {"in", 1, 1, 2},   {"in again", 0, 1, 3},       {"out", 1, -1, 2},
        {"out", 0, -1, 1}, {"never below 1", 1, -1, 1},
    };
    for (const Step& s : steps) {
        state.ZoomAbout(s.pane, 10, 20, s.step);
        EXPECT_EQ(state.ZoomFactor(), s.factor) << s.what;
        EXPECT_EQ(state.PanX(), 0) << s.what; // every zoom step resets the pan
    }
    // A pan within the slice, then one far beyond: kept where part stays in view.
    const std::vector<cdiPaneGeometry> loaded = {
        cdiPaneGeometry(256, 256, 512, 512, false, 1, 256, 256)};
    EXPECT_TRUE(state.PanBy(60, 20, loaded));
    EXPECT_EQ(state.PanX(), 60);
    EXPECT_EQ(state.PanY(), 20);
    EXPECT_TRUE(state.PanBy(10000, -10000, loaded));
    EXPECT_EQ(state.PanX(), 256);
    EXPECT_EQ(state.PanY(), 0);
    EXPECT_FALSE(state.PanBy(5, 0, loaded)); // already at the limit
    EXPECT_FALSE(state.PanBy(0, 0, loaded));
    state.ZoomAbout(1, 0, 0, 1);
    state.ResetZoom();
    EXPECT_EQ(state.ZoomFactor(), 1);
    EXPECT_EQ(state.PanX(), 0);
}

TEST(cdiViewerState, NothingIsMappedOutsideThePanesOrWithoutARegion)
{
    cdiViewerState state = ThreeSizes();
    cdiVoxelRegion region;
    EXPECT_FALSE(state.RegionIn(1, region));
    cdiVoxelLine line;
    EXPECT_FALSE(state.LineIn(1, line));
    long long x = 0, y = 0;
    EXPECT_FALSE(state.CrosshairIn(1, x, y));
    state.SetPointer(7, 0, 0);
    EXPECT_EQ(state.PointerPane(), 0);
    // A pointer whose place lies outside a smaller pane's slice gives no crosshair there.
    cdiViewerState small;
    small.SetPane(1, Located(256));
    cdiViewerPane corner = Located(64);
    corner.space = cdiPaneSpace::Centred(64, 64, 1, 1.0, 1.0, 1.0); // 64 mm wide
    small.SetPane(2, corner);
    small.SetPointer(1, 0, 0); // 100 mm left of the middle
    EXPECT_FALSE(small.CrosshairIn(2, x, y));
}

TEST(cdiViewerState, FirstViewFitsWhenASliceWouldNotFillItsPane)
{
    struct Case {
        const char* what;
        std::vector<int> sides;
        bool fit;
    };
    const Case cases[] = {
        {"nothing loaded", {}, false},
        {"every slice as large as the pane", {256, 256}, false},
        {"a 512² run: a quarter of each image", {512}, true},
        {"a 128² run: small images in a corner", {128, 128}, true},
        {"one of several", {256, 64}, true},
    };
    for (const Case& c : cases) {
        cdiViewerState state;
        int k = 1;
        for (int side : c.sides)
            state.SetPane(k++, Unlocated(side));
        EXPECT_EQ(state.FitFirst(256), c.fit) << c.what;
    }
}
