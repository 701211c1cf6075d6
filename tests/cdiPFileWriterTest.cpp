// Tests of the raw k-space writer: its bytes, round trips through the reader, refusals.
#include "cdiPFileWriter.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiPFileReader.h"
#include "cdiTestUtil.h"

namespace {

// Copies every voxel of a dataset into a vector, so one EXPECT_EQ compares whole volumes and
// prints both sides when they differ.
std::vector<double> All(const cdiScalarDataset& d)
{
    return std::vector<double>(d.Data(), d.Data() + d.Size());
}

std::string FileBytes(const std::string& name)
{
    // Binary mode keeps the bytes unconverted; if the file cannot be opened the two iterators meet
    // at once and the result is empty.
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Four volumes of distinct whole numbers that span the 16-bit range; the value of
// each voxel depends on its volume, position and slice, so that any mix-up shows.
struct KSpace {
    KSpace(int nx, int ny, int nz)
    {
        // Volume i follows the argument order of WriteData and ReadData: 0 and 1 are the first
        // cycle's real and imaginary parts, 2 and 3 the second's.
        for (int i = 0; i < 4; ++i) {
            volumes[i].SetSize(nx, ny, nz);
            // The modulus 65535 keeps the sum in 0..65534, so after the shift values run from
            // -32767 to 32767 and never reach -32768, which the refusal test below shows cannot be
            // stored negated under RF chopping. Example: v = 0 in volume 1 gives 104729 % 65535 =
            // 39194, then 6427.
            for (std::size_t v = 0; v < volumes[i].Size(); ++v)
                volumes[i].Data()[v] =
                    static_cast<double>(static_cast<long long>(v * 7919 + i * 104729) % 65535) -
                    32767.0;
        }
    }
    cdiScalarDataset volumes[4];
};

struct Flags {
    bool rfChopping, sortSlices, alternateSlices, byteSwap;
    int headerSize;
};

// The reader only gets back the written values when it decodes with the same chopping, slice
// order, byte order and header size the writer used, so both always take them from one Flags.
void Apply(const Flags& f, cdiPFileWriter& writer, cdiPFileReader& reader)
{
    writer.SetRFChopping(f.rfChopping);
    writer.SetSortSlices(f.sortSlices);
    writer.SetAlternateSlices(f.alternateSlices);
    writer.SetByteSwap(f.byteSwap);
    writer.SetHeaderSize(f.headerSize);
    reader.SetRFChopping(f.rfChopping);
    reader.SetSortSlices(f.sortSlices);
    reader.SetAlternateSlices(f.alternateSlices);
    reader.SetByteSwap(f.byteSwap);
    reader.SetHeaderSize(f.headerSize);
}

} // namespace

TEST(cdiPFileWriter, WritesTheLayoutTheReaderExpects)
{
    // nx = 2, ny = 1, nz = 1: after the header each frame is a skipped view of 8
    // bytes and the samples; with RF chopping, real 1 = (-1, 3) and imaginary 1 =
    // (2, -4) are stored as (1, 2), (3, 4), and cycle 2 likewise as (5, 6), (7, 8).
    cdiScalarDataset real1(2, 1, 1), imag1(2, 1, 1), real2(2, 1, 1), imag2(2, 1, 1);
    // Rows are real 1, imaginary 1, real 2 and imaginary 2; columns are x = 0 and x = 1.
    const double values[4][2] = {{-1, 3}, {2, -4}, {-5, 7}, {6, -8}};
    cdiScalarDataset* volumes[4] = {&real1, &imag1, &real2, &imag2};
    for (int i = 0; i < 4; ++i)
        for (int x = 0; x < 2; ++x)
            volumes[i]->SetValue(x, 0, 0, values[i][x]);
    cdiPFileWriter writer;
    ASSERT_TRUE(writer.SetSize(2, 1, 1));
    writer.SetHeaderSize(3);
    writer.SetHeaderFill('H');
    // Every 16-bit word of a skipped view holds this value; a view here is 2 samples of 2 words,
    // so 8 bytes.
    writer.SetSkippedViewValue(0x0102);
    // Unswapped, 0x0102 is stored low byte first, giving 02 01 per word; the samples below are
    // little-endian the same way.
    const std::string skipped("\x02\x01\x02\x01\x02\x01\x02\x01", 8);
    // After the 3 header bytes come two frames, one per cycle, each a skipped view then the single
    // view of samples: 3 + 2 * 16 = 35 bytes.
    const std::string expected = "HHH" + skipped +
                                 std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8) + skipped +
                                 std::string("\x05\x00\x06\x00\x07\x00\x08\x00", 8);
    std::ostringstream out;
    // The result counts voxels written, 4 volumes of 2 voxels; skipped-view words are not counted.
    EXPECT_EQ(writer.WriteData(out, real1, imag1, real2, imag2), 8);
    EXPECT_EQ(out.str(), expected);

    // Swapped bytes, the skipped views included; the header is not swapped.
    writer.SetByteSwap(true);
    std::ostringstream swapped;
    EXPECT_EQ(writer.WriteData(swapped, real1, imag1, real2, imag2), 8);
    // The 3 header bytes and the 8-byte skipped view, whose words now read 01 02.
    EXPECT_EQ(swapped.str().substr(0, 11),
              "HHH" + std::string("\x01\x02", 2) + "\x01\x02\x01\x02\x01\x02");
    // The first two samples, 1 and 2, now high byte first.
    EXPECT_EQ(swapped.str().substr(11, 4), std::string("\x00\x01\x00\x02", 4));

    // The default header is that of the reader.
    cdiPFileWriter standard;
    ASSERT_TRUE(standard.SetSize(2, 1, 1));
    std::ostringstream full;
    EXPECT_EQ(standard.WriteData(full, real1, imag1, real2, imag2), 8);
    // The 32 bytes are the two 16-byte frames, so only the header length differs from the first
    // write.
    EXPECT_EQ(full.str().size(), static_cast<std::size_t>(cdiPFileReader::DefaultHeaderSize) + 32);
}

TEST(cdiPFileWriter, EveryFlagCombinationReadsBack)
{
    // Each row is chopping, sort, alternate, swap and header size; the sizes include zero, odd
    // sizes and sizes above 65535.
    const Flags cases[] = {
        {true, false, false, false, 0},    {false, false, false, false, 16},
        {true, true, false, false, 7},     {true, false, true, false, 0},
        {true, false, false, true, 39940}, {true, true, true, true, 66072},
        {false, true, true, true, 1},      {false, true, false, true, 61464},
    };
    // Odd and even slice counts: the interleaving differs.
    for (int nz : {1, 4, 5})
        for (const Flags& f : cases) {
            // A fresh writer and reader per case, so no setting carries over from the case before.
            const KSpace written(6, 3, nz);
            cdiPFileWriter writer;
            cdiPFileReader reader;
            ASSERT_TRUE(writer.SetSize(6, 3, nz));
            ASSERT_TRUE(reader.SetSize(6, 3, nz));
            Apply(f, writer, reader);
            // One stringstream is written and then read; its read position is still at the start
            // when ReadData runs.
            std::stringstream file;
            // One count per voxel of the four volumes, e.g. 4 * 6 * 3 * 5 = 360 for five slices.
            const int complete = 4 * 6 * 3 * nz;
            EXPECT_EQ(writer.WriteData(file, written.volumes[0], written.volumes[1],
                                       written.volumes[2], written.volumes[3]),
                      complete);
            // FileBytes takes a frame count, 2 * nz: one frame per slice for each of the two
            // cycles.
            EXPECT_EQ(static_cast<long long>(file.str().size()),
                      cdiPFileLayout(6, 3, f.headerSize).FileBytes(2 * nz));
            KSpace read(6, 3, nz);
            EXPECT_EQ(reader.ReadData(file, read.volumes[0], read.volumes[1], read.volumes[2],
                                      read.volumes[3]),
                      complete);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(All(read.volumes[i]), All(written.volumes[i]))
                    << "volume " << i << ", nz " << nz << ", chop " << f.rfChopping << " sort "
                    << f.sortSlices << " alternate " << f.alternateSlices << " swap " << f.byteSwap
                    << " header " << f.headerSize;
        }
}

TEST(cdiPFileWriter, FilesLargerThanABlockReadBackThroughTheFile)
{
    // Views of 2 KiB, frames of 301 views: the file spans several blocks and a block
    // ends inside a frame.
    const int nx = 512, ny = 300, nz = 2;
    // Without a header the file is 4 frames of 301 * 2048 = 616448 bytes, 2465792 in all; the
    // assertion keeps the multi-block case real if BlockBytes changes.
    ASSERT_GT(cdiPFileLayout(nx, ny, 0).FileBytes(2 * nz), 2 * cdiPFileWriter::BlockBytes);
    const KSpace written(nx, ny, nz);
    TempDir dir;
    const std::string name = dir.File("P12345.7");
    cdiPFileWriter writer;
    cdiPFileReader reader;
    ASSERT_TRUE(writer.SetSize(nx, ny, nz));
    ASSERT_TRUE(reader.SetSize(nx, ny, nz));
    // All four flags on, with a 61464-byte header, which is 24 bytes past a multiple of the
    // 2048-byte view.
    Apply({true, true, true, true, 61464}, writer, reader);
    writer.SetPFilename(name.c_str());
    reader.SetPFilename(name.c_str());
    EXPECT_EQ(writer.GetPFilename(), name);
    // Without a stream argument, WriteData writes to the file named by SetPFilename.
    EXPECT_EQ(writer.WriteData(written.volumes[0], written.volumes[1], written.volumes[2],
                               written.volumes[3]),
              4 * nx * ny * nz);
    // The size on disk equals the layout's, so nothing is left past the last frame.
    EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(name)),
              cdiPFileLayout(nx, ny, 61464).FileBytes(2 * nz));
    KSpace read(nx, ny, nz);
    EXPECT_EQ(reader.ReadData(read.volumes[0], read.volumes[1], read.volumes[2], read.volumes[3]),
              4 * nx * ny * nz);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(All(read.volumes[i]) == All(written.volumes[i])) << "volume " << i;
}

TEST(cdiPFileWriter, ValuesAreRoundedHalfAwayFromZero)
{
    cdiScalarDataset real(4, 1, 1), imag(4, 1, 1);
    // Halves round away from zero: 2.5 to 3, -2.5 to -3, -7.5 to -8; 0.49 rounds to 0.
    const double in[4] = {2.5, -2.5, 0.49, -7.5};
    const double out[4] = {3, -3, 0, -8};
    for (int x = 0; x < 4; ++x)
        real.SetValue(x, 0, 0, in[x]);
    cdiPFileWriter writer;
    cdiPFileReader reader;
    ASSERT_TRUE(writer.SetSize(4, 1, 1));
    ASSERT_TRUE(reader.SetSize(4, 1, 1));
    Apply({true, false, false, false, 0}, writer, reader);
    std::stringstream file;
    // The same pair serves as both cycles, so 4 volumes of 4 voxels give 16, and both read-back
    // real parts must hold the rounded values.
    EXPECT_EQ(writer.WriteData(file, real, imag, real, imag), 16);
    cdiScalarDataset r1(4, 1, 1), i1(4, 1, 1), r2(4, 1, 1), i2(4, 1, 1);
    EXPECT_EQ(reader.ReadData(file, r1, i1, r2, i2), 16);
    EXPECT_EQ(All(r1), std::vector<double>(out, out + 4));
    EXPECT_EQ(All(r2), std::vector<double>(out, out + 4));
}

TEST(cdiPFileWriter, ValuesThatDoNotFitSixteenBitsAreRefusedBeforeWriting)
{
    // With RF chopping, the real part of sample 0 is stored negated: 32768 fits
    // there and -32768 does not; the real part of sample 1 is stored as it is.
    const struct {
        // x is the sample whose real part is set; 32767.4 rounds to 32767 and fits, 32767.5 rounds
        // to 32768 and does not, and huge, NaN or infinite values never fit.
        int x;
        double value;
        bool fits;
    } cases[] = {{0, 32768, true},
                 {0, -32768, false},
                 {1, -32768, true},
                 {1, 32768, false},
                 {1, 32767.4, true},
                 {1, 32767.5, false},
                 {0, 1e300, false},
                 {0, std::nan(""), false},
                 {1, -std::numeric_limits<double>::infinity(), false}};
    TempDir dir;
    const std::string name = dir.File("kept.7");
    for (const auto& c : cases) {
        {
            // Each case starts from a file holding "earlier"; the temporary ofstream is closed at
            // the end of the statement, before the writer opens the name.
            std::ofstream(name, std::ios::binary) << "earlier";
        }
        cdiScalarDataset real(2, 1, 1), imag(2, 1, 1);
        real.SetValue(c.x, 0, 0, c.value);
        cdiPFileWriter writer;
        ASSERT_TRUE(writer.SetSize(2, 1, 1));
        writer.SetHeaderSize(0);
        writer.SetPFilename(name.c_str());
        // Captures what the writer prints to standard output for the checks below.
        CoutCapture log;
        std::ostringstream out;
        // 2 voxels in each of 4 volumes on success, 0 on refusal.
        const int expected = c.fits ? 8 : 0;
        EXPECT_EQ(writer.WriteData(out, real, imag, real, imag), expected) << c.value;
        // The file path must make the same decision as the stream path.
        EXPECT_EQ(writer.WriteData(real, imag, real, imag), expected) << c.value;
        if (c.fits) {
            EXPECT_EQ(log.Text(), "");
        } else {
            EXPECT_EQ(out.str(), "");
            // A refused value leaves the earlier bytes, so the existing file is neither truncated
            // nor changed.
            EXPECT_EQ(FileBytes(name), "earlier");
            // rfind with start 0 can only match at position 0, so this asserts the log begins with
            // "ERROR: ".
            EXPECT_EQ(log.Text().rfind("ERROR: ", 0), 0u) << log.Text();
        }
    }
}

TEST(cdiPFileWriter, BadSizesHeadersAndTargetsWriteNothing)
{
    cdiPFileWriter writer;
    {
        CoutCapture log;
        // A zero dimension is refused.
        EXPECT_FALSE(writer.SetSize(0, 1, 1));
        EXPECT_FALSE(writer.SetSize(32768, 32768, 1));
        EXPECT_EQ(log.Text().rfind("ERROR: ", 0), 0u) << log.Text();
    }
    TempDir dir;
    // small has one row where the writer's size has two, so passing it as the second real volume
    // must be refused.
    cdiScalarDataset a(2, 2, 1), b(2, 2, 1), small(2, 1, 1);
    std::ostringstream out;
    {
        CoutCapture log;
        EXPECT_EQ(writer.WriteData(out, a, b, a, b), 0); // no size set
        ASSERT_TRUE(writer.SetSize(2, 2, 1));
        EXPECT_EQ(writer.WriteData(out, a, b, small, b), 0);
        // A negative header size must make WriteData fail.
        writer.SetHeaderSize(-1);
        EXPECT_EQ(writer.WriteData(out, a, b, a, b), 0);
        EXPECT_EQ(log.Text().rfind("ERROR: ", 0), 0u) << log.Text();
    }
    // None of the refused calls wrote a byte to the stream.
    EXPECT_EQ(out.str(), "");

    // A folder at the name, or a missing folder: nothing written, nothing logged.
    writer.SetHeaderSize(0);
    const std::string folder = dir.File("folder.7");
    std::filesystem::create_directory(folder);
    // Opening either name for writing fails, and WriteData then returns 0 without logging.
    for (const std::string& name : {folder, dir.File("missing/P1.7")}) {
        writer.SetPFilename(name.c_str());
        CoutCapture log;
        EXPECT_EQ(writer.WriteData(a, b, a, b), 0) << name;
        EXPECT_EQ(log.Text(), "");
    }
    // The failed write did not replace the folder.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Writes to /dev/full fail for lack of space after the open succeeds, so this covers a failing
    // write rather than a failing open; systems without the device skip it.
    if (std::filesystem::exists("/dev/full")) {
        writer.SetPFilename("/dev/full");
        EXPECT_EQ(writer.WriteData(a, b, a, b), 0);
    }
}
