// Tests of the Sobel-type derivative templates.
#include "cdiDerivative.h"

#include "cdiTestUtil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

// One derivative run: the volume's sizes and spacings, the direction letter in either case, the
// template's dimensions (2 or 3), the function that fills each voxel and the value expected at
// interior voxels.
struct Case {
    std::string name;
    int nx, ny, nz;
    double delx, dely, delz;
    char direction;
    int dimensions;
    std::function<double(int x, int y, int z)> volume;
    // Expected result at an interior voxel; border voxels are 0.
    std::function<double(int x, int y, int z)> expected;
};

// Tells whether the derivative computes voxel (x, y, z) rather than leaving it 0. The 3-D template
// needs one voxel of room on every side. The 2-D template needs room only in its own plane: x–z
// for 'z' and x–y otherwise. The remaining axis is never restricted.
bool Interior(const Case& c, int x, int y, int z)
{
    // std::tolower returns an int, so the result is cast back to char. Some cases spell the
    // direction 'X', 'Y' or 'Z'.
    const char axis = static_cast<char>(std::tolower(c.direction));
    // Each range runs from 1 to n - 2. For nx = 2 it is empty, which is why the narrow-slice case
    // expects 0 everywhere.
    const bool inX = x >= 1 && x <= c.nx - 2, inY = y >= 1 && y <= c.ny - 2,
               inZ = z >= 1 && z <= c.nz - 2;
    if (c.dimensions == 3)
        return inX && inY && inZ;
    // In the 'z' case with ny = 3, y = 0 and y = 2 still count as interior because y is not
    // checked there.
    return axis == 'z' ? inX && inZ : inX && inY;
}

} // namespace

// Checks the stored templates entry by entry, compared as floats.
TEST(cdiDerivative, TemplatesAreSmoothedCentralDifferences)
{
    const cdiDerivative d;
    // The 2-D template is a difference across the columns, weighted 1, 2, 1 down the rows, so each
    // side sums to 4.
    const float t2[3][3] = {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(d.template2d[r][c], t2[r][c]);
    // In 3-D, each plane p holds this pattern, differenced across the rows. The middle plane is
    // doubled, so each side sums to 4 x 4 = 16.
    const float outer[3][3] = {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}};
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(d.template3d[p][r][c], (p == 1 ? 2 : 1) * outer[r][c]);
}

// The result is the minus side minus the plus side: rising volumes give negative values.
// Squares check the offsets: the central difference of t^2 over two steps is -4t, and the
// smoothing weights along the other axes cancel in the division.
TEST(cdiDerivative, RampsAndSquaresGiveMinusSideMinusPlusSide)
{
    // Worked values, each (minus - plus) / (2 x spacing) once the weights cancel. 3x gives -6 / 2
    // = -3, and -1.5 with delx 2. 2y with dely 0.5 gives -4 / 1 = -4. x^2 gives ((x-1)^2 -
    // (x+1)^2) / 2 = -2x. z^2 gives -8z with delz 0.25 and -z with delz 2. Terms in the other axes
    // are equal on both sides and drop out.
    const Case cases[] = {
        {"3x, delx 1", 5, 5, 1, 1, 1, 1, 'x', 2, [](int x, int, int) { return 3.0 * x; },
         [](int, int, int) { return -3.0; }},
        {"3x, delx 2", 5, 5, 1, 2, 1, 1, 'X', 2, [](int x, int, int) { return 3.0 * x; },
         [](int, int, int) { return -1.5; }},
        {"2y, dely 0.5", 5, 6, 2, 1, 0.5, 1, 'y', 2, [](int, int y, int) { return 2.0 * y; },
         [](int, int, int) { return -4.0; }},
        {"x^2 + y^3 along x", 7, 6, 2, 1, 1, 1, 'x', 2,
         [](int x, int y, int) { return 1.0 * x * x + 1.0 * y * y * y; },
         [](int x, int, int) { return -2.0 * x; }},
        {"y^2 + x^3 along y", 6, 7, 1, 1, 1, 1, 'Y', 2,
         [](int x, int y, int) { return 1.0 * y * y + 1.0 * x * x * x; },
         [](int, int y, int) { return -2.0 * y; }},
        {"z^2 + x^3 along z in 2-D", 5, 3, 6, 1, 1, 0.25, 'z', 2,
         [](int x, int y, int z) { return 1.0 * z * z + 1.0 * x * x * x + y; },
         [](int, int, int z) { return -8.0 * z; }},
        {"z, 3-D", 4, 4, 4, 1, 1, 1, 'z', 3, [](int, int, int z) { return 1.0 * z; },
         [](int, int, int) { return -1.0; }},
        {"x^2 + y^3 + z^3 along x, 3-D", 6, 5, 5, 0.5, 1, 1, 'x', 3,
         [](int x, int y, int z) { return 1.0 * x * x + 1.0 * y * y * y + 1.0 * z * z * z; },
         [](int x, int, int) { return -4.0 * x; }},
        {"y^2 + x^3 + z^3 along y, 3-D", 5, 6, 5, 1, 1, 1, 'Y', 3,
         [](int x, int y, int z) { return 1.0 * y * y + 1.0 * x * x * x + 1.0 * z * z * z; },
         [](int, int y, int) { return -2.0 * y; }},
        {"z^2 + x^3 + y^3 along z, 3-D", 5, 5, 6, 1, 1, 2, 'Z', 3,
         [](int x, int y, int z) { return 1.0 * z * z + 1.0 * x * x * x + 1.0 * y * y * y; },
         [](int, int, int z) { return -1.0 * z; }},
        {"narrow slice along x: no interior", 2, 5, 1, 1, 1, 1, 'x', 2,
         [](int x, int, int) { return 5.0 * x; }, [](int, int, int) { return 0.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The spacings go into the dataset itself, and the expected values show the result divided
        // by the spacing along the direction.
        cdiScalarDataset v(c.nx, c.ny, c.nz, c.delx, c.dely, c.delz);
        for (int z = 0; z < c.nz; ++z)
            for (int y = 0; y < c.ny; ++y)
                for (int x = 0; x < c.nx; ++x)
                    v.SetValue(x, y, z, c.volume(x, y, z));
        // A fresh object per case, sized exactly as the volume.
        cdiDerivative d;
        d.SetSize(c.nx, c.ny, c.nz);
        // Anything written to std::cout during the call is captured; a valid request must print
        // nothing.
        CoutCapture capture;
        // The result overwrites v in place. The flag is false here because true in two dimensions
        // zeroes the whole volume, as the error test shows.
        d.derivative(v, c.direction, c.dimensions, false);
        EXPECT_EQ(capture.Text(), "");
        // Every voxel is checked, with border voxels against 0. ASSERT ends the whole test at the
        // first wrong voxel, so later cases then do not run.
        for (int z = 0; z < c.nz; ++z)
            for (int y = 0; y < c.ny; ++y)
                for (int x = 0; x < c.nx; ++x)
                    ASSERT_DOUBLE_EQ(v.GetValue(x, y, z),
                                     Interior(c, x, y, z) ? c.expected(x, y, z) : 0.0)
                        << x << ", " << y << ", " << z;
    }
}

// Every case here, with or without a message, leaves every voxel 0. A size mismatch, by contrast,
// leaves the data as it was.
TEST(cdiDerivative, ErrorsAndFlagLeaveAnAllZeroVolume)
{
    struct ErrorCase {
        int nz;
        char direction;
        int dimensions;
        bool flag;
        std::string message;
    };
    // nz = 1 along z in 2-D is valid but has no interior slice, so it zeroes the volume silently.
    // Two slices are too few for 3-D whatever the direction, since that check comes before the
    // direction check. Four dimensions are unknown, and 'w' is no direction for either template.
    // The flag set in 2-D zeroes the volume with no message.
    const ErrorCase cases[] = {
        {1, 'z', 2, false, ""},
        {2, 'x', 3, false, "ERROR: Too few slices to apply 3d template\n"},
        {2, 'w', 3, false, "ERROR: Too few slices to apply 3d template\n"},
        {4, 'x', 4, false, "ERROR: Unknown number of dimensions\n"},
        {4, 'w', 2, false, "ERROR: Direction not specified for derivative.\n"},
        {4, 'w', 3, false, "ERROR: Direction not specified for derivative.\n"},
        {4, 'x', 2, true, ""},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.message + " " + c.direction + std::to_string(c.dimensions));
        cdiScalarDataset v(5, 5, c.nz);
        // 1 + i^2 makes every starting value non-zero, so a 0 afterwards can only come from the
        // call.
        for (std::size_t i = 0; i < v.Size(); ++i)
            v.Data()[i] = 1.0 + static_cast<double>(i * i);
        cdiDerivative d;
        d.SetSize(5, 5, c.nz);
        CoutCapture capture;
        d.derivative(v, c.direction, c.dimensions, c.flag);
        EXPECT_EQ(capture.Text(), c.message);
        for (std::size_t i = 0; i < v.Size(); ++i)
            ASSERT_EQ(v.Data()[i], 0.0) << i;
    }
}

// The same flag that zeroes a 2-D run has no effect here: the 2y ramp still gives -2 at an
// interior voxel.
TEST(cdiDerivative, FlagIsIgnoredInThreeDimensions)
{
    cdiScalarDataset v(4, 4, 4);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                v.SetValue(x, y, z, 2.0 * y);
    cdiDerivative d;
    d.SetSize(4, 4, 4);
    d.derivative(v, 'y', 3, true);
    EXPECT_EQ(v.GetValue(1, 2, 1), -2.0);
}

TEST(cdiDerivative, ShortDatasetIsRejectedAndLeftUnchanged)
{
    // Each size is larger than the 5 x 5 x 2 dataset in exactly one axis, x, y or z in turn.
    const int sizeTable[][3] = {{6, 5, 2}, {5, 6, 2}, {5, 5, 3}};
    for (const auto& sizes : sizeTable) {
        cdiScalarDataset v(5, 5, 2);
        for (std::size_t i = 0; i < v.Size(); ++i)
            v.Data()[i] = static_cast<double>(i);
        // A copy to compare with, byte for byte, after the call.
        const cdiScalarDataset before = v;
        cdiDerivative d;
        d.SetSize(sizes[0], sizes[1], sizes[2]);
        CoutCapture capture;
        d.derivative(v, 'x', 2, false);
        // rfind from position 0 tests that the output starts with the prefix.
        EXPECT_EQ(capture.Text().rfind("ERROR: ", 0), 0u);
        // Unlike the errors above, the data is left untouched, not zeroed.
        EXPECT_EQ(std::memcmp(v.Data(), before.Data(), v.Size() * sizeof(double)), 0);
    }
}

TEST(cdiDerivative, LargerDatasetIsDifferentiatedWithinTheSizeSet)
{
    // The object's 5 x 4 x 1 corner of a 7 x 6 x 2 volume: its interior is computed with
    // the volume's own row length, the rest of the corner becomes 0, the outside stays.
    cdiScalarDataset v(7, 6, 2);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x)
                v.SetValue(x, y, z, 4.0 * x + 100.0 * y);
    cdiDerivative d;
    d.SetSize(5, 4, 1);
    d.derivative(v, 'x', 2, false);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) {
            // inside is the 5 x 4 region given to SetSize; interior trims one voxel off each of
            // its edges, leaving x 1 to 3 and y 1 to 2.
            const bool inside = x < 5 && y < 4;
            const bool interior = x >= 1 && x <= 3 && y >= 1 && y <= 2;
            // With unit spacing, 4x gives (4(x-1) - 4(x+1)) / 2 = -4; the 100y term is the same on
            // both sides and cancels.
            const double expected = interior ? -4.0 : (inside ? 0.0 : 4.0 * x + 100.0 * y);
            EXPECT_EQ(v.GetValue(x, y, 0), expected) << x << ", " << y;
            // Slice 1 lies past the nz of 1 given to SetSize and is never written.
            EXPECT_EQ(v.GetValue(x, y, 1), 4.0 * x + 100.0 * y);
        }
}

TEST(cdiDerivative, GivesTheSameBytesOnAnyThreadCount)
{
    const int nx = 9, ny = 7, nz = 5;
    cdiScalarDataset v0(nx, ny, nz, 0.5, 0.25, 2.0);
    // Irregular values: the sine of 0.37 times i^2 mod 101, scaled by 1 to 7.
    for (std::size_t i = 0; i < v0.Size(); ++i)
        v0.Data()[i] = std::sin(0.37 * static_cast<double>(i * i % 101)) * (1.0 + i % 7);
    cdiDerivative d;
    d.SetSize(nx, ny, nz);
    for (int dimensions : {2, 3})
        for (char direction : {'x', 'y', 'z'}) {
            SCOPED_TRACE(std::string(1, direction) + " in " + std::to_string(dimensions) + "-D");
            // Each run starts from a fresh copy of v0, since the derivative works in place.
            cdiScalarDataset single = v0;
            {
                // The braces end this one-thread ThreadCount before the loop sets its own counts.
                const ThreadCount count(1);
                d.derivative(single, direction, dimensions, false);
            }
            // The one-thread result must differ from the input, or the comparison below could pass
            // with nothing computed.
            EXPECT_FALSE(std::memcmp(single.Data(), v0.Data(), v0.Size() * sizeof(double)) == 0);
            for (int threads : TestedThreadCounts) {
                const ThreadCount count(threads);
                cdiScalarDataset several = v0;
                d.derivative(several, direction, dimensions, false);
                // memcmp demands identical bytes, not merely close values.
                EXPECT_EQ(std::memcmp(several.Data(), single.Data(), v0.Size() * sizeof(double)), 0)
                    << threads << " threads";
            }
        }
}

// The variance of a derivative of independent voxels: a single voxel of variance 1
// reaches each result with the weight the derivative gives it, so the variance map of
// that impulse is the square of the derivative of the impulse, for every template,
// direction, spacing and border.
TEST(cdiDerivative, VarianceOfAnImpulseIsTheSquareOfItsDerivative)
{
    // Impulses in the middle and on faces, edges and corners. (0, 2, 0) and (6, 0, 4) lie on the
    // border; (1, 5, 1) is one voxel in from x and z and sits on the y face.
    const struct {
        char direction;
        int dimensions;
        int x, y, z; // the impulse
    } cases[] = {{'x', 2, 3, 3, 2}, {'y', 2, 3, 3, 2}, {'z', 2, 3, 3, 2},
                 {'x', 3, 3, 3, 2}, {'y', 3, 3, 3, 2}, {'z', 3, 3, 3, 2},
                 {'x', 2, 0, 2, 0}, {'y', 2, 6, 0, 4}, {'z', 3, 1, 5, 1}};
    const int nx = 7, ny = 6, nz = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.direction) + " " + std::to_string(c.dimensions) + "d at " +
                     std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.z));
        // The spacings differ along each axis, so the variance's scaling by the squared spacing is
        // checked along each direction.
        cdiScalarDataset impulse(nx, ny, nz, 0.5, 2.0, 3.0);
        impulse.SetValue(c.x, c.y, c.z, 1.0);
        // The same impulse goes through both the derivative and the variance, with the same
        // arguments.
        cdiScalarDataset derivative = impulse, variance = impulse;
        cdiDerivative d;
        d.SetSize(nx, ny, nz);
        d.derivative(derivative, c.direction, c.dimensions, false);
        d.variance(variance, c.direction, c.dimensions, false);
        int reached = 0;
        for (std::size_t i = 0; i < variance.Size(); ++i) {
            const double w = derivative.Data()[i];
            // The tolerance is relative to the size of w^2, and becomes absolute near 0.
            EXPECT_NEAR(variance.Data()[i], w * w, 1e-12 * (1.0 + w * w)) << "voxel " << i;
            // Counts the voxels the impulse reaches.
            reached += w != 0.0;
        }
        // Two voxels clear of the border the impulse reaches the six (2-d) or
        // eighteen (3-d) voxels of the template's non-zero entries.
        const bool inside =
            c.x > 1 && c.y > 1 && c.z > 1 && c.x < nx - 2 && c.y < ny - 2 && c.z < nz - 2;
        if (inside) {
            EXPECT_EQ(reached, c.dimensions == 2 ? 6 : 18);
        }
    }
}

// A uniform field noise sigma gives the derivative the standard deviation
// sigma sqrt(sum of squared weights) / (weight x spacing): sqrt(12) / 8 in two
// dimensions (weights 1, 2, 1 twice), sqrt(72) / 32 in three (6 x 2 x 6).
TEST(cdiDerivative, UniformNoiseGivesTheTemplatesNoiseGain)
{
    const struct {
        char direction;
        int dimensions;
        double gain;
    } cases[] = {{'x', 2, std::sqrt(12.0) / 8.0},  {'y', 2, std::sqrt(12.0) / 8.0},
                 {'z', 2, std::sqrt(12.0) / 8.0},  {'x', 3, std::sqrt(72.0) / 32.0},
                 {'y', 3, std::sqrt(72.0) / 32.0}, {'z', 3, std::sqrt(72.0) / 32.0}};
    // Each axis has its own spacing, so dividing by the wrong one would give a different value.
    const double sigma = 3.0e-9, spacing[3] = {0.25, 0.5, 4.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.direction) + " " + std::to_string(c.dimensions) + "d");
        const int nx = 5, ny = 6, nz = 4;
        cdiScalarDataset variance(nx, ny, nz, spacing[0], spacing[1], spacing[2]);
        for (std::size_t i = 0; i < variance.Size(); ++i)
            variance.Data()[i] = sigma * sigma;
        cdiDerivative d;
        d.SetSize(nx, ny, nz);
        d.variance(variance, c.direction, c.dimensions, false);
        // 'x', 'y' and 'z' minus 'x' give 0, 1 and 2; every direction here is lower case.
        const double del = spacing[c.direction - 'x'];
        // For x in 2-D: sqrt(12) / 8 is about 0.433, and divided by 0.25 about 1.73, so the
        // expected value is about 5.2e-9.
        const double expected = sigma * c.gain / del;
        // The interior voxel (2, 2, 2) is inside every template's range.
        EXPECT_NEAR(std::sqrt(variance.GetValue(2, 2, 2)), expected, 1e-12 * expected);
        // x = 0 lies on the border and stays 0.
        EXPECT_EQ(variance.GetValue(0, 2, 2), 0.0) << "the border is not computed";
    }
}
