// Tests of the volume file writer: byte layouts of both formats, write failures, sizes.
#include "cdiVTKWriter.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiTestUtil.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The eight little-endian bytes of small whole numbers, written out by hand.
const Bytes kOne = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
const Bytes kTwo = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
const Bytes kThree = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x40};
const Bytes kFour = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x40};
const Bytes kFive = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x40};
const Bytes kSix = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x40};

// Joins the parts in order, so expected files are built from the same pieces the format is made
// of.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Reads a whole file as bytes; a missing file gives an empty vector.
Bytes FileBytes(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes the little-endian double at byte offset 'at', independently of the writer.
double DecodeAt(const std::string& bytes, std::size_t at)
{
    // The buffer must hold at least at + 8 bytes. The unsigned char cast keeps high bytes from
    // sign-extending before the shift.
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// A 3 x 2 x 1 volume holding 1, 2, 3 in row y = 0 and 4, 5, 6 in row y = 1.
cdiScalarDataset SixValues(double spacing = 1.0)
{
    // The spacing applies to all three axes; the VTK test passes 2.5 to show that it is never
    // written. i % 3 and i / 3 place the value i + 1 with x fastest.
    cdiScalarDataset d(3, 2, 1, spacing, spacing, spacing);
    for (int i = 0; i < 6; ++i)
        d.SetValue(i % 3, i / 3, 0, i + 1.0);
    return d;
}

// Each value encodes its coordinates as x + 1000 y + 1e6 z + 0.25. This is distinct while x and y
// stay below 1000, and exact in double; for example, (128, 200, 3) holds 3200128.25.
cdiScalarDataset Ramp(int nx, int ny, int nz)
{
    cdiScalarDataset d(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                d.SetValue(x, y, z, x + 1000.0 * y + 1e6 * z + 0.25);
    return d;
}

// A seekable output buffer of fixed capacity, like a disk that fills up.
class FixedCapacityBuffer : public std::streambuf {
  public:
    // The put area covers the whole vector and overflow is not overridden. Once the area is full,
    // the default overflow returns eof and the stream sets badbit, so a write fails as it would on
    // a full disk.
    explicit FixedCapacityBuffer(std::size_t capacity) : bytes(capacity)
    {
        setp(bytes.data(), bytes.data() + bytes.size());
    }

  protected:
    // Only absolute seeks, and the zero-offset current seek that tellp issues, are supported;
    // every other request returns -1.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        if (dir == std::ios_base::beg)
            return seekpos(off, std::ios_base::out);
        if (dir == std::ios_base::cur && off == 0)
            return pos_type(pptr() - pbase());
        return pos_type(off_type(-1));
    }
    // A position past the capacity fails. Otherwise the put area is reset and advanced by pos, so
    // later writes overwrite from that point. pbump takes an int, which the small capacities used
    // here fit.
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override
    {
        if (pos < 0 || static_cast<std::size_t>(pos) > bytes.size())
            return pos_type(off_type(-1));
        setp(bytes.data(), bytes.data() + bytes.size());
        pbump(static_cast<int>(pos));
        return pos;
    }

  private:
    std::vector<char> bytes;
};

} // namespace

TEST(cdiVTKWriter, RawFileHoldsLittleEndianDoublesXFastest)
{
    const Bytes expected = Concat({kOne, kTwo, kThree, kFour, kFive, kSix});
    ASSERT_EQ(expected.size(), 48u);

    cdiVTKWriter writer;
    ASSERT_TRUE(writer.SetSize(3, 2, 1));
    std::stringstream out;
    // The stream overload uses the writer's sizes, 3 x 2 x 1, and returns the number of values
    // written.
    EXPECT_EQ(writer.WriteRawBinary(out, SixValues()), 6);
    EXPECT_EQ(ToBytes(out.str()), expected);

    TempDir dir;
    const std::string name = dir.File("six.dat");
    writer.SetFilename(name.c_str());
    EXPECT_EQ(writer.GetFilename(), name);
    // The file overload writes to the name set by SetFilename and produces the same bytes.
    EXPECT_EQ(writer.WriteRawBinary(SixValues()), 6);
    EXPECT_EQ(FileBytes(name), expected);
}

TEST(cdiVTKWriter, VTKHeaderIsTenLinesOf169BytesPlusDigits)
{
    const std::string header256 = "# vtk DataFile Version 3.0 \n"
                                  "vtk output\n"
                                  "BINARY\n"
                                  "DATASET STRUCTURED_POINTS\n"
                                  "DIMENSIONS 256 256 8\n"
                                  "SPACING 1 1 1\n"
                                  "ORIGIN 0 0 0\n"
                                  "POINT_DATA 524288\n"
                                  "SCALARS scalars double\n"
                                  "LOOKUP_TABLE default\n";
    // The ten lines hold 169 fixed bytes; the rest are digits. Here that is 3 + 3 + 1 for the
    // dimensions and 6 for 524288, so 169 + 13 = 182.
    EXPECT_EQ(header256.size(), 182u);
    EXPECT_EQ(cdiVTKWriter::VTKHeader(256, 256, 8), header256);

    const struct {
        int nx, ny, nz;
        std::size_t length;
    } cases[] = {{256, 256, 8, 182}, {128, 128, 8, 182}, {256, 256, 16, 184}, {1, 1, 1, 173}};
    // 128 x 128 x 8 has the same digit count, since 131072 also has six digits. 16 and 1048576 add
    // two more digits, and 1 x 1 x 1 gives only four.
    for (const auto& c : cases)
        EXPECT_EQ(cdiVTKWriter::VTKHeader(c.nx, c.ny, c.nz).size(), c.length)
            << c.nx << " x " << c.ny << " x " << c.nz;
}

TEST(cdiVTKWriter, VTKFileIsHeaderThenLittleEndianValuesWithUnitSpacing)
{
    // Spacings of 2.5 are not written: the header always says SPACING 1 1 1.
    cdiVTKWriter writer;
    ASSERT_TRUE(writer.SetSize(3, 2, 1));
    std::stringstream out;
    // The header holds the writer's sizes with unit spacing and zero origin, never the dataset's
    // spacing.
    EXPECT_EQ(writer.WriteFile(out, SixValues(2.5)), 6);
    const Bytes expected = Concat({ToBytes("# vtk DataFile Version 3.0 \n"
                                           "vtk output\n"
                                           "BINARY\n"
                                           "DATASET STRUCTURED_POINTS\n"
                                           "DIMENSIONS 3 2 1\n"
                                           "SPACING 1 1 1\n"
                                           "ORIGIN 0 0 0\n"
                                           "POINT_DATA 6\n"
                                           "SCALARS scalars double\n"
                                           "LOOKUP_TABLE default\n"),
                                   kOne, kTwo, kThree, kFour, kFive, kSix});
    EXPECT_EQ(ToBytes(out.str()), expected);
}

TEST(cdiVTKWriter, LargeVTKFileHasExactLengthAndOffsets)
{
    const cdiScalarDataset volume = Ramp(256, 256, 8);
    cdiVTKWriter writer;
    ASSERT_TRUE(writer.SetSize(256, 256, 8));
    TempDir dir;
    const std::string name = dir.File("mag.vtk");
    writer.SetFilename(name.c_str());
    EXPECT_EQ(writer.WriteFile(volume), 524288);
    // 182 header bytes plus 8 x 524288 value bytes.
    EXPECT_EQ(std::filesystem::file_size(name), 182u + 4194304u);

    std::ifstream in(name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, 182), cdiVTKWriter::VTKHeader(256, 256, 8));
    const struct {
        int x, y, z;
    } voxels[] = {{0, 0, 0}, {255, 0, 0}, {127, 1, 0}, {128, 200, 3}, {255, 255, 7}};
    for (const auto& v : voxels) {
        // The linear index runs x fastest in the writer's sizes, and each value sits 8 bytes per
        // index after the 182-byte header.
        const std::size_t index = v.x + 256u * (v.y + 256u * v.z);
        EXPECT_EQ(DecodeAt(bytes, 182 + 8 * index), volume.GetValue(v.x, v.y, v.z));
    }
}

TEST(cdiVTKWriter, RowsLongerThanOneBlockAreWrittenWhole)
{
    // 200 values per row: one block of 128 and one of 72.
    const cdiScalarDataset volume = Ramp(200, 3, 2);
    cdiVTKWriter writer;
    ASSERT_TRUE(writer.SetSize(200, 3, 2));
    std::stringstream out;
    EXPECT_EQ(writer.WriteRawBinary(out, volume), 1200);
    const std::string bytes = out.str();
    ASSERT_EQ(bytes.size(), 9600u);
    // ASSERT stops at the first wrong value, so one misplaced block does not flood the log. Each
    // expected offset is 8 (x + 200 (y + 3 z)).
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 200; ++x)
                ASSERT_EQ(DecodeAt(bytes, 8 * (x + 200 * (y + 3 * z))), volume.GetValue(x, y, z))
                    << x << ", " << y << ", " << z;
}

TEST(cdiVTKWriter, WritesOnlyTheWriterSizeOfALargerVolume)
{
    // Offsets follow the writer's sizes: a 2 x 1 x 1 write of a 3 x 2 x 1 volume
    // gives its first two values, contiguous.
    cdiVTKWriter writer;
    ASSERT_TRUE(writer.SetSize(2, 1, 1));
    std::stringstream out;
    EXPECT_EQ(writer.WriteRawBinary(out, SixValues()), 2);
    EXPECT_EQ(ToBytes(out.str()), Concat({kOne, kTwo}));
}

TEST(cdiVTKWriter, FullDiskIsReportedAsFewerValues)
{
    const cdiScalarDataset volume = Ramp(200, 3, 2);
    cdiVTKWriter writer;
    ASSERT_TRUE(writer.SetSize(200, 3, 2));

    // Room for 160 values: the second block of a row does not fit, and no flush has
    // confirmed the first.
    FixedCapacityBuffer disk(160 * 8);
    std::ostream out(&disk);
    EXPECT_EQ(writer.WriteRawBinary(out, volume), 0);

    // Room for 9000 of 10000 values, past the first flush: the count is what was
    // flushed, never more than fits.
    const cdiScalarDataset large = Ramp(200, 50, 1);
    ASSERT_TRUE(writer.SetSize(200, 50, 1));
    // Both formats are checked; in the VTK file the header also takes room, so fewer values fit.
    for (bool vtk : {false, true}) {
        FixedCapacityBuffer partDisk(9000 * 8);
        std::ostream partOut(&partDisk);
        const int written =
            vtk ? writer.WriteFile(partOut, large) : writer.WriteRawBinary(partOut, large);
        // The count is at least one flush's worth and stays below the 9000 values the buffer has
        // room for.
        EXPECT_GE(written, cdiVTKWriter::FlushValues) << vtk;
        EXPECT_LT(written, 9000) << vtk;
    }

    // Too small for the header: nothing counts as written.
    FixedCapacityBuffer tinyDisk(100);
    std::ostream tinyOut(&tinyDisk);
    EXPECT_EQ(writer.WriteFile(tinyOut, volume), 0);

    // The check is guarded because /dev/full does not exist on every system; writes to it fail for
    // lack of space.
    if (std::filesystem::exists("/dev/full")) {
        writer.SetFilename("/dev/full");
        EXPECT_EQ(writer.WriteRawBinary(volume), 0);
        EXPECT_EQ(writer.WriteFile(volume), 0);
    }
}

TEST(cdiVTKWriter, UncreatableFileWritesNothingAndLogsNothing)
{
    TempDir dir;
    cdiVTKWriter writer;
    ASSERT_TRUE(writer.SetSize(3, 2, 1));
    const std::string name = dir.File("no-such-folder/out.dat");
    writer.SetFilename(name.c_str());
    // Failing to create the file is reported only through the zero return, with nothing printed.
    CoutCapture log;
    EXPECT_EQ(writer.WriteRawBinary(SixValues()), 0);
    EXPECT_EQ(writer.WriteFile(SixValues()), 0);
    EXPECT_EQ(log.Text(), "");
}

TEST(cdiVTKWriter, InvalidSizesAreRejectedAndKeepTheLastValidOnes)
{
    const struct {
        int nx, ny, nz;
    } bad[] = {{0, 2, 2}, {2, -1, 2}, {2, 2, 0}, {65536, 65536, 1}, {INT_MAX, 2, 1}};
    cdiVTKWriter writer;
    for (const auto& b : bad) {
        CoutCapture log;
        // Zero, negative and overflowing sizes each fail with a line that starts with "ERROR: ";
        // 65536 x 65536 is 2^32, beyond int.
        EXPECT_FALSE(writer.SetSize(b.nx, b.ny, b.nz));
        EXPECT_EQ(log.Text().rfind("ERROR: ", 0), 0u) << log.Text();
    }

    // Never given a valid size: nothing is written, not even an empty file.
    TempDir dir;
    const std::string name = dir.File("unsized.dat");
    writer.SetFilename(name.c_str());
    {
        CoutCapture log;
        EXPECT_EQ(writer.WriteRawBinary(SixValues()), 0);
        EXPECT_EQ(writer.WriteFile(SixValues()), 0);
        EXPECT_NE(log.Text().find("ERROR: "), std::string::npos);
    }
    // The size check comes before the file is opened, so no empty file is left behind.
    EXPECT_FALSE(std::filesystem::exists(name));

    ASSERT_TRUE(writer.SetSize(3, 2, 1));
    {
        CoutCapture log;
        // A rejected size after a valid one keeps 3 x 2 x 1, so the next write still stores six
        // values.
        EXPECT_FALSE(writer.SetSize(0, 0, 0));
    }
    EXPECT_EQ(writer.WriteRawBinary(SixValues()), 6);
}

TEST(cdiVTKWriter, VolumeSmallerThanTheWriterSizeIsRefused)
{
    TempDir dir;
    const std::string name = dir.File("kept.dat");
    {
        std::ofstream keep(name, std::ios::binary);
        // This content shows that refused writes leave the file alone and do not even truncate it.
        keep << "old";
    }
    cdiVTKWriter writer;
    ASSERT_TRUE(writer.SetSize(4, 2, 1));
    writer.SetFilename(name.c_str());
    const cdiScalarDataset small = SixValues();
    cdiScalarDataset released(4, 2, 1);
    released.deleteScalarDataset();
    for (const cdiScalarDataset* volume :
         {&small, static_cast<const cdiScalarDataset*>(&released)}) {
        const cdiScalarDataset& v = *volume;
        CoutCapture log;
        EXPECT_EQ(writer.WriteRawBinary(v), 0);
        EXPECT_EQ(writer.WriteFile(v), 0);
        std::stringstream out;
        // The stream overload also refuses and emits no bytes.
        EXPECT_EQ(writer.WriteRawBinary(out, v), 0);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(log.Text().rfind("ERROR: ", 0), 0u) << log.Text();
    }
    EXPECT_EQ(FileBytes(name), ToBytes("old"));
}

TEST(cdiVTKWriter, ThreeComponentPlaceholderWritesNothing)
{
    TempDir dir;
    cdiVTKWriter writer;
    ASSERT_TRUE(writer.SetSize(3, 2, 1));
    const std::string name = dir.File("vector.vtk");
    writer.SetFilename(name.c_str());
    const cdiScalarDataset v = SixValues();
    // Returns 0 and creates no file.
    EXPECT_EQ(writer.WriteFile(v, v, v), 0);
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(cdiVTKWriter, CornerOfALargerVolumeIsWrittenAcrossBlocks)
{
    // 300 x 300 x 4 values of a 301 x 302 x 4 volume: over three write blocks.
    const cdiScalarDataset volume = Ramp(301, 302, 4);
    cdiVTKWriter writer;
    ASSERT_TRUE(writer.SetSize(300, 300, 4));
    ASSERT_GT(8LL * 300 * 300 * 4, 2LL * cdiVTKWriter::BlockBytes);
    std::stringstream out;
    // Only 300 x 300 x 4 = 360000 values are written, even though each volume row holds 301.
    EXPECT_EQ(writer.WriteRawBinary(out, volume), 360000);
    const std::string bytes = out.str();
    ASSERT_EQ(bytes.size(), 8u * 360000u);
    // Each index is mapped with the writer's sizes, 300 per row and 90000 per slice, then checked
    // against the wider volume; for example, 131072 gives (272, 136, 1).
    for (const std::size_t i : {0u, 299u, 300u, 131071u, 131072u, 262144u, 359999u})
        EXPECT_EQ(DecodeAt(bytes, 8 * i),
                  volume.GetValue(static_cast<int>(i % 300), static_cast<int>(i / 300 % 300),
                                  static_cast<int>(i / 90000)))
            << i;
}
