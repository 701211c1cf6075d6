// Tests of the raw k-space reader on files built byte by byte.
#include "cdiPFileReader.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cdiPFileLayout.h"
#include "cdiSha256.h"
#include "cdiTestUtil.h"

namespace {

// A small header keeps the fixtures small; one test uses the default.
constexpr int kHeader = 16;
// Fill bytes of the skipped first view of each frame: values that must never show up.
constexpr char kSkippedByte = '\x7F';
constexpr double kSkippedValue = 0x7F7F;

// v as two little-endian bytes.
std::string Le16(int v)
{
    const unsigned u = static_cast<unsigned short>(v);
    return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

using Sample = std::function<std::pair<int, int>(int frame, int y, int x)>;

// Header, then for each frame one skipped view and ny views of nx (real, imaginary) samples.
std::string RawFile(int header, int nx, int ny, int frames, const Sample& sample)
{
    std::string bytes(static_cast<std::size_t>(header), 'H');
    for (int f = 0; f < frames; ++f) {
        bytes += std::string(static_cast<std::size_t>(4 * nx), kSkippedByte);
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const auto [re, im] = sample(f, y, x);
                bytes += Le16(re) + Le16(im);
            }
    }
    return bytes;
}

void WriteBytes(const std::string& name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<double> All(const cdiScalarDataset& d)
{
    return std::vector<double>(d.Data(), d.Data() + d.Size());
}

cdiScalarDataset Filled(int nx, int ny, int nz, double value)
{
    cdiScalarDataset d(nx, ny, nz);
    std::fill(d.Data(), d.Data() + d.Size(), value);
    return d;
}

// Four zero-filled volumes and a reader of a file written into a temporary folder.
struct Fixture {
    Fixture(int nx_, int ny_, int nz_, const std::string& bytes)
        : nx(nx_), ny(ny_), nz(nz_), real1(nx, ny, nz), imag1(nx, ny, nz), real2(nx, ny, nz),
          imag2(nx, ny, nz)
    {
        WriteBytes(name, bytes);
        EXPECT_TRUE(reader.SetSize(nx, ny, nz));
        reader.SetPFilename(name.c_str());
        reader.SetHeaderSize(kHeader);
    }
    int Read() { return reader.ReadData(real1, imag1, real2, imag2); }

    TempDir dir;
    std::string name = dir.File("P00000.7");
    int nx, ny, nz;
    cdiPFileReader reader;
    cdiScalarDataset real1, imag1, real2, imag2;
};

} // namespace

TEST(cdiPFileReader, ReadsBothCyclesWithRFChopping)
{
    // Default header, nx = 2, ny = 1, nz = 1: each frame a skipped view of 8 bytes,
    // then (1, 2), (3, 4) in cycle 0 and (5, 6), (7, 8) in cycle 1.
    const std::string skipped(8, kSkippedByte);
    const std::string file = std::string(39984, '\0') + skipped +
                             std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8) + skipped +
                             std::string("\x05\x00\x06\x00\x07\x00\x08\x00", 8);
    Fixture f(2, 1, 1, file);
    f.reader.SetHeaderSize(cdiPFileReader::DefaultHeaderSize);
    EXPECT_EQ(f.Read(), 8);
    EXPECT_EQ(All(f.real1), (std::vector<double>{-1, 3}));
    EXPECT_EQ(All(f.imag1), (std::vector<double>{2, -4}));
    EXPECT_EQ(All(f.real2), (std::vector<double>{-5, 7}));
    EXPECT_EQ(All(f.imag2), (std::vector<double>{6, -8}));

    f.reader.SetRFChopping(false);
    EXPECT_EQ(f.Read(), 8);
    EXPECT_EQ(All(f.real1), (std::vector<double>{1, 3}));
    EXPECT_EQ(All(f.imag1), (std::vector<double>{2, 4}));
    EXPECT_EQ(All(f.real2), (std::vector<double>{5, 7}));
    EXPECT_EQ(All(f.imag2), (std::vector<double>{6, 8}));
}

TEST(cdiPFileReader, ChoppingTheMostNegativeValueGivesItsPositive)
{
    Fixture f(1, 1, 1, RawFile(kHeader, 1, 1, 2, [](int, int, int) {
                  return std::pair<int, int>{-32768, 32767};
              }));
    EXPECT_EQ(f.Read(), 4);
    EXPECT_EQ(f.real1.GetValue(0, 0, 0), 32768.0);
    EXPECT_EQ(f.imag1.GetValue(0, 0, 0), 32767.0);
}

TEST(cdiPFileReader, ByteSwapExchangesTheTwoBytes)
{
    const struct {
        int in, out;
    } cases[] = {{0x0102, 0x0201}, {0x0001, 0x0100}, {0x00FF, -256}, {-2, -257}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(cdiPFileReader::ByteSwap(static_cast<short>(c.in)), c.out) << c.in;

    // The file bytes 00 01: 256 as stored, 1 when swapped.
    const std::string file = std::string(kHeader, 'H') + std::string(4, kSkippedByte) +
                             std::string("\x00\x01\x01\x00", 4) + std::string(4, kSkippedByte) +
                             std::string("\x00\x01\xFF\x7F", 4);
    Fixture f(1, 1, 1, file);
    f.reader.SetRFChopping(false);
    EXPECT_EQ(f.Read(), 4);
    EXPECT_EQ(f.real1.GetValue(0, 0, 0), 256.0);
    EXPECT_EQ(f.imag1.GetValue(0, 0, 0), 1.0);
    EXPECT_EQ(f.imag2.GetValue(0, 0, 0), 32767.0);
    f.reader.SetByteSwap(true);
    EXPECT_EQ(f.Read(), 4);
    EXPECT_EQ(f.real1.GetValue(0, 0, 0), 1.0);
    EXPECT_EQ(f.imag1.GetValue(0, 0, 0), 256.0);
    EXPECT_EQ(f.imag2.GetValue(0, 0, 0), -129.0); // FF 7F read big-endian is 0xFF7F
}

TEST(cdiPFileReader, ViewOffsetFollowsTheFrameLayout)
{
    cdiPFileReader reader;
    ASSERT_TRUE(reader.SetSize(2, 3, 2));
    reader.SetHeaderSize(100);
    // Frame 2p + c of ny + 1 = 4 views of 8 bytes; view y is the frame's view y + 1.
    EXPECT_EQ(reader.ViewOffset(0, 0, 0), 108);
    EXPECT_EQ(reader.ViewOffset(0, 1, 0), 100 + 8 * 5);
    EXPECT_EQ(reader.ViewOffset(1, 1, 2), 100 + 8 * 15);
    cdiPFileReader standard;
    ASSERT_TRUE(standard.SetSize(256, 256, 8));
    EXPECT_EQ(standard.ViewOffset(7, 1, 255), 39984LL + 1024LL * (15 * 257 + 256));
}

TEST(cdiPFileReader, AlternateSlicesExchangesTheCyclesOfOddSlices)
{
    // Real part 10 p + c + 1, imaginary part its negative.
    const Sample sample = [](int frame, int, int) {
        const int v = 10 * (frame / 2) + frame % 2 + 1;
        return std::pair<int, int>{v, -v};
    };
    Fixture f(1, 1, 2, RawFile(kHeader, 1, 1, 4, sample));
    f.reader.SetRFChopping(false);
    EXPECT_EQ(f.Read(), 8);
    EXPECT_EQ(All(f.real1), (std::vector<double>{1, 11}));
    EXPECT_EQ(All(f.real2), (std::vector<double>{2, 12}));

    f.reader.SetAlternateSlices(true);
    EXPECT_EQ(f.Read(), 8);
    EXPECT_EQ(All(f.real1), (std::vector<double>{1, 12}));
    EXPECT_EQ(All(f.imag1), (std::vector<double>{-1, -12}));
    EXPECT_EQ(All(f.real2), (std::vector<double>{2, 11}));
    EXPECT_EQ(All(f.imag2), (std::vector<double>{-2, -11}));
}

// The exchange goes by the acquired slice number, not by the sorted position: with
// nz = 4 acquired slices 1 and 3 land at positions 2 and 3.
TEST(cdiPFileReader, AlternationFollowsTheAcquiredSliceWhenSorting)
{
    const Sample sample = [](int frame, int, int) {
        return std::pair<int, int>{10 * (frame / 2) + frame % 2 + 1, 0};
    };
    Fixture f(1, 1, 4, RawFile(kHeader, 1, 1, 8, sample));
    f.reader.SetRFChopping(false);
    f.reader.SetAlternateSlices(true);
    f.reader.SetSortSlices(true);
    EXPECT_EQ(f.Read(), 16);
    EXPECT_EQ(All(f.real1), (std::vector<double>{1, 21, 12, 32}));
    EXPECT_EQ(All(f.real2), (std::vector<double>{2, 22, 11, 31}));
}

TEST(cdiPFileReader, SortSlicesPutsInterleavedSlicesInSpatialOrder)
{
    const struct {
        int nz;
        std::vector<int> positions; // spatial position of acquired slice p
    } cases[] = {
        {4, {0, 2, 1, 3}}, {5, {0, 2, 4, 1, 3}}, {1, {0}}, {2, {0, 1}}, {6, {0, 2, 4, 1, 3, 5}}};
    for (const auto& c : cases) {
        for (int p = 0; p < c.nz; ++p)
            EXPECT_EQ(cdiPFileReader::SlicePosition(p, c.nz), c.positions[p]) << c.nz << ", " << p;

        // Acquired slice p holds 100 + p (real) in both cycles.
        const Sample sample = [](int frame, int y, int x) {
            return std::pair<int, int>{100 + frame / 2, 10 * y + x};
        };
        Fixture f(2, 2, c.nz, RawFile(kHeader, 2, 2, 2 * c.nz, sample));
        f.reader.SetRFChopping(false);
        EXPECT_EQ(f.Read(), 16 * c.nz);
        const cdiScalarDataset acquired = f.real1;
        f.reader.SetSortSlices(true);
        EXPECT_EQ(f.Read(), 16 * c.nz);
        for (int p = 0; p < c.nz; ++p) {
            EXPECT_EQ(f.real1.GetValue(1, 1, c.positions[p]), 100 + p) << c.nz << ", " << p;
            EXPECT_EQ(f.real2.GetValue(0, 1, c.positions[p]), 100 + p) << c.nz << ", " << p;
        }

        // Sorting afterwards gives the same arrangement as sorting while reading.
        cdiScalarDataset sorted = acquired;
        f.reader.SortSlices(sorted);
        EXPECT_EQ(All(sorted), All(f.real1)) << c.nz;
    }
}

TEST(cdiPFileReader, FileEndingAtAViewBoundaryStopsThere)
{
    // nx = 2, ny = 2, nz = 2; the file ends after view 0 of slice 1, cycle 0.
    const Sample sample = [](int frame, int y, int x) {
        return std::pair<int, int>{1 + frame * 10 + y * 2 + x, -1};
    };
    std::string file = RawFile(kHeader, 2, 2, 4, sample);
    const std::size_t frameBytes = 3 * 8;
    file.resize(kHeader + 2 * frameBytes + 2 * 8);
    Fixture f(2, 2, 2, file);
    f.reader.SetRFChopping(false);
    EXPECT_EQ(f.Read(), 20);
    EXPECT_EQ(f.real1.GetValue(1, 0, 1), 22.0);
    EXPECT_EQ(f.real1.GetValue(0, 1, 1), 0.0);
    EXPECT_EQ(All(f.real2), (std::vector<double>{11, 12, 13, 14, 0, 0, 0, 0}));
}

TEST(cdiPFileReader, PartOfAViewStoresWhatItHoldsAndZeroForTheRest)
{
    // nx = 4, ny = 2, nz = 1: the file ends three values (and one odd byte) into view 1.
    const Sample sample = [](int, int y, int x) {
        return std::pair<int, int>{100 + 10 * y + x, 200 + 10 * y + x};
    };
    std::string file = RawFile(kHeader, 4, 2, 2, sample);
    file.resize(kHeader + 16 + 16 + 3 * 2 + 1);
    Fixture f(4, 2, 1, file);
    f.reader.SetRFChopping(false);
    cdiScalarDataset real2 = Filled(4, 2, 1, 5.0);
    f.real1 = Filled(4, 2, 1, 5.0);
    f.imag1 = Filled(4, 2, 1, 5.0);
    EXPECT_EQ(f.reader.ReadData(f.real1, f.imag1, real2, f.imag2), 8 + 3);
    // View 0 whole; of view 1 the real and imaginary part of sample 0 and the real part
    // of sample 1; zeros, not the values of view 0, for the rest of view 1.
    EXPECT_EQ(All(f.real1), (std::vector<double>{100, 101, 102, 103, 110, 111, 0, 0}));
    EXPECT_EQ(All(f.imag1), (std::vector<double>{200, 201, 202, 203, 210, 0, 0, 0}));
    // Cycle 1 was never reached.
    EXPECT_EQ(All(real2), std::vector<double>(8, 5.0));
}

TEST(cdiPFileReader, ViewsOfMoreThan512SamplesAreReadWhole)
{
    const int nx = 1024;
    const Sample sample = [](int frame, int y, int x) {
        return std::pair<int, int>{x - 512, frame * 1000 + y * 100 + x % 97};
    };
    Fixture f(nx, 2, 1, RawFile(kHeader, nx, 2, 2, sample));
    f.reader.SetRFChopping(false);
    EXPECT_EQ(f.Read(), 4 * nx * 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < nx; ++x) {
            ASSERT_EQ(f.real1.GetValue(x, y, 0), x - 512) << x << ", " << y;
            ASSERT_EQ(f.imag2.GetValue(x, y, 0), 1000 + y * 100 + x % 97) << x << ", " << y;
        }
}

TEST(cdiPFileReader, SkippedViewsNeverReachTheVolumes)
{
    Fixture f(3, 2, 2, RawFile(kHeader, 3, 2, 4, [](int, int, int) {
                  return std::pair<int, int>{1, 2};
              }));
    f.reader.SetRFChopping(false);
    EXPECT_EQ(f.Read(), 48);
    for (const cdiScalarDataset* v : {&f.real1, &f.imag1, &f.real2, &f.imag2})
        for (double value : All(*v))
            EXPECT_NE(value, kSkippedValue);
}

TEST(cdiPFileReader, MissingOrIrregularFileReturnsZeroAndChangesNothing)
{
    TempDir dir;
    // A pipe would make the read wait for a writer; a folder holds no data.
    const std::string pipe = dir.File("pipe.7");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& name : {dir.File("absent.7"), pipe, dir.Path().string()}) {
        cdiPFileReader reader;
        ASSERT_TRUE(reader.SetSize(2, 1, 1));
        reader.SetPFilename(name.c_str());
        cdiScalarDataset a = Filled(2, 1, 1, 5), b = Filled(2, 1, 1, 5), c = Filled(2, 1, 1, 5),
                         d = Filled(2, 1, 1, 5);
        CoutCapture log;
        EXPECT_EQ(reader.ReadData(a, b, c, d), 0) << name;
        EXPECT_EQ(reader.ReadData(a, b), 0) << name;
        EXPECT_EQ(log.Text(), "");
        for (const cdiScalarDataset* v : {&a, &b, &c, &d})
            EXPECT_EQ(All(*v), std::vector<double>(2, 5.0));
    }
}

TEST(cdiPFileReader, InvalidSizesSmallVolumesAndNegativeHeaderAreRefused)
{
    const struct {
        int nx, ny, nz;
    } bad[] = {{0, 1, 1}, {1, -1, 1}, {1, 1, 0}, {65536, 65536, 1}, {32768, 32768, 1}};
    cdiPFileReader reader;
    for (const auto& b : bad) {
        CoutCapture log;
        EXPECT_FALSE(reader.SetSize(b.nx, b.ny, b.nz)) << b.nx << " " << b.ny;
        EXPECT_EQ(log.Text().rfind("ERROR: ", 0), 0u) << log.Text();
    }

    Fixture f(2, 2, 1, RawFile(kHeader, 2, 2, 2, [](int, int, int) {
                  return std::pair<int, int>{3, 4};
              }));
    cdiScalarDataset small = Filled(2, 1, 1, 5.0);
    {
        CoutCapture log;
        EXPECT_EQ(f.reader.ReadData(f.real1, f.imag1, f.real2, small), 0);
        EXPECT_EQ(f.reader.ReadData(small, f.imag1), 0);
        f.reader.SortSlices(small);
        EXPECT_EQ(log.Text().rfind("ERROR: ", 0), 0u) << log.Text();
    }
    EXPECT_EQ(All(small), std::vector<double>(2, 5.0));
    EXPECT_EQ(All(f.real1), std::vector<double>(4, 0.0));

    f.reader.SetHeaderSize(-8);
    {
        CoutCapture log;
        EXPECT_EQ(f.Read(), 0);
        EXPECT_EQ(log.Text().rfind("ERROR: ", 0), 0u) << log.Text();
    }

    cdiPFileReader unsized;
    unsized.SetPFilename(f.name.c_str());
    CoutCapture log;
    EXPECT_EQ(unsized.ReadData(f.real1, f.imag1, f.real2, f.imag2), 0);
    EXPECT_EQ(log.Text().rfind("ERROR: ", 0), 0u) << log.Text();
}

TEST(cdiPFileReader, OneFramePerSliceReadsWithoutCorrections)
{
    // nz = 2 frames of a skipped view and one view of two samples; byte order applied,
    // no chopping.
    const Sample sample = [](int frame, int, int x) {
        return std::pair<int, int>{10 * frame + x + 1, -(10 * frame + x + 1)};
    };
    const std::string file = RawFile(kHeader, 2, 1, 2, sample);
    TempDir dir;
    const std::string name = dir.File("single.7");
    WriteBytes(name, file);
    cdiPFileReader reader;
    ASSERT_TRUE(reader.SetSize(2, 1, 2));
    reader.SetHeaderSize(kHeader);
    reader.SetPFilename(name.c_str());
    cdiScalarDataset real(2, 1, 2), imag(2, 1, 2);
    EXPECT_EQ(reader.ReadData(real, imag), 8);
    EXPECT_EQ(All(real), (std::vector<double>{1, 2, 11, 12}));
    EXPECT_EQ(All(imag), (std::vector<double>{-1, -2, -11, -12}));

    // Cut inside the imaginary part of the last sample: that value is not counted.
    WriteBytes(name, file.substr(0, file.size() - 1));
    cdiScalarDataset shortReal(2, 1, 2), shortImag(2, 1, 2);
    EXPECT_EQ(reader.ReadData(shortReal, shortImag), 7);
    EXPECT_EQ(All(shortReal), (std::vector<double>{1, 2, 11, 12}));
    EXPECT_EQ(All(shortImag), (std::vector<double>{-1, -2, -11, 0}));

    reader.SetByteSwap(true);
    EXPECT_EQ(reader.ReadData(real, imag), 7);
    EXPECT_EQ(real.GetValue(0, 0, 0), 256.0);
}

TEST(cdiPFileReader, KeepsTheCDITypeForTheCaller)
{
    cdiPFileReader reader;
    reader.SetCDIType("sec");
    EXPECT_EQ(reader.GetCDIType(), "sec");
}

TEST(cdiPFileReader, StreamReadsWhatTheFileReads)
{
    // nx = 3, ny = 2, nz = 2, cut at several places: in the header, in a skipped
    // view, at a view boundary, inside a value, and not at all.
    const Sample sample = [](int frame, int y, int x) {
        return std::pair<int, int>{1 + 100 * frame + 10 * y + x, -(1 + 100 * frame + 10 * y + x)};
    };
    const std::string whole = RawFile(kHeader, 3, 2, 4, sample);
    const std::size_t view = 12;
    const std::size_t cuts[] = {
        whole.size(),           kHeader - 3,     kHeader + 5, kHeader + 3 * view,
        kHeader + 4 * view + 7, whole.size() - 1};
    for (const std::size_t cut : cuts) {
        const std::string bytes = whole.substr(0, cut);
        Fixture f(3, 2, 2, bytes);
        f.reader.SetSortSlices(true);
        f.reader.SetAlternateSlices(true);
        f.reader.SetByteSwap(true);
        const int fromFile = f.Read();
        std::istringstream in(bytes);
        cdiScalarDataset r1(3, 2, 2), i1(3, 2, 2), r2(3, 2, 2), i2(3, 2, 2);
        EXPECT_EQ(f.reader.ReadData(in, r1, i1, r2, i2), fromFile) << cut;
        EXPECT_EQ(All(r1), All(f.real1)) << cut;
        EXPECT_EQ(All(i1), All(f.imag1)) << cut;
        EXPECT_EQ(All(r2), All(f.real2)) << cut;
        EXPECT_EQ(All(i2), All(f.imag2)) << cut;

        cdiScalarDataset fileReal = Filled(3, 2, 2, 5.0), fileImag = Filled(3, 2, 2, 5.0);
        const int singleFromFile = f.reader.ReadData(fileReal, fileImag);
        std::istringstream again(bytes);
        cdiScalarDataset real = Filled(3, 2, 2, 5.0), imag = Filled(3, 2, 2, 5.0);
        EXPECT_EQ(f.reader.ReadData(again, real, imag), singleFromFile) << cut;
        EXPECT_EQ(All(real), All(fileReal)) << cut;
        EXPECT_EQ(All(imag), All(fileImag)) << cut;
    }
}

TEST(cdiPFileReader, ShortFileOfSeveralBlocksStopsAtItsEnd)
{
    // Views of 2 KiB and frames of 301 views: the file spans several read blocks;
    // it ends 5 values into view 7 of frame 3 (slice 1, cycle 1).
    const int nx = 512, ny = 300;
    const Sample sample = [](int frame, int y, int x) {
        return std::pair<int, int>{(frame * 7 + y * 3 + x) % 30000, frame - y};
    };
    std::string file = RawFile(kHeader, nx, ny, 4, sample);
    ASSERT_GT(file.size(), 2u * cdiPFileReader::BlockBytes);
    const std::size_t viewBytes = 4 * nx;
    file.resize(kHeader + viewBytes * (3 * (ny + 1) + 1 + 7) + 5 * 2);
    std::istringstream in(file);
    cdiPFileReader reader;
    ASSERT_TRUE(reader.SetSize(nx, ny, 2));
    reader.SetHeaderSize(kHeader);
    reader.SetRFChopping(false);
    cdiScalarDataset r1(nx, ny, 2), i1(nx, ny, 2), r2 = Filled(nx, ny, 2, -1.0), i2(nx, ny, 2);
    EXPECT_EQ(reader.ReadData(in, r1, i1, r2, i2), 2 * nx * (3 * ny + 7) + 5);
    EXPECT_EQ(r1.GetValue(511, 299, 1), (2 * 7 + 299 * 3 + 511) % 30000);
    EXPECT_EQ(r2.GetValue(100, 6, 1), (3 * 7 + 6 * 3 + 100) % 30000);
    EXPECT_EQ(r2.GetValue(2, 7, 1), (3 * 7 + 7 * 3 + 2) % 30000);
    EXPECT_EQ(i2.GetValue(1, 7, 1), 3 - 7);
    EXPECT_EQ(i2.GetValue(2, 7, 1), 0.0);  // past the end of its view
    EXPECT_EQ(r2.GetValue(0, 8, 1), -1.0); // never reached
}

TEST(cdiPFileReader, ValuesHeldByAFileOfAGivenSizeAreWhatAReadStores)
{
    // The size check made before any volume is allocated must agree with the read.
    const int nx = 4, ny = 3, nz = 2, header = 10;
    const cdiPFileLayout layout(nx, ny, header);
    const long long whole = layout.FileBytes(2LL * nz);
    const std::string bytes(static_cast<std::size_t>(whole), '\x01');
    for (long long size : {0LL, 9LL, 10LL, 27LL, 60LL, 61LL, whole / 2, whole - 1, whole}) {
        SCOPED_TRACE(size);
        cdiPFileReader reader;
        ASSERT_TRUE(reader.SetSize(nx, ny, nz));
        reader.SetHeaderSize(header);
        cdiScalarDataset r1(nx, ny, nz), i1(nx, ny, nz), r2(nx, ny, nz), i2(nx, ny, nz);
        std::istringstream in(bytes.substr(0, static_cast<std::size_t>(size)));
        EXPECT_EQ(layout.ValuesHeld(size, nz), reader.ReadData(in, r1, i1, r2, i2));
    }
}

TEST(cdiPFileReader, DigestTakesEveryByteOfTheFileInTheSamePass)
{
    // Large enough for several read blocks; the cases end inside the header, inside a
    // view, exactly at the last view, and with bytes after it that no view holds.
    const int nx = 512, ny = 300, nz = 2;
    const Sample sample = [](int frame, int y, int x) {
        return std::pair<int, int>{(frame * 5 + y + x) % 20000, x - y};
    };
    const std::string whole = RawFile(kHeader, nx, ny, 2 * nz, sample);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"in the header", whole.substr(0, kHeader / 2)},
        {"inside a view", whole.substr(0, whole.size() / 3 + 7)},
        {"whole", whole},
        {"with a tail", whole + std::string(3 * cdiPFileReader::BlockBytes / 2 + 11, 'T')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(nx, ny, nz, c.bytes);
        cdiSha256 digest;
        f.reader.SetDigest(&digest);
        f.Read();
        cdiSha256 expected;
        expected.Update(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(digest.Length(), c.bytes.size());
        EXPECT_EQ(digest.HexDigest(), expected.HexDigest());
    }
}

TEST(cdiPFileReader, StopCheckEndsTheReadBetweenBlocks)
{
    const int nx = 512, ny = 300, nz = 2;
    const Sample sample = [](int, int y, int x) { return std::pair<int, int>{y + 1, x + 1}; };
    Fixture f(nx, ny, nz, RawFile(kHeader, nx, ny, 2 * nz, sample));
    int asked = 0;
    f.reader.SetStopCheck([&] { return ++asked > 1; });
    const int read = f.Read();
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 4 * nx * ny * nz);
    EXPECT_EQ(f.real2.GetValue(0, ny - 1, nz - 1), 0.0); // never reached
}
