// Tests of the one- and two-dimensional phase unwrapping.
#include "cdiUnwrap.h"

#include "cdiTestUtil.h"
#include "cdiUnwrapOracle.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

double Wrap(double v)
{
    // atan2 of the sine and cosine brings v into -pi..pi, e.g. 4.0 becomes 4 - 2 pi, about -2.283.
    return std::atan2(std::sin(v), std::cos(v));
}

// Remainder of v / (2 pi) brought into -pi..pi: 0 when v is a whole number of periods.
double OffPeriod(double v)
{
    // remainder rounds the quotient to the nearest whole number: 7.0 gives 7 - 2 pi, about 0.717.
    return std::remainder(v, 2 * kPi);
}

bool SameBits(const cdiScalarDataset& a, const cdiScalarDataset& b)
{
    // Comparing bytes also tells -0.0 from 0.0, so results must agree exactly, not just compare
    // equal.
    return a.Size() == b.Size() && std::memcmp(a.Data(), b.Data(), a.Size() * sizeof(double)) == 0;
}

// Phase and mask of one test input.
struct Input {
    std::string name;
    int nx, ny, nz;
    // phase gives the unwrapped value; Fill wraps it before storing.
    std::function<double(int x, int y, int z)> phase; // unwrapped; wrapped before use
    std::function<double(int x, int y, int z)> mask;
};

void Fill(const Input& in, cdiScalarDataset& phase, cdiScalarDataset& mask)
{
    // Both datasets take the input's size before being filled.
    phase.SetSize(in.nx, in.ny, in.nz);
    mask.SetSize(in.nx, in.ny, in.nz);
    for (int z = 0; z < in.nz; ++z)
        for (int y = 0; y < in.ny; ++y)
            for (int x = 0; x < in.nx; ++x) {
                phase.SetValue(x, y, z, Wrap(in.phase(x, y, z)));
                mask.SetValue(x, y, z, in.mask(x, y, z));
            }
}

double Noise(int x, int y, int z, unsigned seed)
{
    // A fresh generator seeded from the seed and the coordinates gives each voxel its value
    // whatever the call order; x + 1000 y + 1000000 z stays distinct while x and y are below 1000.
    std::mt19937 gen(seed * 1000003u + static_cast<unsigned>(x + 1000 * y + 1000000 * z));
    return std::uniform_real_distribution<double>(-kPi, kPi)(gen);
}

std::vector<Input> OracleInputs()
{
    auto ones = [](int, int, int) { return 1.0; };
    // disk(cx, cy, r) gives a mask that is 1 within distance r of (cx, cy) in every slice.
    auto disk = [](double cx, double cy, double r) {
        return [=](int x, int y, int) {
            return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r ? 1.0 : 0.0;
        };
    };
    return {
        {"ramp 16x16x2", 16, 16, 2, [](int x, int y, int z) { return 0.7 * x + 0.4 * y + z; },
         ones},
        {"steep ramp 24x12", 24, 12, 1, [](int x, int y, int) { return 1.9 * x - 1.3 * y; }, ones},
        {"two regions 20x16", 20, 16, 1, [](int x, int y, int) { return 0.5 * x + 0.3 * y; },
         [](int x, int, int) { return x < 8 || x > 11 ? 1.0 : 0.0; }},
        {"two disks 32x24x2", 32, 24, 2,
         [](int x, int y, int z) { return 0.05 * (x * x + y * y) + z; },
         [](int x, int y, int) {
             // The disks around (8, 10) and (24, 14) lie about 16.5 apart, more than their radii 6
             // and about 5.5 together, so the mask has two separate regions.
             return ((x - 8) * (x - 8) + (y - 10) * (y - 10) <= 36 ||
                     (x - 24) * (x - 24) + (y - 14) * (y - 14) <= 30)
                        ? 1.0
                        : 0.0;
         }},
        {"noise 16x16x2", 16, 16, 2, [](int x, int y, int z) { return Noise(x, y, z, 1); }, ones},
        {"noise with random mask 24x20", 24, 20, 1,
         [](int x, int y, int z) { return Noise(x, y, z, 2); },
         [](int x, int y, int z) { return Noise(x, y, z, 3) > -1.5 ? 1.0 : 0.0; }},
        {"ramp 8x8x3", 8, 8, 3, [](int x, int y, int z) { return 1.1 * x + 0.6 * y + z; }, ones},
        {"noise 8x8x3", 8, 8, 3, [](int x, int y, int z) { return Noise(x, y, z, 4); }, ones},
        {"quadratic 8x8", 8, 8, 1, [](int x, int y, int) { return 0.3 * (x * x - y * y); }, ones},
        {"constant phase 12x10 (equal qualities)", 12, 10, 1, [](int, int, int) { return 0.8; },
         ones},
        {"steps of equal quality 16x16", 16, 16, 1,
         [](int x, int y, int) { return (x / 4 + y / 5) * 0.9; }, ones},
        {"smallest slices 3x3 and 3x5", 3, 3, 1, [](int x, int y, int) { return x - y; }, ones},
        {"3x5", 3, 5, 2, [](int x, int y, int z) { return 2.0 * y + x + z; }, ones},
        {"seed outside the mask 12x12", 12, 12, 1,
         [](int x, int y, int) { return 0.2 * x + 0.1 * y; },
         [](int x, int y, int) { return x + y > 12 ? 1.0 : 0.0; }},
        {"phantom 64x48x2", 64, 48, 2,
         [](int x, int y, int z) {
             return 0.004 * ((x - 30) * (x - 30) + 2 * (y - 20) * (y - 20)) + z +
                    0.3 * Noise(x, y, z, 5);
         },
         disk(32, 24, 18)},
        {"noise 9x8x4 (odd list size)", 9, 8, 4,
         [](int x, int y, int z) { return Noise(x, y, z, 6); }, ones},
        {"half noise 33x20x2", 33, 20, 2,
         [](int x, int y, int z) { return 0.3 * x + 0.2 * y + (x > 16 ? Noise(x, y, z, 7) : 0.0); },
         ones},
        {"smoothed noise 40x31", 40, 31, 1,
         [](int x, int y, int z) { return Noise(x / 3, y / 3, z, 8) + 0.8 * Noise(x, y, z, 9); },
         ones},
        // Qualities spread around 0.5, so the rounded threshold of a cut varies.
        {"moderate noise 16x15x4", 16, 15, 4,
         [](int x, int y, int z) { return 0.6 * Noise(x, y, z, 10); }, ones},
        {"moderate noise 9x8x6", 9, 8, 6,
         [](int x, int y, int z) { return 0.55 * Noise(x, y, z, 11); }, ones},
        {"empty mask 10x10", 10, 10, 1, [](int x, int y, int) { return 0.9 * x + 0.2 * y; },
         [](int, int, int) { return 0.0; }},
    };
}

} // namespace

TEST(cdiUnwrap, TwoDimensionalEqualsPlainListWalkBitForBit)
{
    for (const Input& in : OracleInputs()) {
        SCOPED_TRACE(in.name);
        cdiScalarDataset phase, mask;
        Fill(in, phase, mask);
        cdiScalarDataset expected = phase;
        // The oracle's plain list walk on a copy gives the expected bytes.
        oracle::Unwrap2d(in.nx, in.ny, in.nz, expected, mask);
        cdiUnwrap unwrap;
        unwrap.SetSize(in.nx, in.ny, in.nz);
        // The list carries over from slice to slice in the list walk; the slices must
        // still come out the same when threads take them in blocks.
        for (int threads : TestedThreadCounts) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const ThreadCount count(threads);
            cdiScalarDataset unwrapped = phase;
            CoutCapture capture;
            // unwrap2d must match the oracle for every tested thread count and write nothing to
            // standard output.
            unwrap.unwrap2d(unwrapped, mask);
            EXPECT_EQ(capture.Text(), "");
            EXPECT_TRUE(SameBits(unwrapped, expected));
        }
    }
}

TEST(cdiUnwrap, LinesAndQualityGiveTheSameBytesOnAnyThreadCount)
{
    const int nx = 13, ny = 11, nz = 5;
    cdiScalarDataset phase(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                phase.SetValue(x, y, z, Wrap(0.9 * x - 1.7 * y + 2.1 * z + Noise(x, y, z, 12)));
    cdiUnwrap unwrap;
    unwrap.SetSize(nx, ny, nz);
    // Each run gives four outputs: unwrap1d along x, y and z, each on its own copy of phase, then
    // the quality map.
    auto run = [&](int threads) {
        const ThreadCount count(threads);
        std::vector<cdiScalarDataset> out;
        for (char axis : {'x', 'y', 'z'}) {
            out.push_back(phase);
            unwrap.unwrap1d(out.back(), axis);
        }
        out.emplace_back(nx, ny, nz);
        unwrap.QualityMap(phase, out.back());
        return out;
    };
    // The single-thread outputs are the reference that every other thread count must reproduce
    // byte for byte.
    const std::vector<cdiScalarDataset> single = run(1);
    for (int threads : TestedThreadCounts) {
        const std::vector<cdiScalarDataset> several = run(threads);
        for (std::size_t i = 0; i < single.size(); ++i)
            EXPECT_TRUE(SameBits(several[i], single[i]))
                << "output " << i << " with " << threads << " threads";
    }
    // Each unwrapping changed something, so the comparison covers real work.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(SameBits(single[i], phase)) << "axis "
                                                 << "xyz"[i];
}

TEST(cdiUnwrap, LinearArrayRemovesJumpsOfTwoPi)
{
    // The step 0 to 3 is below pi and stays; 3 to -3 is -6, beyond -pi, so 2 pi is added and -3
    // becomes about 3.283.
    float values[3] = {0.0f, 3.0f, -3.0f};
    cdiUnwrap::unwrapLinearArray(values, 3);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[1], 3.0f);
    EXPECT_NEAR(values[2], 2 * kPi - 3.0, 1e-6);

    // A single value has no neighbour to compare with and is left as it is.
    float single[1] = {2.5f};
    cdiUnwrap::unwrapLinearArray(single, 1);
    EXPECT_EQ(single[0], 2.5f);
}

TEST(cdiUnwrap, OneDimensionalRestoresRampsAlongEachAxis)
{
    const int nx = 5, ny = 6, nz = 7;
    // Upper-case 'Y' and 'Z' are expected to select the same axes as lower case.
    for (char direction : {'x', 'Y', 'Z', 'z'}) {
        SCOPED_TRACE(direction);
        const char axis = static_cast<char>(std::tolower(direction));
        auto ramp = [&](int x, int y, int z) {
            const int t = axis == 'x' ? x : (axis == 'y' ? y : z);
            // Along the chosen axis each step changes the ramp by at most 1.3, below pi, so
            // unwrapping restores it exactly; the -2.0 and the small terms make the wrapped values
            // cross -pi.
            return 1.0 * t + 0.1 * x + 0.2 * y + 0.3 * z - 2.0;
        };
        cdiScalarDataset phase(nx, ny, nz);
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x)
                    phase.SetValue(x, y, z, Wrap(ramp(x, y, z)));
        cdiUnwrap unwrap;
        unwrap.SetSize(nx, ny, nz);
        unwrap.unwrap1d(phase, direction);
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    // (x0, y0, z0) is the first voxel of the line through (x, y, z) along the
                    // axis.
                    const int x0 = axis == 'x' ? 0 : x, y0 = axis == 'y' ? 0 : y,
                              z0 = axis == 'z' ? 0 : z;
                    // Each line keeps its first value and follows the ramp from there.
                    const double expected =
                        ramp(x, y, z) - ramp(x0, y0, z0) + Wrap(ramp(x0, y0, z0));
                    ASSERT_NEAR(phase.GetValue(x, y, z), expected, 1e-5);
                }
    }
}

TEST(cdiUnwrap, OneDimensionalRejectsUnknownDirectionAndShortDatasets)
{
    // 3 sin(1.7 i) holds values with jumps beyond pi, so an unwrapping that ran would change them.
    cdiScalarDataset phase(4, 4, 2);
    for (std::size_t i = 0; i < phase.Size(); ++i)
        phase.Data()[i] = 3.0 * std::sin(i * 1.7);
    const cdiScalarDataset before = phase;
    cdiUnwrap unwrap;
    unwrap.SetSize(4, 4, 2);
    {
        CoutCapture capture;
        // 'q' names no axis; the exact message is expected, without a line break.
        unwrap.unwrap1d(phase, 'q');
        EXPECT_EQ(capture.Text(), "ERROR: Direction not specified for phase unwrapping.");
    }
    // The sizes now claim three slices while the dataset holds two, so the call must stop with an
    // error.
    unwrap.SetSize(4, 4, 3);
    {
        CoutCapture capture;
        unwrap.unwrap1d(phase, 'z');
        EXPECT_EQ(capture.Text().rfind("ERROR: ", 0), 0u);
    }
    // Neither rejected call may change the phase.
    EXPECT_TRUE(SameBits(phase, before));
}

TEST(cdiUnwrap, UnwrapPhaseAddsTheWrappedDifference)
{
    // UnwrapPhase(a, b, c) adds a - b, brought into -pi..pi, to c: 3 - (-3) = 6 becomes 6 - 2 pi,
    // and 0.5 - 0.25 = 0.25 stays, giving 1.25.
    EXPECT_NEAR(cdiUnwrap::UnwrapPhase(3.0f, -3.0f, 10.0f), 10.0 + 6.0 - 2 * kPi, 1e-5);
    EXPECT_NEAR(cdiUnwrap::UnwrapPhase(-3.0f, 3.0f, 0.0f), 2 * kPi - 6.0, 1e-6);
    EXPECT_EQ(cdiUnwrap::UnwrapPhase(0.5f, 0.25f, 1.0f), 1.25f);
}

// UnwrapPhase skips the trigonometric calls when the rounding allows; the result must be
// the plain formula's bit for bit, also next to the limits of the shortcut and of float.
TEST(cdiUnwrap, UnwrapPhaseEqualsPlainFormulaBitForBit)
{
    std::mt19937 gen(12);
    std::uniform_real_distribution<float> phase(-3.2f, 3.2f);
    std::uniform_real_distribution<float> offset(-300.0f, 300.0f);
    std::uniform_int_distribution<int> exponent(-30, 2);
    auto check = [](float a, float b, float c) {
        const float fast = cdiUnwrap::UnwrapPhase(a, b, c);
        const float plain = oracle::UnwrapPhase(a, b, c);
        // Bytes are compared so that signed zeros and rounding must match exactly.
        ASSERT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0)
            << a << " " << b << " " << c << ": " << fast << " vs " << plain;
    };
    for (int i = 0; i < 2000000; ++i) {
        const float a = phase(gen);
        // Differences of every size, from tiny to beyond pi.
        const float b = i % 2 ? phase(gen) : a - std::ldexp(phase(gen), exponent(gen));
        // c takes in turn a phase, an offset of up to 300 either way, and 0.
        const float c = i % 3 == 0 ? phase(gen) : (i % 3 == 1 ? offset(gen) : 0.0f);
        check(a, b, c);
    }
    const float pi = 3.14159265f;
    // Signed zeros, a value near the smallest normal, a subnormal, the floats around 3.0, pi, 6,
    // huge values, NaN and infinity are combined in all 14 x 14 x 14 = 2744 triples.
    const float specials[] = {0.0f,          -0.0f,
                              1e-38f,        -1e-45f,
                              2.9999998f,    3.0f,
                              3.0000002f,    pi,
                              -pi,           6.0f,
                              1e30f,         -1e30f,
                              std::nanf(""), std::numeric_limits<float>::infinity()};
    for (float a : specials)
        for (float b : specials)
            for (float c : specials) {
                const float fast = cdiUnwrap::UnwrapPhase(a, b, c);
                const float plain = oracle::UnwrapPhase(a, b, c);
                // A NaN result only has to be NaN, since NaN bit patterns may differ.
                if (std::isnan(plain))
                    EXPECT_TRUE(std::isnan(fast)) << a << " " << b << " " << c;
                else
                    EXPECT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0)
                        << a << " " << b << " " << c;
            }
}

TEST(cdiUnwrap, QualityIsMeanPhasorLengthWithNegativeBorder)
{
    // Left half constant phase, right half alternating 0 / pi along x.
    const int nx = 8, ny = 5;
    cdiScalarDataset phase(nx, ny, 1), quality(nx, ny, 1);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            phase.SetValue(x, y, 0, x < 4 ? 0.3 : (x % 2 ? kPi : 0.0));
    cdiUnwrap unwrap;
    unwrap.SetSize(nx, ny, 1);
    unwrap.QualityMap(phase, quality);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            const bool border = x == 0 || y == 0 || x == nx - 1 || y == ny - 1;
            if (border) {
                // The one-voxel frame has no full 3 x 3 window and must hold -255.
                EXPECT_EQ(quality.GetValue(x, y, 0), -255.0);
            }
        }
    // Windows at x 0..2 and 1..3 hold only 0.3, so their nine phasors add to length 9 and the mean
    // is 1.
    EXPECT_NEAR(quality.GetValue(1, 2, 0), 1.0, 1e-6);
    EXPECT_NEAR(quality.GetValue(2, 2, 0), 1.0, 1e-6);
    // Window x 5..7 holds pi, 0, pi: three phasors are left of nine.
    EXPECT_NEAR(quality.GetValue(6, 2, 0), 3.0 / 9.0, 1e-6);
    // Window x 3..5 holds 0.3, 0, pi: 0 and pi cancel, three phasors of 0.3 are left.
    EXPECT_NEAR(quality.GetValue(4, 1, 0), 3.0 / 9.0, 1e-6);
}

TEST(cdiUnwrap, StartIsFirstVoxelOfHighestQualityInScanOrder)
{
    cdiScalarDataset quality(6, 5, 2);
    for (std::size_t i = 0; i < quality.Size(); ++i)
        quality.Data()[i] = 0.25;
    // Three voxels of slice 1 tie at 0.7; in x-fastest scan order y = 1 comes before y = 3, and x
    // = 2 before x = 4, so (2, 1) must win.
    quality.SetValue(4, 1, 1, 0.7);
    quality.SetValue(1, 3, 1, 0.7);
    quality.SetValue(2, 1, 1, 0.7);
    // Slice 0's highest value lies on the frame at (5, 4), and SelectStart is expected to pick it,
    // so the frame is not skipped here.
    quality.SetValue(5, 4, 0, 0.9);
    cdiUnwrap unwrap;
    unwrap.SetSize(6, 5, 2);
    int x = -1, y = -1;
    unwrap.SelectStart(x, y, quality, 1);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
    unwrap.SelectStart(x, y, quality, 0);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 4);
}

TEST(cdiUnwrap, TwoDimensionalRestoresRampsUpToWholePeriods)
{
    // The 8 x 8 slices keep the list at 16 entries, so it is cut again and again.
    struct Case {
        int nx, ny, nz;
        double ax, ay;
    };
    for (const Case& c :
         {Case{32, 24, 2, 0.9, -0.5}, Case{8, 8, 3, 1.3, 0.7}, Case{16, 32, 1, -2.1, 1.2},
          Case{13, 9, 2, 0.9, -0.5}, Case{9, 20, 1, 1.1, 0.6}, Case{96, 30, 1, -0.7, 1.9}}) {
        SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny));
        // Each step changes the ramp by at most 2.1, below pi, so unwrapping can restore it up to
        // a whole number of periods per slice.
        auto ramp = [&](int x, int y, int z) { return c.ax * x + c.ay * y + 0.5 * z; };
        cdiScalarDataset phase(c.nx, c.ny, c.nz), mask(c.nx, c.ny, c.nz);
        for (int z = 0; z < c.nz; ++z)
            for (int y = 0; y < c.ny; ++y)
                for (int x = 0; x < c.nx; ++x) {
                    phase.SetValue(x, y, z, Wrap(ramp(x, y, z)));
                    mask.SetValue(x, y, z, 1.0);
                }
        cdiUnwrap unwrap;
        unwrap.SetSize(c.nx, c.ny, c.nz);
        unwrap.unwrap2d(phase, mask);
        for (int z = 0; z < c.nz; ++z) {
            // The result may differ from the ramp by a constant per slice; the offset at (1, 1)
            // must be a whole multiple of 2 pi, and every other interior voxel must share it.
            const double offset = phase.GetValue(1, 1, z) - ramp(1, 1, z);
            EXPECT_NEAR(OffPeriod(offset), 0.0, 1e-4);
            for (int y = 0; y < c.ny; ++y)
                for (int x = 0; x < c.nx; ++x) {
                    const bool border = x == 0 || y == 0 || x == c.nx - 1 || y == c.ny - 1;
                    // The frame of each slice must come out as 0.
                    const double expected = border ? 0.0 : ramp(x, y, z) + offset;
                    ASSERT_NEAR(phase.GetValue(x, y, z), expected, 1e-4) << x << ", " << y;
                }
        }
    }
}

TEST(cdiUnwrap, SeparateRegionsStartFromTheirOwnSeeds)
{
    // Two vertical bands inside the mask. A ramp everywhere (window quality about 0.92),
    // except a flat 5 x 5 patch in the first band whose inner windows have quality 1:
    // the seed is the first of those, (3, 4).
    const int nx = 20, ny = 12;
    // Inside the patch the field takes the value at (4, 5), 1.6 - 1.5 = 0.1, so it joins the ramp
    // at that point.
    auto field = [](int x, int y) {
        const bool patch = x >= 2 && x <= 6 && y >= 3 && y <= 7;
        return patch ? 0.4 * 4 - 0.3 * 5 : 0.4 * x - 0.3 * y;
    };
    auto firstBand = [](int x) { return x >= 2 && x <= 7; };
    auto secondBand = [](int x) { return x >= 12 && x <= 16; };
    cdiScalarDataset phase(nx, ny, 1), mask(nx, ny, 1), quality(nx, ny, 1);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            phase.SetValue(x, y, 0, Wrap(field(x, y)));
            mask.SetValue(x, y, 0, firstBand(x) || secondBand(x) ? 1.0 : 0.0);
        }
    const cdiScalarDataset wrapped = phase;
    cdiUnwrap unwrap;
    unwrap.SetSize(nx, ny, 1);
    unwrap.QualityMap(phase, quality);
    int sx = 0, sy = 0;
    unwrap.SelectStart(sx, sy, quality, 0);
    ASSERT_EQ(sx, 3);
    ASSERT_EQ(sy, 4);
    unwrap.unwrap2d(phase, mask);

    // The first band keeps the seed's wrapped value as reference; the second starts at
    // its last voxel in the x-then-y scan of the interior, (16, 10).
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            const double v = phase.GetValue(x, y, 0);
            const bool border = x == 0 || y == 0 || x == nx - 1 || y == ny - 1;
            if (!border && firstBand(x))
                EXPECT_NEAR(v, field(x, y) - field(3, 4) + wrapped.GetValue(3, 4, 0), 1e-4);
            else if (!border && secondBand(x))
                EXPECT_NEAR(v, field(x, y) - field(16, 10) + wrapped.GetValue(16, 10, 0), 1e-4);
            else
                EXPECT_EQ(v, 0.0) << x << ", " << y;
        }
    // Each seed keeps its wrapped value exactly.
    EXPECT_EQ(phase.GetValue(3, 4, 0), wrapped.GetValue(3, 4, 0));
    EXPECT_EQ(phase.GetValue(16, 10, 0), wrapped.GetValue(16, 10, 0));
}

TEST(cdiUnwrap, TwoDimensionalRejectsNarrowSlicesAndShortDatasets)
{
    struct Case {
        int nx, ny, nz; // sizes set on the unwrapper
        int px, py, pz; // phase dataset
        int mx, my, mz; // mask dataset
    };
    // Cases in order: slices only 2 wide, only 1 row, a phase with one slice fewer than the sizes,
    // and a mask one row short. Each must print a line starting with "ERROR: " and leave the phase
    // unchanged.
    const Case cases[] = {{2, 8, 1, 2, 8, 1, 2, 8, 1},
                          {8, 1, 1, 8, 1, 1, 8, 1, 1},
                          {8, 8, 2, 8, 8, 1, 8, 8, 2},
                          {8, 8, 1, 8, 8, 1, 8, 7, 1}};
    for (const Case& c : cases) {
        cdiScalarDataset phase(c.px, c.py, c.pz), mask(c.mx, c.my, c.mz);
        for (std::size_t i = 0; i < phase.Size(); ++i)
            phase.Data()[i] = 0.1 * i;
        for (std::size_t i = 0; i < mask.Size(); ++i)
            mask.Data()[i] = 1.0;
        const cdiScalarDataset before = phase;
        cdiUnwrap unwrap;
        unwrap.SetSize(c.nx, c.ny, c.nz);
        CoutCapture capture;
        unwrap.unwrap2d(phase, mask);
        EXPECT_EQ(capture.Text().rfind("ERROR: ", 0), 0u);
        EXPECT_TRUE(SameBits(phase, before));
    }
}
