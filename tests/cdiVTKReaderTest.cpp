// Tests of the volume file reader: both formats from hand-made bytes, short files, sizes.
#include "cdiVTKReader.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "cdiTestUtil.h"
#include "cdiVTKWriter.h"

namespace {

// The eight little-endian bytes of v, built without the code under test.
std::string LittleEndian(double v)
{
    // Copying the double gives its bit pattern, and the shifts take bytes from the lowest up, so
    // the result is little-endian on any host. For 1.0 the bits are 0x3FF0000000000000, which
    // gives six zero bytes and then F0 3F, as the first test checks.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return bytes;
}

// Undoes LittleEndian: the byte at offset i fills bits 8i to 8i+7. The caller must supply at least
// eight readable bytes. The unsigned char cast stops bytes of 0x80 and above from sign-extending
// into higher bits.
double FromLittleEndian(const char* bytes)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Each value adds eight bytes, so n values give 8n bytes with no header, which is the raw layout.
std::string Values(std::initializer_list<double> values)
{
    std::string bytes;
    for (double v : values)
        bytes += LittleEndian(v);
    return bytes;
}

// Ten newline-ended lines of 173 bytes, counting the space after 3.0. Only the three dimensions
// and the point count vary with size, so this length holds only for 3 x 2 x 1.
const std::string kHeader3x2x1 = "# vtk DataFile Version 3.0 \n"
                                 "vtk output\n"
                                 "BINARY\n"
                                 "DATASET STRUCTURED_POINTS\n"
                                 "DIMENSIONS 3 2 1\n"
                                 "SPACING 1 1 1\n"
                                 "ORIGIN 0 0 0\n"
                                 "POINT_DATA 6\n"
                                 "SCALARS scalars double\n"
                                 "LOOKUP_TABLE default\n";

void WriteBytes(const std::string& name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Fills every voxel with one sentinel, so voxels that a read leaves alone stay visible afterwards.
cdiScalarDataset Filled(int nx, int ny, int nz, double value)
{
    cdiScalarDataset d(nx, ny, nz);
    std::fill(d.Data(), d.Data() + d.Size(), value);
    return d;
}

// Copies the voxels in storage order, x fastest, so a whole volume compares in one EXPECT_EQ.
std::vector<double> All(const cdiScalarDataset& d)
{
    return std::vector<double>(d.Data(), d.Data() + d.Size());
}

} // namespace

// A raw file holds nothing but the values. Index i lands at x = i % nx and y = i / nx % ny, so
// with nx = 3 the value 4 (i = 3) sits at (0, 1, 0).
TEST(cdiVTKReader, RawFileFillsTheVolumeXFastest)
{
    // 1.0 as stored on disk, to tie the fixture to the format's literal bytes.
    ASSERT_EQ(LittleEndian(1.0), std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8));
    const std::string file = Values({1, 2, 3, 4, 5, 6});

    cdiVTKReader reader;
    ASSERT_TRUE(reader.SetSize(3, 2, 1));
    cdiScalarDataset volume(3, 2, 1);
    std::istringstream in(file);
    EXPECT_EQ(reader.ReadRawBinary(in, volume), 6);
    EXPECT_EQ(volume.GetValue(0, 0, 0), 1.0);
    EXPECT_EQ(volume.GetValue(2, 0, 0), 3.0);
    EXPECT_EQ(volume.GetValue(0, 1, 0), 4.0);
    EXPECT_EQ(volume.GetValue(2, 1, 0), 6.0);

    // The same file read as 2 x 3 x 1 rearranges the values into rows of two.
    TempDir dir;
    const std::string name = dir.File("six.dat");
    WriteBytes(name, file);
    cdiVTKReader other;
    ASSERT_TRUE(other.SetSize(2, 3, 1));
    // The file overload opens the name given by SetFilename, and GetFilename returns the same
    // text.
    other.SetFilename(name.c_str());
    EXPECT_EQ(other.GetFilename(), name);
    cdiScalarDataset rows(2, 3, 1);
    EXPECT_EQ(other.ReadRawBinary(rows), 6);
    EXPECT_EQ(All(rows), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // The rows are now two long, so index 2, which holds the value 3, moves to (0, 1, 0).
    EXPECT_EQ(rows.GetValue(0, 1, 0), 3.0);
}

// ReadFile does not parse the header: it starts reading values where a header for the reader's own
// sizes would end.
TEST(cdiVTKReader, VTKFileValuesStartAfterTheHeaderOfTheReaderSizes)
{
    cdiVTKReader reader;
    ASSERT_TRUE(reader.SetSize(3, 2, 1));
    cdiScalarDataset volume(3, 2, 1);
    std::istringstream in(kHeader3x2x1 + Values({1.5, -2, 3, 4, 5, 6e300}));
    // The header is 173 bytes, so the values start at offset 173. The values -2 and 6e300 check
    // that the sign and a large exponent survive the byte order.
    EXPECT_EQ(reader.ReadFile(in, volume), 6);
    EXPECT_EQ(All(volume), (std::vector<double>{1.5, -2, 3, 4, 5, 6e300}));

    // Sizes of another digit count: the header of 10 x 1 x 1 is 175 bytes, that of
    // the reader's 5 x 2 x 1 is 174, so reading starts one byte early.
    std::string header10 = kHeader3x2x1;
    // Each edit adds one byte: "10 1 1" is one longer than "3 2 1", and "DATA 10" is one longer
    // than "DATA 6", so 173 + 2 = 175.
    header10.replace(header10.find("3 2 1"), 5, "10 1 1");
    header10.replace(header10.find("DATA 6"), 6, "DATA 10");
    ASSERT_EQ(header10.size(), 175u);
    const std::string file = header10 + Values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    cdiVTKReader shifted;
    ASSERT_TRUE(shifted.SetSize(5, 2, 1));
    cdiScalarDataset misread(5, 2, 1);
    std::istringstream shiftedIn(file);
    EXPECT_EQ(shifted.ReadFile(shiftedIn, misread), 10);
    // Offset 174 is the header's last newline, so the first value is built from that byte and
    // seven bytes of 1.0.
    EXPECT_EQ(misread.GetValue(0, 0, 0), FromLittleEndian(file.data() + 174));
    EXPECT_NE(misread.GetValue(0, 0, 0), 1.0);
}

TEST(cdiVTKReader, WrittenVolumesRoundTripThroughBothFormats)
{
    const struct {
        int nx, ny, nz;
    } sizes[] = {{256, 256, 8}, {200, 3, 2}, {1, 1, 1}};
    for (const auto& s : sizes) {
        cdiScalarDataset volume(s.nx, s.ny, s.nz);
        // The value 0.5 * i - 3.0 is exact in double at these sizes, so each voxel is distinct and
        // equality compares bit for bit.
        for (std::size_t i = 0; i < volume.Size(); ++i)
            volume.Data()[i] = 0.5 * static_cast<double>(i) - 3.0;
        const int count = s.nx * s.ny * s.nz;
        cdiVTKWriter writer;
        ASSERT_TRUE(writer.SetSize(s.nx, s.ny, s.nz));
        cdiVTKReader reader;
        ASSERT_TRUE(reader.SetSize(s.nx, s.ny, s.nz));

        // One stringstream serves both calls. Reading starts at offset 0 because the get position
        // is kept apart from the put position that the write advanced.
        std::stringstream raw;
        ASSERT_EQ(writer.WriteRawBinary(raw, volume), count);
        EXPECT_EQ(raw.str().size(), 8u * count);
        cdiScalarDataset fromRaw(s.nx, s.ny, s.nz);
        EXPECT_EQ(reader.ReadRawBinary(raw, fromRaw), count);
        EXPECT_EQ(All(fromRaw), All(volume)) << s.nx << " x " << s.ny << " x " << s.nz;

        std::stringstream vtk;
        ASSERT_EQ(writer.WriteFile(vtk, volume), count);
        cdiScalarDataset fromVtk(s.nx, s.ny, s.nz);
        // Writer and reader have the same sizes, so the header the writer emits is exactly as long
        // as the part the reader skips.
        EXPECT_EQ(reader.ReadFile(vtk, fromVtk), count);
        EXPECT_EQ(All(fromVtk), All(volume)) << s.nx << " x " << s.ny << " x " << s.nz;
    }
}

TEST(cdiVTKReader, ShortFileStoresWhatItHoldsAndKeepsTheRest)
{
    // Four whole values and three bytes of a fifth, for a 3 x 2 x 1 read.
    const std::string bytes = Values({1, 2, 3, 4}) + std::string(3, '\x40');
    cdiVTKReader reader;
    ASSERT_TRUE(reader.SetSize(3, 2, 1));
    cdiScalarDataset raw = Filled(3, 2, 1, 9.0);
    std::istringstream rawIn(bytes);
    // The three trailing bytes cannot form a value, so only four values are counted and stored,
    // and voxels 4 and 5 keep 9.
    EXPECT_EQ(reader.ReadRawBinary(rawIn, raw), 4);
    EXPECT_EQ(All(raw), (std::vector<double>{1, 2, 3, 4, 9, 9}));

    cdiScalarDataset vtk = Filled(3, 2, 1, 9.0);
    std::istringstream vtkIn(kHeader3x2x1 + bytes);
    EXPECT_EQ(reader.ReadFile(vtkIn, vtk), 4);
    EXPECT_EQ(All(vtk), (std::vector<double>{1, 2, 3, 4, 9, 9}));

    // A file holding only part of the header stores nothing.
    cdiScalarDataset none = Filled(3, 2, 1, 9.0);
    // Fifty bytes end inside the header, before any value.
    std::istringstream headerOnly(kHeader3x2x1.substr(0, 50));
    EXPECT_EQ(reader.ReadFile(headerOnly, none), 0);
    EXPECT_EQ(All(none), std::vector<double>(6, 9.0));
}

TEST(cdiVTKReader, MissingFileReturnsZeroAndLeavesTheVolume)
{
    TempDir dir;
    cdiVTKReader reader;
    ASSERT_TRUE(reader.SetSize(3, 2, 1));
    const std::string name = dir.File("absent.dat");
    reader.SetFilename(name.c_str());
    cdiScalarDataset volume = Filled(3, 2, 1, 7.0);
    // The capture checks that a missing file is reported only through the zero return, with
    // nothing printed.
    CoutCapture log;
    EXPECT_EQ(reader.ReadRawBinary(volume), 0);
    EXPECT_EQ(reader.ReadFile(volume), 0);
    EXPECT_EQ(All(volume), std::vector<double>(6, 7.0));
    EXPECT_EQ(log.Text(), "");
}

TEST(cdiVTKReader, ReadsNoMoreThanTheVolumeHolds)
{
    TempDir dir;
    const std::string name = dir.File("big.dat");
    WriteBytes(name, Values({1, 2, 3, 4, 5, 6, 7, 8}));

    // Larger reader sizes than the volume: refused, the volume untouched.
    cdiVTKReader reader;
    ASSERT_TRUE(reader.SetSize(4, 2, 1));
    reader.SetFilename(name.c_str());
    cdiScalarDataset small = Filled(3, 2, 1, 7.0);
    // A volume of the right sizes whose storage was released is refused, just like a volume that
    // is too small.
    cdiScalarDataset released(4, 2, 1);
    released.deleteScalarDataset();
    for (cdiScalarDataset* volume : {&small, &released}) {
        CoutCapture log;
        EXPECT_EQ(reader.ReadRawBinary(*volume), 0);
        EXPECT_EQ(reader.ReadFile(*volume), 0);
        // rfind at position 0 checks that the captured text begins with "ERROR: ".
        EXPECT_EQ(log.Text().rfind("ERROR: ", 0), 0u) << log.Text();
    }
    EXPECT_EQ(All(small), std::vector<double>(6, 7.0));

    // A larger volume takes the reader's sizes in its corner.
    cdiVTKReader corner;
    // Reading 2 x 2 x 1 into a 3 x 2 x 1 volume puts the file values at x = 0 and 1 of each row,
    // leaves x = 2 at 7, and reads only four of the eight file values.
    ASSERT_TRUE(corner.SetSize(2, 2, 1));
    corner.SetFilename(name.c_str());
    cdiScalarDataset large = Filled(3, 2, 1, 7.0);
    EXPECT_EQ(corner.ReadRawBinary(large), 4);
    EXPECT_EQ(All(large), (std::vector<double>{1, 2, 7, 3, 4, 7}));
}

TEST(cdiVTKReader, InvalidOrMissingSizesTransferNothing)
{
    TempDir dir;
    const std::string name = dir.File("six.dat");
    WriteBytes(name, Values({1, 2, 3, 4, 5, 6}));
    cdiVTKReader reader;
    reader.SetFilename(name.c_str());
    const struct {
        int nx, ny, nz;
    } bad[] = {{0, 1, 1}, {3, -2, 1}, {3, 2, 0}, {65536, 32768, 1}, {INT_MAX, INT_MAX, INT_MAX}};
    for (const auto& b : bad) {
        CoutCapture log;
        // Zero and negative sizes fail. So does 65536 x 32768, which is 2^31 voxels, one past
        // INT_MAX, and so does INT_MAX cubed.
        EXPECT_FALSE(reader.SetSize(b.nx, b.ny, b.nz));
        EXPECT_EQ(log.Text().rfind("ERROR: ", 0), 0u) << log.Text();
    }
    // No SetSize call succeeded, so every read returns 0 with an error message and the volume
    // stays at 7.
    cdiScalarDataset volume = Filled(3, 2, 1, 7.0);
    CoutCapture log;
    EXPECT_EQ(reader.ReadRawBinary(volume), 0);
    EXPECT_EQ(reader.ReadFile(volume), 0);
    EXPECT_NE(log.Text().find("ERROR: "), std::string::npos);
    EXPECT_EQ(All(volume), std::vector<double>(6, 7.0));
    EXPECT_EQ(reader.ReadFile(volume, volume, volume), 0);
}

TEST(cdiVTKReader, DimensionsComeFromTheHeaderLine)
{
    // The outputs start at -1, so a successful parse visibly overwrites them.
    int nx = -1, ny = -1, nz = -1;
    // The parse must stop at the DIMENSIONS line and must not need the value bytes that follow.
    std::istringstream written(cdiVTKWriter::VTKHeader(256, 128, 16) + Values({1, 2}));
    EXPECT_TRUE(cdiVTKReader::ReadVTKDimensions(written, nx, ny, nz));
    EXPECT_EQ(nx, 256);
    EXPECT_EQ(ny, 128);
    EXPECT_EQ(nz, 16);

    // A carriage return before each newline is accepted, and the text may end right after the
    // DIMENSIONS line.
    std::istringstream crlf("# vtk DataFile Version 3.0\r\nvtk output\r\nBINARY\r\n"
                            "DATASET STRUCTURED_POINTS\r\nDIMENSIONS 4 5 6\r\n");
    EXPECT_TRUE(cdiVTKReader::ReadVTKDimensions(crlf, nx, ny, nz));
    // With single-digit sizes, nx * 100 + ny * 10 + nz packs all three into one number: 4, 5 and 6
    // give 456.
    EXPECT_EQ(nx * 100 + ny * 10 + nz, 456);

    // The rejected texts are: an empty text; a header without DIMENSIONS; a zero size; too few
    // numbers; non-numeric numbers; too many numbers; a product too large (65536 x 65536 x 2); a
    // number beyond int; and DIMENSIONS placed after ten other lines or after one 10000-byte line.
    // The last two cases show that the search is limited both in lines and in line length.
    const std::string bad[] = {
        "",
        "# vtk DataFile Version 3.0 \nvtk output\nBINARY\n",
        "DIMENSIONS 0 2 3\n",
        "DIMENSIONS 2 3\n",
        "DIMENSIONS a b c\n",
        "DIMENSIONS 2 3 4 5\n",
        "DIMENSIONS 65536 65536 2\n",
        "DIMENSIONS 99999999999 1 1\n",
        "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\nDIMENSIONS 2 3 4\n",
        std::string(10000, 'x') + "\nDIMENSIONS 2 3 4\n",
    };
    for (const std::string& text : bad) {
        // Each output is set to 7, so 777 proves that a failed parse leaves all three untouched.
        nx = ny = nz = 7;
        std::istringstream in(text);
        EXPECT_FALSE(cdiVTKReader::ReadVTKDimensions(in, nx, ny, nz)) << text.substr(0, 80);
        EXPECT_EQ(nx * 100 + ny * 10 + nz, 777);
    }

    TempDir dir;
    const std::string name = dir.File("mag.vtk");
    WriteBytes(name, kHeader3x2x1 + Values({1, 2, 3, 4, 5, 6}));
    // The filename overload reads kHeader3x2x1 from disk: 3, 2 and 1 give 321.
    EXPECT_TRUE(cdiVTKReader::ReadVTKDimensions(name.c_str(), nx, ny, nz));
    EXPECT_EQ(nx * 100 + ny * 10 + nz, 321);
    EXPECT_FALSE(cdiVTKReader::ReadVTKDimensions(dir.File("absent.vtk").c_str(), nx, ny, nz));
}

TEST(cdiVTKReader, RawValueCountIsWholeValuesInTheFile)
{
    TempDir dir;
    const struct {
        std::size_t bytes;
        long long values;
    } cases[] = {{0, 0}, {7, 0}, {48, 6}, {50, 6}, {9600, 1200}};
    for (const auto& c : cases) {
        const std::string name = dir.File("f" + std::to_string(c.bytes) + ".dat");
        // The count is the file size divided by eight with the remainder dropped, so 7 bytes give
        // 0 and 50 bytes give 6.
        WriteBytes(name, std::string(c.bytes, '\0'));
        EXPECT_EQ(cdiVTKReader::RawValueCount(name.c_str()), c.values) << c.bytes;
    }
    // A return of -1, not 0, marks a name that is not counted: here a missing file, and next a
    // directory.
    EXPECT_EQ(cdiVTKReader::RawValueCount(dir.File("absent.dat").c_str()), -1);
    EXPECT_EQ(cdiVTKReader::RawValueCount(dir.Path().string().c_str()), -1);
    const std::string pipe = dir.File("pipe.dat");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0); // opening it would wait for a writer
    // A FIFO and a character device also give -1, and the call returns without waiting on the
    // FIFO.
    EXPECT_EQ(cdiVTKReader::RawValueCount(pipe.c_str()), -1);
    EXPECT_EQ(cdiVTKReader::RawValueCount("/dev/zero"), -1);
}

TEST(cdiVTKReader, ShortFileOfSeveralBlocksStopsAtItsEnd)
{
    // 300 x 300 x 5 values would take 3.4 read blocks; the file holds 300000 whole
    // values and three bytes, so it ends inside the third block.
    const int nx = 300, ny = 300, nz = 5;
    // 300000 = 3 x 90000 + 100 x 300, so the values end just before (0, 100, 3), and that voxel
    // and all later ones keep -1.
    const int held = 300000;
    // Guards the premise that the data spans more than two blocks, whatever BlockBytes is.
    ASSERT_GT(8LL * held, 2LL * cdiVTKWriter::BlockBytes);
    std::string bytes;
    bytes.reserve(8u * held + 3u);
    for (int i = 0; i < held; ++i)
        bytes += LittleEndian(i + 0.5);
    bytes += std::string(3, '\x40');
    cdiVTKReader reader;
    ASSERT_TRUE(reader.SetSize(nx, ny, nz));
    // A volume of the reader's sizes, and a larger one that takes them in its corner.
    for (const int extra : {0, 1}) {
        // The value -1 marks voxels that the read does not reach. With extra = 1 the volume is 301
        // x 301 x 5, and the rows of 300 land in its corner.
        cdiScalarDataset volume = Filled(nx + extra, ny + extra, nz, -1.0);
        std::istringstream raw(bytes);
        EXPECT_EQ(reader.ReadRawBinary(raw, volume), held) << extra;
        // The indices sit on each side of multiples of 131072, plus the last value held. Each is
        // turned into coordinates with the reader's sizes; for example, 131072 gives (272, 136,
        // 1).
        for (const int i : {0, 131071, 131072, 262144, held - 1})
            EXPECT_EQ(volume.GetValue(i % nx, i / nx % ny, i / nx / ny), i + 0.5) << extra;
        EXPECT_EQ(volume.GetValue(held % nx, held / nx % ny, held / nx / ny), -1.0) << extra;
        EXPECT_EQ(volume.GetValue(nx - 1, ny - 1, nz - 1), -1.0) << extra;
        if (extra) {
            // x = 300 lies outside the reader's sizes, so the corner read never touches it.
            EXPECT_EQ(volume.GetValue(nx, 0, 0), -1.0);
        }
    }
}
