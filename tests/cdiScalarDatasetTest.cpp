// Tests of the volume type.
#include "cdiScalarDataset.h"

#include <climits>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "cdiTestUtil.h"
#include "cdiThreads.h"

namespace {

// Fills voxel (x, y, z) with offset + x + 10y + 100z, so small volumes show each voxel's
// coordinates in its value. For example, (2, 1, 1) with offset 0 holds 112.
cdiScalarDataset Ramp(int nx, int ny, int nz, double offset = 0.0)
{
    cdiScalarDataset d(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                d.SetValue(x, y, z, offset + x + 10.0 * y + 100.0 * z);
    return d;
}

std::vector<double> Values(const cdiScalarDataset& d)
{
    // Copies all Size() values from the flat storage in memory order, with x varying fastest.
    return std::vector<double>(d.Data(), d.Data() + d.Size());
}

} // namespace

TEST(cdiScalarDataset, DefaultIsOneZeroVoxelWithUnitSpacing)
{
    cdiScalarDataset d;
    EXPECT_EQ(d.GetNx(), 1);
    EXPECT_EQ(d.GetNy(), 1);
    EXPECT_EQ(d.GetNz(), 1);
    EXPECT_EQ(d.GetValue(0, 0, 0), 0.0);
    EXPECT_EQ(d.Getdelx(), 1.0);
    EXPECT_EQ(d.Getdely(), 1.0);
    EXPECT_EQ(d.Getdelz(), 1.0);
}

TEST(cdiScalarDataset, SizedConstructorZeroFillsAndStoresXFastest)
{
    cdiScalarDataset d(3, 2, 2, 0.5, 0.25, 2.0);
    EXPECT_EQ(d.Size(), 12u);
    for (double v : Values(d))
        EXPECT_EQ(v, 0.0);
    d.SetValue(2, 1, 1, 7.0);
    // Flat index is x + nx * (y + ny * z), so 2 + 3 * (1 + 2 * 1) = 11.
    EXPECT_EQ(d.Data()[2 + 3 * (1 + 2 * 1)], 7.0);
    EXPECT_EQ(d.Index(2, 1, 1), 11u);
    EXPECT_EQ(d.Getdelx(), 0.5);
    EXPECT_EQ(d.Getdely(), 0.25);
    EXPECT_EQ(d.Getdelz(), 2.0);
}

TEST(cdiScalarDataset, CopyIsDeep)
{
    cdiScalarDataset a = Ramp(4, 3, 2);
    cdiScalarDataset b(a);
    b.SetValue(0, 0, 0, -1.0);
    EXPECT_EQ(a.GetValue(0, 0, 0), 0.0);
    EXPECT_EQ(b.GetValue(3, 2, 1), a.GetValue(3, 2, 1));
}

TEST(cdiScalarDataset, RejectsInvalidSizes)
{
    struct Case {
        long long nx, ny, nz;
    };
    // Zero and negative sizes, and products too large: 65536 * 65536 and 2048 * 2048 * 1024 are
    // both 2^32 voxels. INT_MAX * 2 is refused while INT_MAX * 1 * 1 is accepted.
    const Case cases[] = {{0, 4, 4},         {4, -1, 4},         {4, 4, 0},      {-3, -3, -3},
                          {65536, 65536, 1}, {2048, 2048, 1024}, {INT_MAX, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << " x " << c.nz);
        EXPECT_FALSE(cdiScalarDataset::ValidSize(c.nx, c.ny, c.nz));
        // The int casts below need values within int range, so a larger case could be checked only
        // through ValidSize.
        if (c.nx > INT_MAX || c.ny > INT_MAX || c.nz > INT_MAX)
            continue;
        {
            CoutCapture log;
            cdiScalarDataset d(int(c.nx), int(c.ny), int(c.nz));
            EXPECT_FALSE(d.HasData());
            EXPECT_EQ(d.Size(), 0u);
            // rfind with position 0 equals 0 only when the log begins with the message.
            EXPECT_EQ(log.Text().rfind("ERROR: Invalid volume size", 0), 0u) << log.Text();
        }
        {
            cdiScalarDataset d = Ramp(2, 2, 1, 5.0);
            CoutCapture log;
            EXPECT_FALSE(d.SetSize(int(c.nx), int(c.ny), int(c.nz), 1, 1, 1));
            EXPECT_EQ(d.GetNx(), 2);
            // Ramp(2, 2, 1, 5) puts 5 + 1 + 10 = 16 at (1, 1, 0).
            EXPECT_EQ(d.GetValue(1, 1, 0), 16.0) << "a rejected SetSize keeps the values";
            EXPECT_NE(log.Text().find("ERROR: Invalid volume size"), std::string::npos);
        }
    }
    EXPECT_TRUE(cdiScalarDataset::ValidSize(INT_MAX, 1, 1));
    EXPECT_TRUE(cdiScalarDataset::ValidSize(512, 512, 64));
}

TEST(cdiScalarDataset, SetSizeReplacesValuesWithZeros)
{
    cdiScalarDataset d = Ramp(2, 2, 2, 1.0);
    // An accepted SetSize changes the sizes and zero-fills, so no earlier values survive.
    EXPECT_TRUE(d.SetSize(3, 1, 1, 1.0, 1.0, 1.0));
    EXPECT_EQ(d.GetNx(), 3);
    EXPECT_EQ(d.GetNy(), 1);
    for (double v : Values(d))
        EXPECT_EQ(v, 0.0);
}

TEST(cdiScalarDataset, VoxelWiseArithmetic)
{
    cdiScalarDataset a = Ramp(3, 2, 2, 1.0);
    // The offsets differ by exactly 1 at every voxel, so a - b is -1 everywhere.
    cdiScalarDataset b = Ramp(3, 2, 2, 2.0);
    const cdiScalarDataset sum = a + b, diff = a - b, prod = a * b, scaled = a * 2.0,
                           quot = a / 4.0;
    for (std::size_t i = 0; i < a.Size(); ++i) {
        EXPECT_EQ(sum.Data()[i], a.Data()[i] + b.Data()[i]);
        EXPECT_EQ(diff.Data()[i], -1.0) << "left operand minus right operand";
        EXPECT_EQ(prod.Data()[i], a.Data()[i] * b.Data()[i]);
        EXPECT_EQ(scaled.Data()[i], 2.0 * a.Data()[i]);
        EXPECT_EQ(quot.Data()[i], a.Data()[i] / 4.0);
    }
    const cdiScalarDataset inf = a / 0.0;
    // a holds 2.0 at (1, 0, 0), so dividing by zero must give infinity; the check at (0, 0, 0)
    // accepts either infinity or NaN.
    EXPECT_TRUE(std::isinf(inf.GetValue(1, 0, 0)));
    EXPECT_TRUE(std::isnan(inf.GetValue(0, 0, 0) - inf.GetValue(0, 0, 0)) ||
                std::isinf(inf.GetValue(0, 0, 0)));
}

TEST(cdiScalarDataset, ResultCarriesLeftSpacings)
{
    cdiScalarDataset a(2, 2, 1, 0.5, 0.5, 3.0);
    cdiScalarDataset b(2, 2, 1, 9.0, 9.0, 9.0);
    b.SetValue(1, 1, 0, 4.0);
    // The spacings come from the left operand even though b's differ. Since a is all zeros, a + b
    // at (1, 1, 0) is b's 4.
    for (const cdiScalarDataset& r : {a + b, a - b, a * b}) {
        EXPECT_EQ(r.Getdelx(), 0.5);
        EXPECT_EQ(r.Getdelz(), 3.0);
    }
    EXPECT_EQ((a + b).GetValue(1, 1, 0), 4.0);
}

TEST(cdiScalarDataset, MismatchReportsFirstAxisAndGivesZeros)
{
    struct Case {
        int nx, ny, nz;
        const char* message;
    };
    // Axes are compared in x, y, z order and only the first mismatch is reported; {4, 5, 1}
    // differs on all three but reports x.
    const Case cases[] = {{4, 2, 2, "ERROR: mismatch in x\n"},
                          {3, 5, 2, "ERROR: mismatch in y\n"},
                          {3, 2, 1, "ERROR: mismatch in z\n"},
                          {4, 5, 1, "ERROR: mismatch in x\n"}};
    cdiScalarDataset a = Ramp(3, 2, 2, 1.0);
    const std::vector<double> before = Values(a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        cdiScalarDataset b = Ramp(c.nx, c.ny, c.nz, 1.0);
        for (int op = 0; op < 3; ++op) {
            CoutCapture log;
            cdiScalarDataset r = op == 0 ? a + b : op == 1 ? a - b : a * b;
            EXPECT_EQ(log.Text(), c.message);
            // A mismatched result keeps the left operand's sizes and holds only zeros.
            EXPECT_EQ(r.GetNx(), 3);
            EXPECT_EQ(r.GetNy(), 2);
            for (double v : Values(r))
                EXPECT_EQ(v, 0.0);
        }
        CoutCapture log;
        // The assignment is refused, so a stays 3 x 2 x 2 with its old values for the next case.
        a = b;
        EXPECT_EQ(log.Text(), c.message);
        EXPECT_EQ(Values(a), before) << "a mismatched assignment copies nothing";
    }
}

TEST(cdiScalarDataset, AssignmentCopiesValuesKeepsSpacings)
{
    cdiScalarDataset a(3, 2, 2, 0.5, 0.5, 0.5);
    cdiScalarDataset b = Ramp(3, 2, 2, 1.0);
    const double* storage = a.Data();
    a = b;
    EXPECT_EQ(Values(a), Values(b));
    EXPECT_EQ(a.Getdelx(), 0.5);
    // Values are copied into the existing buffer, so the left side keeps both its storage and its
    // spacings.
    EXPECT_EQ(a.Data(), storage) << "assignment never reallocates";
}

TEST(cdiScalarDataset, Rotate90QuarterTurnCounterClockwise)
{
    // 3 x 3 slice, x to the right, y downwards:
    //  1 2 3        3 6 9
    //  4 5 6   ->   2 5 8
    //  7 8 9        1 4 7
    cdiScalarDataset d(3, 3, 2);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                d.SetValue(x, y, z, 1 + x + 3 * y + 10 * z);
    cdiScalarDataset r(d);
    r.rotate90(1);
    const double expected[9] = {3, 6, 9, 2, 5, 8, 1, 4, 7};
    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(r.GetValue(i % 3, i / 3, z), expected[i] + 10 * z);
}

TEST(cdiScalarDataset, Rotate90TurnsCompose)
{
    const cdiScalarDataset original = Ramp(4, 4, 3);
    struct Case {
        std::vector<int> turns;
        bool identity;
    };
    // Turns add modulo 4: 1 + 1 + 1 + 1, 1 - 1, 2 + 2 and 3 + 1 each return to the start, while a
    // single 1 or -1 does not.
    const Case cases[] = {{{0}, true},    {{4}, true},    {{1, 1, 1, 1}, true}, {{1, -1}, true},
                          {{2, 2}, true}, {{3, 1}, true}, {{-1}, false},        {{1}, false}};
    for (const Case& c : cases) {
        cdiScalarDataset d(original);
        for (int t : c.turns)
            d.rotate90(t);
        EXPECT_EQ(Values(d) == Values(original), c.identity);
    }
    cdiScalarDataset minus(original), three(original);
    minus.rotate90(-1);
    three.rotate90(3);
    // A turn of -1 equals a turn of 3.
    EXPECT_EQ(Values(minus), Values(three));
}

TEST(cdiScalarDataset, Rotate90HalfTurnOnNonSquareSlices)
{
    cdiScalarDataset d = Ramp(4, 2, 1);
    d.rotate90(2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(d.GetValue(x, y, 0), (3 - x) + 10.0 * (1 - y));
}

TEST(cdiScalarDataset, Rotate90QuarterTurnOnNonSquareSlicesIsRefused)
{
    cdiScalarDataset d = Ramp(4, 2, 1);
    const std::vector<double> before = Values(d);
    CoutCapture log;
    // A quarter turn would swap nx and ny on a 4 x 2 slice; it is refused, the values are kept and
    // an error is logged.
    d.rotate90(1);
    EXPECT_EQ(Values(d), before);
    EXPECT_EQ(log.Text().rfind("ERROR: ", 0), 0u);
}

TEST(cdiScalarDataset, TranslateShiftsCyclicallyByRoundedVoxels)
{
    struct Case {
        double dx;
        std::vector<double> row;
    };
    // A positive shift moves each value to a higher x, and the last value wraps to the front. 1.5
    // rounds to 2, and -0.5 rounds away from zero to -1. -5 equals -1 modulo 4, and -1e15 is a
    // multiple of 4. 1e12 + 1 and 2^32 + 1 are expected to act as shifts of 1, so the shift is not
    // clamped to int the way round() is.
    const Case cases[] = {
        {1.0, {4, 1, 2, 3}},
        {1.5, {3, 4, 1, 2}},
        {0.49, {1, 2, 3, 4}},
        {-0.5, {2, 3, 4, 1}},
        {4.0, {1, 2, 3, 4}},
        {-5.0, {2, 3, 4, 1}},
        {1e12 + 1, {4, 1, 2, 3}},
        {-1e15, {1, 2, 3, 4}},
        {4294967297.0, {4, 1, 2, 3}},
        // Just below one half: round gives 0, so nothing moves.
        {0.49999999999999994, {1, 2, 3, 4}},
        {-0.49999999999999994, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        cdiScalarDataset d(4, 1, 1);
        for (int x = 0; x < 4; ++x)
            d.SetValue(x, 0, 0, x + 1);
        d.translate(c.dx, 0, 0);
        EXPECT_EQ(Values(d), c.row);
    }
}

TEST(cdiScalarDataset, TranslateAlongYAndZ)
{
    cdiScalarDataset d = Ramp(2, 3, 4);
    // Afterwards (x, y, z) holds the value from y - 1 and z + 1, with wrapping; (y + 2) % 3 is y -
    // 1 modulo 3.
    d.translate(0, 1, -1);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(d.GetValue(x, y, z), x + 10.0 * ((y + 2) % 3) + 100.0 * ((z + 1) % 4));
}

TEST(cdiScalarDataset, RoundHalfAwayFromZero)
{
    struct Case {
        double v;
        int expected;
    };
    const Case cases[] = {{2.5, 3},
                          {2.49, 2},
                          {-2.5, -3},
                          {-2.4, -2},
                          {0.5, 1},
                          {-0.5, -1},
                          {0.0, 0},
                          {-0.0, 0},
                          {0.49999, 0},
                          {7.0, 7},
                          {-7.0, -7},
                          {1e300, INT_MAX},
                          {-1e300, INT_MIN},
                          {0.49999999999999994, 0},
                          {-0.49999999999999994, 0}};
    // Halves round away from zero, and values beyond int range saturate at INT_MAX and INT_MIN.
    for (const Case& c : cases)
        EXPECT_EQ(cdiScalarDataset::round(c.v), c.expected) << c.v;
    // NaN is expected to give 0.
    EXPECT_EQ(cdiScalarDataset::round(std::nan("")), 0);
}

TEST(cdiScalarDataset, DeleteReleasesOnceAndKeepsSizes)
{
    cdiScalarDataset d(5, 4, 3, 2.0, 2.0, 2.0);
    d.deleteScalarDataset();
    EXPECT_FALSE(d.HasData());
    // A second delete must be harmless, and sizes and spacings survive the release.
    d.deleteScalarDataset();
    EXPECT_EQ(d.GetNx(), 5);
    EXPECT_EQ(d.Getdelx(), 2.0);
} // destruction afterwards must not free again (AddressSanitizer checks it)

TEST(cdiScalarDataset, InPlaceArithmeticEqualsTheOperators)
{
    const cdiScalarDataset a = Ramp(3, 2, 2, 1.5);
    cdiScalarDataset b = Ramp(3, 2, 2, -0.7);
    // The zero at (1, 1, 1) puts a zero into the product there.
    b.SetValue(1, 1, 1, 0.0);
    cdiScalarDataset difference = a, product = a, scaled = a, quotient = a;
    difference -= b;
    product *= b;
    scaled *= -3.25;
    quotient /= 7.0;
    EXPECT_EQ(Values(difference), Values(a - b));
    EXPECT_EQ(Values(product), Values(a * b));
    EXPECT_EQ(Values(scaled), Values(a * -3.25));
    EXPECT_EQ(Values(quotient), Values(a / 7.0));

    // Differs from a only in y (5 against 2), so each in-place operation must report y and leave c
    // untouched.
    const cdiScalarDataset other = Ramp(3, 5, 2, 1.0);
    for (int op = 0; op < 2; ++op) {
        cdiScalarDataset c = a;
        CoutCapture log;
        if (op == 0)
            c -= other;
        else
            c *= other;
        EXPECT_EQ(log.Text(), "ERROR: mismatch in y\n");
        EXPECT_EQ(Values(c), Values(a)) << "a mismatch changes nothing";
    }
}

TEST(cdiScalarDataset, MoveTakesOverTheValuesWithTheCopysRules)
{
    cdiScalarDataset source = Ramp(3, 2, 2, 1.0);
    const std::vector<double> values = Values(source);
    const double* storage = source.Data();
    cdiScalarDataset moved(std::move(source));
    // Move construction takes over the buffer pointer itself instead of copying values.
    EXPECT_EQ(moved.Data(), storage) << "no copy";
    EXPECT_EQ(Values(moved), values);
    EXPECT_FALSE(source.HasData()); // NOLINT(bugprone-use-after-move): left without values

    cdiScalarDataset target(3, 2, 2, 0.5, 0.5, 0.5);
    target = std::move(moved);
    EXPECT_EQ(Values(target), values);
    // Move assignment between equal sizes also takes the buffer, but keeps the target's spacings.
    EXPECT_EQ(target.Data(), storage);
    EXPECT_EQ(target.Getdelx(), 0.5) << "the left side keeps its spacings";

    cdiScalarDataset wrongSize(2, 2, 2);
    CoutCapture log;
    // Sizes differ in x, so the move is refused like a mismatched copy, and the source keeps its
    // values.
    wrongSize = std::move(target);
    EXPECT_EQ(log.Text(), "ERROR: mismatch in x\n");
    EXPECT_TRUE(target.HasData()) << "a refused move takes nothing"; // NOLINT
    EXPECT_EQ(wrongSize.GetNx(), 2);
}

TEST(cdiScalarDataset, UninitialisedVolumeHasSizesAndSpacings)
{
    // Only sizes, spacings and allocation are checked, since the tag leaves values unset; invalid
    // sizes are rejected as in the other constructors.
    cdiScalarDataset v(4, 3, 2, 0.1, 0.2, 0.3, cdiScalarDataset::Uninitialised{});
    ASSERT_TRUE(v.HasData());
    EXPECT_EQ(v.Size(), 24u);
    EXPECT_EQ(v.Getdelz(), 0.3);
    CoutCapture log;
    cdiScalarDataset invalid(0, 3, 2, 1.0, 1.0, 1.0, cdiScalarDataset::Uninitialised{});
    EXPECT_FALSE(invalid.HasData());
    EXPECT_NE(log.Text().find("ERROR: Invalid volume size"), std::string::npos);
}

// Quarter turns and shifts run on the kernels' threads: each slice, row or line is
// moved by one thread alone, so the values are the same for any thread count.
TEST(cdiScalarDataset, TurnsAndShiftsAreTheSameOnAnyThreadCount)
{
    // Voxel i holds i * 0.5, so every value is distinct and any misplaced voxel shows up.
    const auto numbered = [] {
        cdiScalarDataset d(12, 12, 7);
        for (std::size_t i = 0; i < d.Size(); ++i)
            d.Data()[i] = static_cast<double>(i) * 0.5;
        return d;
    };
    const auto moved = [&](int threads) {
        // The thread count is set before the work and put back to 0 afterwards, so later tests do
        // not run under this count.
        cdiThreads::Set(threads);
        cdiScalarDataset d = numbered();
        d.rotate90(1);
        d.translate(3, -5, 2);
        d.rotate90(2);
        d.translate(-1, 0, -3);
        cdiThreads::Set(0);
        return std::vector<double>(d.Data(), d.Data() + d.Size());
    };
    // The single-thread result serves as the reference for the other counts.
    const std::vector<double> one = moved(1);
    // The values did move.
    const cdiScalarDataset start = numbered();
    EXPECT_NE(one, std::vector<double>(start.Data(), start.Data() + start.Size()));
    // 5 divides neither 12 nor 7, so the work is also split unevenly.
    for (int threads : {2, 3, 5})
        EXPECT_EQ(moved(threads), one) << threads << " threads";
}
