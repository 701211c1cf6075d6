// Tests of the raw k-space file layout: header sizes, slice order, offsets, byte order.
#include "cdiPFileLayout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Only these exact strings are known. Near misses such as "9.x", "12", a trailing space or the
// empty string give -1, and the const char* and std::string forms must agree.
TEST(cdiPFileLayout, HeaderSizeFollowsThePlatformVersion)
{
    const struct {
        const char* version;
        int bytes;
    } cases[] = {{"5.x", 39940}, {"8.x", 39984}, {"11.x", 61464}, {"12.x", 66072},
                 {"9.x", -1},    {"", -1},       {"12", -1},      {"12.x ", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(cdiPFileLayout::HeaderSizeOfPlatform(c.version), c.bytes) << c.version;
        EXPECT_EQ(cdiPFileLayout::HeaderSizeOfPlatform(std::string(c.version)), c.bytes)
            << c.version;
    }
    // A null pointer gives -1 instead of being read.
    EXPECT_EQ(cdiPFileLayout::HeaderSizeOfPlatform(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(cdiPFileLayout::DefaultHeaderSize, cdiPFileLayout::HeaderSizeOfPlatform("8.x"));
}

// Even positions are filled first, then odd ones. With nz = 5, acquired slices 0 to 4 go to
// positions 0, 2, 4, 1, 3, so acquired slice 3 lands at position 1.
TEST(cdiPFileLayout, InterleavedSlicesTakeTheEvenPositionsFirst)
{
    const struct {
        int nz;
        std::vector<int> positions; // spatial position of acquired slice p
    } cases[] = {{1, {0}}, {2, {0, 1}}, {4, {0, 2, 1, 3}}, {5, {0, 2, 4, 1, 3}}};
    for (const auto& c : cases)
        for (int p = 0; p < c.nz; ++p)
            EXPECT_EQ(cdiPFileLayout::SlicePosition(p, c.nz), c.positions[p]) << c.nz << ", " << p;
}

// View y sits at view y + 1 of its frame, after a skipped first view. These numbers agree with
// Frame(p, c) = 2p + c. Frame(1, 1) is frame 3, so view 2 is 3 * 4 + 3 = 15 views past the header.
// FileBytes(Frame(2, 0)) counts the bytes up to the start of frame 4.
TEST(cdiPFileLayout, OffsetsFollowTheFrames)
{
    // nx = 2, ny = 3: views of 8 bytes, frames of ny + 1 = 4 views.
    const cdiPFileLayout layout(2, 3, 100);
    EXPECT_EQ(layout.ViewBytes(), 8);
    EXPECT_EQ(layout.FrameBytes(), 32);
    EXPECT_EQ(layout.FrameOffset(0), 100);
    EXPECT_EQ(layout.ViewOffset(0, 0), 108);
    EXPECT_EQ(layout.ViewOffset(cdiPFileLayout::Frame(1, 1), 2), 100 + 8 * 15);
    EXPECT_EQ(layout.FileBytes(cdiPFileLayout::Frame(2, 0)), 100 + 4 * 32);
}

// Without alternation, the cycle c is returned unchanged. With alternation, odd slices exchange
// cycle 0 and cycle 1, and even slices keep theirs.
TEST(cdiPFileLayout, CyclesOfOddSlicesAreExchangedOnlyWhenAlternating)
{
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(cdiPFileLayout::VolumeCycle(p, c, false), c);
            EXPECT_EQ(cdiPFileLayout::VolumeCycle(p, c, true), p % 2 == 1 ? 1 - c : c);
        }
}

// Index r runs over the values of a view in (real, imaginary) pairs. r = 0 is re0 and r = 3 is
// im1, and both are chopped.
TEST(cdiPFileLayout, ChoppingTakesEvenRealAndOddImaginaryParts)
{
    // Values of a view: re0 im0 re1 im1 re2 im2 re3 im3.
    const bool chopped[] = {true, false, false, true, true, false, false, true};
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(cdiPFileLayout::Chopped(r), chopped[r]) << r;
}

// Negative values are stored in two's complement: -2 becomes FE FF and -32768 becomes 00 80.
// Swapping reverses the two bytes, and Decode must return the original value in both orders.
TEST(cdiPFileLayout, ValuesAreLittleEndianUnlessSwapped)
{
    const struct {
        short value;
        unsigned char little[2];
    } cases[] = {
        {1, {0x01, 0x00}}, {256, {0x00, 0x01}}, {-2, {0xFE, 0xFF}}, {-32768, {0x00, 0x80}}};
    for (const auto& c : cases) {
        unsigned char bytes[2] = {};
        cdiPFileLayout::Encode(c.value, bytes, false);
        EXPECT_EQ(bytes[0], c.little[0]) << c.value;
        EXPECT_EQ(bytes[1], c.little[1]) << c.value;
        EXPECT_EQ(cdiPFileLayout::Decode(bytes, false), c.value);
        cdiPFileLayout::Encode(c.value, bytes, true);
        EXPECT_EQ(bytes[0], c.little[1]) << c.value;
        EXPECT_EQ(bytes[1], c.little[0]) << c.value;
        EXPECT_EQ(cdiPFileLayout::Decode(bytes, true), c.value);
    }
}
