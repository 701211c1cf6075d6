// Tests of the ISMRMRD reader and writer, through temporary files (HDF5 needs files).
#include "cdiIsmrmrdFile.h"

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hdf5.h>
#include <ismrmrd/dataset.h>

#include "cdiCoilCombine.h"
#include "cdiFFT.h"
#include "cdiTestUtil.h"

namespace {

const double Pi = std::acos(-1.0);

cdiCoilKSpace RandomKSpace(int nx, int ny, int nz, int coils, long long noiseSamples, unsigned seed)
{
    cdiCoilKSpace kspace;
    kspace.Resize(nx, ny, nz, coils);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-30000, 30000);
    for (auto& v : kspace.samples)
        v = {static_cast<float>(value(random)) / 7.0f, static_cast<float>(value(random))};
    kspace.noiseSamples = noiseSamples;
    // Noise lines are the noise samples over nx, rounded up: 13 samples with nx 8 give (13 + 7) /
    // 8 = 2 lines, and 0 samples give 0 lines.
    kspace.noiseLines = static_cast<int>((noiseSamples + nx - 1) / nx);
    kspace.noise.resize(static_cast<std::size_t>(coils) * noiseSamples);
    for (auto& v : kspace.noise)
        v = {static_cast<float>(value(random)), static_cast<float>(value(random)) * 0.5f};
    return kspace;
}

// A header for 2 phase cycles carried by the counter cycles. encodedNx above nx means an
// oversampled readout, and the encoded field of view along x grows with it. The phase-encoding
// matrix and the slice direction are never oversampled here.
cdiIsmrmrdHeader HeaderFor(int encodedNx, int nx, int ny, int nz, cdiCycleIndex cycles)
{
    cdiIsmrmrdHeader header;
    header.encodedNx = encodedNx;
    header.reconNx = nx;
    header.encodedNy = header.reconNy = ny;
    // The encoded field of view along x is 200 mm times encodedNx / nx: 256 over 128 gives 400 mm,
    // as the XML round trip expects.
    header.encodedFovMm[0] = 2.0 * 100.0 * encodedNx / nx;
    header.reconFovMm[0] = 200.0;
    header.encodedFovMm[1] = header.reconFovMm[1] = 200.0;
    header.encodedFovMm[2] = header.reconFovMm[2] = 5.0;
    header.sliceLimit = nz;
    header.cycleLimit = 2;
    header.cycleIndex = cycles;
    return header;
}

// Create, WriteKSpace and Close run in turn, and && skips every step after the first failure.
// error is taken from LastError afterwards either way, so on failure it holds the failing step's
// message. The header uses kspace.nx as both encoded and reconstructed size, so no readout
// oversampling is written.
bool WriteDataset(const std::string& path, const std::string& group, const cdiCoilKSpace& kspace,
                  cdiCycleIndex cycles, const cdiIsmrmrdLineOrder& order, std::string& error)
{
    cdiIsmrmrdFile file;
    const bool written =
        file.Create(path, group) &&
        file.WriteKSpace(HeaderFor(kspace.nx, kspace.nx, kspace.ny, kspace.nz, cycles), kspace,
                         order) &&
        file.Close();
    error = file.LastError();
    return written;
}

// The whole file as bytes. The tests compare it before and after reads, to show that reading
// leaves the file as it was.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A dataset of 2 coils, 8 x 4 x 2 written line by line, with one thing changed: the
// header, a line's heads, or which lines there are.
struct Lines {
    // The geometry of every file Lines writes: each cycle gives ny lines per slice, so 2 x 4 x 2 =
    // 16 image lines.
    int nx = 8, ny = 4, nz = 2, coils = 2;
    // Hook that edits the header before it is written; by default it leaves HeaderFor's header as
    // it is.
    std::function<void(cdiIsmrmrdHeader&)> header = [](cdiIsmrmrdHeader&) {};
    // Called for every line (index in file order); false leaves the line out.
    std::function<bool(int, cdiIsmrmrdLine&)> line = [](int, cdiIsmrmrdLine&) { return true; };
    // False leaves the XML header out, for the dataset that has lines but no header.
    bool writeHeader = true;
    std::vector<cdiIsmrmrdLine> extra; // appended at the end

    bool Write(const std::string& path, const std::string& group = "dataset") const
    {
        cdiIsmrmrdFile file;
        cdiIsmrmrdHeader h = HeaderFor(nx, nx, ny, nz, cdiCycleIndex::Set);
        header(h);
        if (!file.Create(path, group) || (writeHeader && !file.WriteHeader(h)))
            return false;
        // One buffer of 4 * nx * 8 values, each 1 - i, serves every line. It is larger than any
        // line these tests write, even one whose head was changed to more coils or samples. This
        // is why a noise line reads back as (1, -1).
        std::vector<std::complex<float>> samples(static_cast<std::size_t>(4 * nx) * 8,
                                                 {1.0f, -1.0f});
        int index = 0;
        for (int z = 0; z < nz; ++z)
            for (int c = 0; c < 2; ++c)
                for (int y = 0; y < ny; ++y) {
                    cdiIsmrmrdLine head;
                    head.samples = nx;
                    head.channels = coils;
                    head.line = y;
                    head.slice = z;
                    head.Counter(cdiCycleIndex::Set) = c;
                    // index++ is evaluated before the hook's answer is used, so skipped lines
                    // still take their index. That keeps the numbering of later lines fixed.
                    if (line(index++, head) && !file.AppendLine(head, samples.data()))
                        return false;
                }
        for (const cdiIsmrmrdLine& head : extra)
            if (!file.AppendLine(head, samples.data()))
                return false;
        return file.Close();
    }
};

} // namespace

// Every counter name parses and prints back the same. Parsing is case-sensitive, so "Set" and the
// empty name are refused. A refused name leaves the index as it was, which is why Repetition
// survives both failures.
TEST(cdiIsmrmrdFile, CycleIndexNamesReadBack)
{
    for (const char* name : {"set", "repetition", "contrast", "phase", "average", "segment"}) {
        cdiCycleIndex index = cdiCycleIndex::Set;
        ASSERT_TRUE(cdiParseCycleIndex(name, index)) << name;
        EXPECT_STREQ(cdiCycleIndexName(index), name);
    }
    cdiCycleIndex index = cdiCycleIndex::Repetition;
    EXPECT_FALSE(cdiParseCycleIndex("Set", index));
    EXPECT_FALSE(cdiParseCycleIndex("", index));
    EXPECT_EQ(index, cdiCycleIndex::Repetition);
}

// The header goes to XML and back. The cycle counter passed to ParseXml decides which counter's
// limit becomes cycleLimit.
TEST(cdiIsmrmrdFile, HeaderSurvivesItsXml)
{
    // A readout of 256 samples reconstructed to 128 gives an encoded field of view of 400 mm along
    // x, against 200 mm reconstructed.
    cdiIsmrmrdHeader header = HeaderFor(256, 128, 64, 12, cdiCycleIndex::Repetition);
    header.receiverChannels = 8;
    header.resonanceHz = 127740000;
    header.fieldStrengthT = 3.0;
    header.userDoubles = {{"cdi_Tc_s", 0.02}};
    header.userStrings = {{"cdi_slice_plane", "coronal"}};
    cdiIsmrmrdHeader back;
    std::string why;
    ASSERT_TRUE(
        cdiIsmrmrdFile::ParseXml(cdiIsmrmrdFile::Xml(header), cdiCycleIndex::Repetition, back, why))
        << why;
    EXPECT_EQ(back.encodedNx, 256);
    EXPECT_EQ(back.reconNx, 128);
    EXPECT_EQ(back.encodedNy, 64);
    EXPECT_EQ(back.reconNy, 64);
    EXPECT_DOUBLE_EQ(back.reconFovMm[0], 200.0);
    EXPECT_DOUBLE_EQ(back.encodedFovMm[0], 400.0);
    EXPECT_DOUBLE_EQ(back.reconFovMm[2], 5.0);
    EXPECT_EQ(back.sliceLimit, 12);
    EXPECT_EQ(back.cycleLimit, 2);
    EXPECT_EQ(back.receiverChannels, 8);
    EXPECT_EQ(back.resonanceHz, 127740000);
    EXPECT_TRUE(back.cartesian);
    ASSERT_EQ(back.userDoubles.size(), 1u);
    EXPECT_EQ(back.userDoubles[0].first, "cdi_Tc_s");
    ASSERT_EQ(back.userStrings.size(), 1u);
    EXPECT_EQ(back.userStrings[0].second, "coronal");
    // Read for another counter, the cycles' limit is that counter's (none).
    ASSERT_TRUE(
        cdiIsmrmrdFile::ParseXml(cdiIsmrmrdFile::Xml(header), cdiCycleIndex::Set, back, why));
    // The cycles were written in the repetition counter, so parsed for the set counter the header
    // gives no cycle limit.
    EXPECT_EQ(back.cycleLimit, 0);
    // An XML text with an unclosed element is refused, and the reason names the header.
    EXPECT_FALSE(cdiIsmrmrdFile::ParseXml("<ismrmrdHeader>", cdiCycleIndex::Set, back, why));
    EXPECT_NE(why.find("XML header cannot be read"), std::string::npos) << why;
}

// Each case writes the same random k-space in another line order and another cycle counter, with 1
// to 4 coils and 0 to 20 noise samples. The reader must put every sample back in place whatever
// order the lines came in.
TEST(cdiIsmrmrdFile, WrittenKSpaceReadsBackBitForBitInAnyLineOrder)
{
    const struct {
        const char* name;
        cdiCycleIndex cycles;
        bool interleaved, alternate;
        int coils;
        long long noise;
    } cases[] = {
        {"plain, one coil", cdiCycleIndex::Set, false, false, 1, 0},
        {"interleaved slices", cdiCycleIndex::Set, true, false, 3, 20},
        {"alternating cycles", cdiCycleIndex::Set, false, true, 2, 8},
        {"both, cycles in repetition", cdiCycleIndex::Repetition, true, true, 4, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so no case reads a file another one wrote.
        const TempDir folder;
        const std::string path = folder.File("data.h5");
        const cdiCoilKSpace written = RandomKSpace(8, 16, 3, c.coils, c.noise, 11);
        std::string error;
        ASSERT_TRUE(
            WriteDataset(path, "dataset", written, c.cycles, {c.interleaved, c.alternate}, error))
            << error;
        EXPECT_TRUE(cdiIsmrmrdFile::IsHdf5(path));
        cdiIsmrmrdFile file;
        cdiCoilKSpace read;
        cdiIsmrmrdSurvey survey;
        ASSERT_TRUE(file.Read(path, "dataset", c.cycles, read, survey)) << file.LastError();
        EXPECT_EQ(survey.nx, 8);
        EXPECT_EQ(survey.ny, 16);
        EXPECT_EQ(survey.nz, 3);
        EXPECT_EQ(survey.coils, c.coils);
        // 2 cycles x 16 lines x 3 slices = 96 lines.
        EXPECT_EQ(survey.lines, 2 * 16 * 3);
        EXPECT_EQ(survey.noiseSamples, c.noise);
        ASSERT_EQ(read.samples.size(), written.samples.size());
        // == on the vectors compares floats exactly, so the samples must come back unchanged bit
        // for bit, not just close.
        EXPECT_TRUE(read.samples == written.samples);
        EXPECT_TRUE(read.noise == written.noise);
        EXPECT_EQ(read.noiseLines, written.noiseLines);
    }
}

// One slice, one coil, two cycles. The readout is oversampled by 1, 2 or 2 again, so the reader
// has to reduce each line to nx positions. The check is a direct double-precision sum over every
// encoded sample, not another FFT.
TEST(cdiIsmrmrdFile, ProgramImageIsTheImageOfIsmrmrdsConvention)
{
    // Lines written as ISMRMRD holds them; the forward transform of what the reader makes
    // of them is ISMRMRD's image: the centred inverse DFT, the middle of the readout kept.
    const struct {
        int encodedNx, nx, ny;
    } cases[] = {{8, 8, 8}, {16, 8, 8}, {32, 16, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.encodedNx) + " -> " + std::to_string(c.nx));
        const TempDir folder;
        const std::string path = folder.File("c.h5");
        std::mt19937 random(5);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        // The samples written for each cycle, line by line, kept to compute the expected image
        // directly.
        std::vector<std::vector<std::complex<float>>> lines[2];
        {
            cdiIsmrmrdFile file;
            ASSERT_TRUE(file.Create(path, "dataset"));
            ASSERT_TRUE(
                file.WriteHeader(HeaderFor(c.encodedNx, c.nx, c.ny, 1, cdiCycleIndex::Set)));
            for (int k = 0; k < 2; ++k)
                for (int y = 0; y < c.ny; ++y) {
                    std::vector<std::complex<float>> samples(static_cast<std::size_t>(c.encodedNx));
                    for (auto& v : samples)
                        v = {value(random), value(random)};
                    lines[k].push_back(samples);
                    cdiIsmrmrdLine head;
                    head.samples = c.encodedNx;
                    head.channels = 1;
                    head.line = y;
                    head.Counter(cdiCycleIndex::Set) = k;
                    ASSERT_TRUE(file.AppendLine(head, samples.data())) << file.LastError();
                }
            ASSERT_TRUE(file.Close());
        }
        cdiIsmrmrdFile file;
        cdiCoilKSpace kspace;
        cdiIsmrmrdSurvey survey;
        ASSERT_TRUE(file.Read(path, "dataset", cdiCycleIndex::Set, kspace, survey))
            << file.LastError();
        for (int k = 0; k < 2; ++k) {
            cdiScalarDataset re(c.nx, c.ny, 1), im(c.nx, c.ny, 1);
            for (int y = 0; y < c.ny; ++y)
                for (int x = 0; x < c.nx; ++x) {
                    // The reader's k-space holds only nx samples per line, yet its forward
                    // transform must match the image of all e encoded samples, cut to the middle.
                    const std::complex<float> v = kspace.samples[kspace.Index(k, 0, x, y, 0)];
                    re.SetValue(x, y, 0, v.real());
                    im.SetValue(x, y, 0, v.imag());
                }
            cdiFFT fft;
            fft.SetSize(static_cast<unsigned>(c.nx), static_cast<unsigned>(c.ny), 1);
            // The forward transform of the reader's k-space, checked against ISMRMRD's centred
            // inverse DFT below.
            ASSERT_TRUE(fft.fft2d(re, im, 'f'));
            const int e = c.encodedNx, offset = (c.encodedNx - c.nx) / 2;
            for (int y = 0; y < c.ny; ++y)
                for (int x = 0; x < c.nx; ++x) {
                    // The centred inverse DFT without a 1/N factor. Both k and image coordinates
                    // are shifted by half the matrix, and x is moved by offset to land in the kept
                    // middle of the readout.
                    std::complex<double> expected = 0.0;
                    for (int ky = 0; ky < c.ny; ++ky)
                        for (int kx = 0; kx < e; ++kx)
                            expected +=
                                std::complex<double>(lines[k][ky][kx]) *
                                std::polar(1.0, 2.0 * Pi *
                                                    ((kx - e / 2.0) * (x + offset - e / 2.0) / e +
                                                     (ky - c.ny / 2.0) * (y - c.ny / 2.0) / c.ny));
                    // The tolerance grows with the e * ny terms summed: 16 x 8 allows 2e-5 x 128 =
                    // 0.00256.
                    EXPECT_NEAR(re.GetValue(x, y, 0), expected.real(), 2e-5 * e * c.ny)
                        << x << ", " << y;
                    EXPECT_NEAR(im.GetValue(x, y, 0), expected.imag(), 2e-5 * e * c.ny)
                        << x << ", " << y;
                }
        }
    }
}

// Two noise lines and one navigator are appended after the 16 image lines. Only the image lines
// fill the image. The noise lines' samples go to kspace.noise, and the navigator is only counted.
TEST(cdiIsmrmrdFile, NoiseAndOtherLinesAreKeptOutOfTheImage)
{
    const TempDir folder;
    const std::string path = folder.File("n.h5");
    Lines lines;
    cdiIsmrmrdLine noise;
    noise.SetFlag(cdiIsmrmrdLine::NoiseMeasurement);
    noise.samples = 5;
    noise.channels = 2;
    noise.line = 1; // counters of a noise line mean nothing
    cdiIsmrmrdLine navigator;
    // Flag 23 is neither noise nor an image line to the reader, so the survey counts the line
    // under otherLines.
    navigator.SetFlag(23);
    navigator.samples = 8;
    navigator.channels = 2;
    lines.extra = {noise, navigator, noise};
    ASSERT_TRUE(lines.Write(path));
    cdiIsmrmrdFile file;
    cdiIsmrmrdSurvey survey;
    cdiCoilKSpace kspace;
    ASSERT_TRUE(file.Read(path, "dataset", cdiCycleIndex::Set, kspace, survey)) << file.LastError();
    EXPECT_EQ(survey.lines, 16);
    EXPECT_EQ(survey.noiseLines, 2);
    EXPECT_EQ(survey.otherLines, 1);
    // 2 noise lines of 5 samples give 10 samples per coil, and 2 coils store 20 values.
    EXPECT_EQ(kspace.noiseSamples, 10);
    EXPECT_EQ(kspace.noise.size(), 20u);
    EXPECT_EQ(kspace.noise[0], std::complex<float>(1.0f, -1.0f));
}

// Each case builds a broken file, and then Survey and Read must both refuse it. The error is one
// line that contains the expected reason.
TEST(cdiIsmrmrdFile, BadDatasetsGiveOneReason)
{
    const struct {
        const char* name;
        std::function<bool(const std::string&)> make;
        const char* group;
        const char* reason;
    } cases[] = {
        {"cut short",
         [](const std::string& path) {
             if (!Lines().Write(path))
                 return false;
             // Halving the written file leaves HDF5 a truncated file, and its own error text is
             // passed on in brackets.
             std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
             return true;
         },
         "dataset", "HDF5 cannot open it (truncated file"},
        {"no HDF5 at all",
         [](const std::string& path) {
             std::ofstream(path) << "B_Nx 64\n";
             return true;
         },
         "dataset", "HDF5 cannot open it ("},
        {"no XML header",
         [](const std::string& path) {
             Lines lines;
             lines.writeHeader = false;
             return lines.Write(path);
         },
         "dataset", "the group 'dataset' has no XML header"},
        {"a group that is not there", [](const std::string& path) { return Lines().Write(path); },
         "By", "there is no group 'By' in it (it holds: dataset)"},
        {"missing lines",
         [](const std::string& path) {
             Lines lines;
             lines.line = [](int index, cdiIsmrmrdLine&) { return index != 6 && index != 9; };
             return lines.Write(path);
         },
         "dataset", "2 of 16 lines are missing, the first: slice 0, set 1, line 2"},
        {"three sets in the header",
         [](const std::string& path) {
             Lines lines;
             // A header with a limit of 3 for the set counter is refused, since a dataset has
             // exactly 2 phase cycles.
             lines.header = [](cdiIsmrmrdHeader& h) { h.cycleLimit = 3; };
             return lines.Write(path);
         },
         "dataset", "its header gives 3 values of the set counter (0 to 2)"},
        {"three sets in the lines",
         [](const std::string& path) {
             Lines lines;
             lines.header = [](cdiIsmrmrdHeader& h) { h.cycleLimit = 0; };
             lines.line = [](int index, cdiIsmrmrdLine& head) {
                 if (index == 12)
                     head.Counter(cdiCycleIndex::Set) = 2;
                 return true;
             };
             return lines.Write(path);
         },
         "dataset", "line 13 of the file has set 2, but a CDI dataset has 2 phase cycles"},
        {"one set",
         [](const std::string& path) {
             Lines lines;
             // Every line gets set 0 and repetition 1. Read with the set counter as cycles, only
             // one cycle value appears, and that is refused.
             lines.header = [](cdiIsmrmrdHeader& h) { h.cycleLimit = 0; };
             lines.line = [](int, cdiIsmrmrdLine& head) {
                 head.Counter(cdiCycleIndex::Set) = 0;
                 head.Counter(cdiCycleIndex::Repetition) = 1;
                 return true;
             };
             return lines.Write(path);
         },
         "dataset", "its lines have only set 0"},
        {"channel counts that change",
         [](const std::string& path) {
             Lines lines;
             lines.line = [](int index, cdiIsmrmrdLine& head) {
                 // From index 5, the sixth line of the file, one line has 3 coils where the
                 // earlier lines have 2.
                 if (index == 5)
                     head.channels = 3;
                 return true;
             };
             return lines.Write(path);
         },
         "dataset", "line 6 of the file has 3 coils, but the lines before it have 2"},
        {"a line given twice",
         [](const std::string& path) {
             Lines lines;
             lines.line = [](int index, cdiIsmrmrdLine& head) {
                 if (index == 3)
                     head.line = 2;
                 return true;
             };
             return lines.Write(path);
         },
         "dataset", "lines 3 and 4 of the file are the same line (slice 0, set 0, line 2)"},
        {"samples that are not the encoded matrix",
         [](const std::string& path) {
             Lines lines;
             lines.line = [](int index, cdiIsmrmrdLine& head) {
                 // 6 samples against an encoded readout of 8. Any count other than the header's
                 // encoded readout size is refused.
                 if (index == 2)
                     head.samples = 6;
                 return true;
             };
             return lines.Write(path);
         },
         "dataset", "line 3 of the file has 6 samples, but the encoded matrix has 8"},
        {"a line outside the encoding",
         [](const std::string& path) {
             Lines lines;
             lines.line = [](int index, cdiIsmrmrdLine& head) {
                 if (index == 1)
                     head.line = 4;
                 return true;
             };
             return lines.Write(path);
         },
         "dataset", "line 2 of the file has kspace_encode_step_1 4, outside the 4 lines"},
        {"3-D encoding",
         [](const std::string& path) {
             Lines lines;
             // More than one encoded partition along z means 3-D encoding, which the reader
             // refuses.
             lines.header = [](cdiIsmrmrdHeader& h) { h.encodedNz = h.reconNz = 4; };
             return lines.Write(path);
         },
         "dataset", "it is encoded in 3-D"},
        {"oversampled phase encoding",
         [](const std::string& path) {
             Lines lines;
             // An encoded phase matrix of 4 reconstructed to 2 is oversampling along y; only the
             // readout may differ.
             lines.header = [](cdiIsmrmrdHeader& h) { h.reconNy = 2; };
             return lines.Write(path);
         },
         "dataset", "only the readout may be oversampled"},
        {"no lines",
         [](const std::string& path) {
             // A valid header with no line after it.
             cdiIsmrmrdFile file;
             return file.Create(path, "dataset") &&
                    file.WriteHeader(HeaderFor(8, 8, 4, 2, cdiCycleIndex::Set)) && file.Close();
         },
         "dataset", "holds no lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir folder;
        const std::string path = folder.File("bad.h5");
        ASSERT_TRUE(c.make(path));
        // The bytes before reading, so the check after Read can show that neither Survey nor Read
        // wrote to the file.
        const std::string before = ReadBytes(path);
        cdiIsmrmrdFile file;
        cdiIsmrmrdSurvey survey;
        EXPECT_FALSE(file.Survey(path, c.group, cdiCycleIndex::Set, survey));
        EXPECT_NE(file.LastError().find(c.reason), std::string::npos) << file.LastError();
        // The reason must fit on one line, with HDF5's own text included.
        EXPECT_EQ(file.LastError().find('\n'), std::string::npos) << file.LastError();
        cdiCoilKSpace kspace;
        EXPECT_FALSE(file.Read(path, c.group, cdiCycleIndex::Set, kspace, survey));
        // Reading never changes the file, even for a group that is not there.
        EXPECT_TRUE(ReadBytes(path) == before);
    }
}

// HDF5 files are told by their 8-byte signature, taken here from the head of a file that was
// really written. The cases expect it at offset 0 or 512 but not at 100. An empty file, a 7-byte
// prefix of the signature, a missing path and a folder are all refused.
TEST(cdiIsmrmrdFile, TellsHdf5ByItsSignature)
{
    const TempDir folder;
    const std::string h5 = folder.File("a.h5");
    ASSERT_TRUE(Lines().Write(h5));
    EXPECT_TRUE(cdiIsmrmrdFile::IsHdf5(h5));
    const std::string hdf5 = ReadBytes(h5).substr(0, 8);
    const struct {
        const char* name;
        std::string bytes;
        bool hdf5;
    } cases[] = {
        {"empty", "", false},
        {"raw data", std::string(40000, 'H'), false},
        {"signature at 512", std::string(512, '\0') + hdf5 + std::string(100, '\0'), true},
        {"signature at 100", std::string(100, '\0') + hdf5 + std::string(1000, '\0'), false},
        {"signature alone", hdf5, true},
        {"seven bytes of it", hdf5.substr(0, 7), false},
    };
    for (const auto& c : cases) {
        const std::string path = folder.File("x");
        // All cases reuse one path; trunc replaces the last case's bytes each time.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(cdiIsmrmrdFile::IsHdf5(path), c.hdf5) << c.name;
    }
    EXPECT_FALSE(cdiIsmrmrdFile::IsHdf5(folder.File("missing")));
    EXPECT_FALSE(cdiIsmrmrdFile::IsHdf5(folder.Path().string()));
}

// Two datasets go in as groups Bx and By of one file. The second write must add its group and
// leave the first readable.
TEST(cdiIsmrmrdFile, GroupsOfOneFileAreSeparateDatasets)
{
    const TempDir folder;
    const std::string path = folder.File("both.h5");
    // The two datasets differ in coils, noise and seed, so reading the wrong group would fail the
    // comparison.
    const cdiCoilKSpace bx = RandomKSpace(8, 8, 2, 1, 0, 1), by = RandomKSpace(8, 8, 2, 2, 8, 2);
    std::string error;
    ASSERT_TRUE(WriteDataset(path, "Bx", bx, cdiCycleIndex::Set, {}, error)) << error;
    ASSERT_TRUE(WriteDataset(path, "By", by, cdiCycleIndex::Set, {}, error)) << error;
    for (const auto& expected : {std::make_pair("Bx", &bx), std::make_pair("By", &by)}) {
        cdiIsmrmrdFile file;
        cdiCoilKSpace kspace;
        cdiIsmrmrdSurvey survey;
        ASSERT_TRUE(file.Read(path, expected.first, cdiCycleIndex::Set, kspace, survey))
            << file.LastError();
        EXPECT_TRUE(kspace.samples == expected.second->samples) << expected.first;
    }
    // Writing into a file that is no HDF5 file is refused, and it stays as it was.
    const std::string text = folder.File("text.h5");
    std::ofstream(text) << "not HDF5";
    cdiIsmrmrdFile file;
    // Create refuses a path that holds something other than HDF5, and it leaves those bytes as
    // they were.
    EXPECT_FALSE(file.Create(text, "dataset"));
    EXPECT_EQ(ReadBytes(text), "not HDF5");
}

// The files of ISMRMRD's own tools (Debian's ismrmrd-tools): its generator writes a
// Shepp-Logan phantom of several coils, 2 repetitions (the cycles here) and a readout
// oversampled twice, with a noise line; its reconstruction writes the root-sum-of-squares
// image of the coils. The program's per-coil images give the same image, for the
// generator's default matrix and for matrices that are no powers of two.
TEST(cdiIsmrmrdFile, CoilImagesGiveIsmrmrdsOwnReconstruction)
{
    // Three cases: the generator's default matrix with 4 coils, and 96 and 192 with 8 coils.
    const struct {
        int matrix, coils; // matrix 0: the generator's default, 256
    } cases[] = {{0, 4}, {96, 8}, {192, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.matrix) + " with " + std::to_string(c.coils) + " coils");
        const TempDir folder;
        const std::string generated = folder.File("shepp_logan.h5");
        const std::string reconstructed = folder.File("recon.h5");
        const std::string log = folder.File("tools.log");
        // A case's matrix of 0 leaves the generator at its default, and the -m option is left out
        // of the command.
        const int matrix = c.matrix ? c.matrix : 256;
        const int coils = c.coils;
        const std::string generate =
            "ismrmrd_generate_cartesian_shepp_logan " +
            (c.matrix ? "-m " + std::to_string(c.matrix) + " " : std::string()) + "-c " +
            std::to_string(coils) + " -r 2 -O 2 -C -o '" + generated + "' >'" + log + "' 2>&1";
        ASSERT_EQ(std::system(generate.c_str()), 0)
            << "needs ismrmrd-tools (tools/install-deps.sh): " << ReadBytes(log);
        // The reconstruction runs on a copy. Its image is read from that copy under the name
        // "cpp", while the k-space is read from the generated file.
        std::filesystem::copy_file(generated, reconstructed);
        const std::string recon =
            "ismrmrd_recon_cartesian_2d '" + reconstructed + "' >'" + log + "' 2>&1";
        ASSERT_EQ(std::system(recon.c_str()), 0) << ReadBytes(log);

        cdiIsmrmrdFile file;
        cdiCoilKSpace kspace;
        cdiIsmrmrdSurvey survey;
        // The generator's cycles are its repetitions, so the repetition counter is read as the
        // cycle counter.
        ASSERT_TRUE(file.Read(generated, "dataset", cdiCycleIndex::Repetition, kspace, survey))
            << file.LastError();
        // The encoded readout is twice the matrix, and the survey reports the reconstructed size.
        EXPECT_EQ(survey.header.encodedNx, 2 * matrix);
        EXPECT_EQ(survey.nx, matrix);
        EXPECT_EQ(survey.ny, matrix);
        EXPECT_EQ(survey.nz, 1);
        EXPECT_EQ(survey.coils, coils);
        EXPECT_EQ(survey.noiseLines, 1);
        // 2 repetitions of matrix lines on one slice.
        EXPECT_EQ(survey.lines, 2 * matrix);

        // The reconstruction puts every line where its counters say and does not tell the
        // repetitions apart: the second repetition, written last, is what it shows.
        std::vector<double> rss(static_cast<std::size_t>(matrix) * matrix);
        // Root sum of squares over all coils of cycle 1, the second repetition. The square root is
        // taken only at the comparison.
        for (int coil = 0; coil < coils; ++coil) {
            cdiScalarDataset re, im;
            ASSERT_TRUE(cdiCoilCombine::CoilImage(kspace, 1, coil, re, im));
            for (std::size_t i = 0; i < rss.size(); ++i)
                rss[i] += re.Data()[i] * re.Data()[i] + im.Data()[i] * im.Data()[i];
        }
        // Opens the existing file without creating it.
        ISMRMRD::Dataset dataset(reconstructed.c_str(), "dataset", false);
        ISMRMRD::Image<float> image;
        dataset.readImage("cpp", 0, image);
        ASSERT_EQ(image.getMatrixSizeX(), matrix);
        ASSERT_EQ(image.getMatrixSizeY(), matrix);
        // The image's largest value sets the scale of both tolerances below.
        double largest = 0.0, worst = 0.0;
        for (int y = 0; y < matrix; ++y)
            for (int x = 0; x < matrix; ++x)
                largest = std::max(largest, static_cast<double>(image(x, y)));
        for (int y = 0; y < matrix; ++y)
            for (int x = 0; x < matrix; ++x)
                worst = std::max(
                    worst, std::fabs(std::sqrt(rss[static_cast<std::size_t>(y) * matrix + x]) -
                                     image(x, y)));
        // Within single-precision rounding (ISMRMRD transforms in float), at the same scale.
        EXPECT_LT(worst, 1e-6 * largest) << "largest " << largest;
        // The first repetition, with noise of its own, is another image: the lines were
        // told apart by their repetition counter.
        std::vector<double> first(rss.size());
        // The same sum for cycle 0, the first repetition, to show that the reader kept the two
        // repetitions apart.
        for (int coil = 0; coil < coils; ++coil) {
            cdiScalarDataset re, im;
            ASSERT_TRUE(cdiCoilCombine::CoilImage(kspace, 0, coil, re, im));
            for (std::size_t i = 0; i < first.size(); ++i)
                first[i] += re.Data()[i] * re.Data()[i] + im.Data()[i] * im.Data()[i];
        }
        double apart = 0.0;
        for (int y = 0; y < matrix; ++y)
            for (int x = 0; x < matrix; ++x)
                apart = std::max(
                    apart, std::fabs(std::sqrt(first[static_cast<std::size_t>(y) * matrix + x]) -
                                     image(x, y)));
        // At least a thousandth of the image's peak must differ; otherwise the repetitions could
        // have been merged.
        EXPECT_GT(apart, 1e-3 * largest);
    }
}

// The XML is written with raw HDF5 calls, as a scalar string of variable or fixed length in ASCII
// or UTF-8. Only the XML goes in and no line follows it, so "holds no lines" can only come once
// the header has been read.
TEST(cdiIsmrmrdFile, XmlHeaderIsReadHoweverItsTextIsStored)
{
    // Other writers store the header as a text of fixed length, or as UTF-8; with no lines
    // after it, the survey gets past the header to the lines.
    const std::string xml = cdiIsmrmrdFile::Xml(HeaderFor(8, 8, 4, 1, cdiCycleIndex::Set));
    const struct {
        const char* name;
        bool variable;
        H5T_cset_t cset;
    } cases[] = {{"variable, ASCII", true, H5T_CSET_ASCII},
                 {"variable, UTF-8", true, H5T_CSET_UTF8},
                 {"fixed, ASCII", false, H5T_CSET_ASCII},
                 {"fixed, UTF-8", false, H5T_CSET_UTF8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir folder;
        const std::string path = folder.File("other.h5");
        const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        const hid_t group = H5Gcreate2(file, "dataset", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        const hid_t type = H5Tcopy(H5T_C_S1);
        // A fixed-length type is exactly as long as the XML, with no room for a terminating zero.
        H5Tset_size(type, c.variable ? H5T_VARIABLE : xml.size());
        H5Tset_cset(type, c.cset);
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t text =
            H5Dcreate2(group, "xml", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        const char* pointer = xml.c_str();
        // For a variable-length string, H5Dwrite takes the address of the char pointer; for a
        // fixed-length one, it takes the characters themselves.
        ASSERT_GE(H5Dwrite(text, type, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                           c.variable ? static_cast<const void*>(&pointer)
                                      : static_cast<const void*>(pointer)),
                  0);
        // All handles are closed, and the file with them, before the reader opens the path.
        H5Dclose(text);
        H5Sclose(space);
        H5Tclose(type);
        H5Gclose(group);
        H5Fclose(file);
        cdiIsmrmrdFile reader;
        cdiIsmrmrdSurvey survey;
        EXPECT_FALSE(reader.Survey(path, "dataset", cdiCycleIndex::Set, survey));
        // An exact match: failing at the missing lines rather than at the header shows that every
        // storage form of the text was parsed.
        EXPECT_EQ(reader.LastError(), "the group 'dataset' holds no lines");
    }
}

// Three echoes in the contrast counter, each with its own random k-space, and noise only with the
// first. The writer interleaves them, and each echo is read back on its own by its index from 0.
TEST(cdiIsmrmrdFile, EchoesInTheContrastCounterReadBackOneByOne)
{
    // Three echoes of one excitation, their lines interleaved as a multi-echo sequence
    // writes them, with the echo times in the header; each echo reads back bit for bit.
    const TempDir folder;
    const std::string path = folder.File("echoes.h5");
    std::vector<cdiCoilKSpace> echoes;
    for (unsigned e = 0; e < 3; ++e)
        echoes.push_back(RandomKSpace(8, 4, 2, 2, e == 0 ? 12 : 0, 40 + e));
    cdiIsmrmrdHeader header = HeaderFor(8, 8, 4, 2, cdiCycleIndex::Set);
    header.echoLimit = 3;
    header.echoTimesMs = {5.0, 10.0, 15.0};
    cdiIsmrmrdFile writer;
    // The two flags set both line-order options: interleaved slices and alternating cycles.
    ASSERT_TRUE(writer.Create(path, "dataset") &&
                writer.WriteEchoes(header, {&echoes[0], &echoes[1], &echoes[2]}, {true, true}) &&
                writer.Close())
        << writer.LastError();
    for (int e = 0; e < 3; ++e) {
        cdiIsmrmrdFile file;
        cdiCoilKSpace read;
        cdiIsmrmrdSurvey survey;
        ASSERT_TRUE(file.Read(path, "dataset", cdiCycleIndex::Set, read, survey, e))
            << file.LastError();
        EXPECT_EQ(survey.echoes, 3);
        // 3 echoes x 2 cycles x 4 lines x 2 slices = 48 lines in the survey, whichever echo is
        // read.
        EXPECT_EQ(survey.lines, 3 * 2 * 4 * 2);
        ASSERT_EQ(survey.header.echoTimesMs.size(), 3u);
        EXPECT_DOUBLE_EQ(survey.header.echoTimesMs[2], 15.0);
        EXPECT_EQ(survey.header.echoLimit, 3);
        EXPECT_TRUE(read.samples == echoes[static_cast<std::size_t>(e)].samples) << "echo " << e;
        // Every echo reads back echo 0's noise, the only noise written.
        EXPECT_TRUE(read.noise == echoes[0].noise);
    }
    cdiIsmrmrdFile file;
    cdiCoilKSpace read;
    cdiIsmrmrdSurvey survey;
    // Echo index 3 is past the 3 echoes, and the message counts echoes from 1: "no echo 4".
    EXPECT_FALSE(file.Read(path, "dataset", cdiCycleIndex::Set, read, survey, 3));
    EXPECT_NE(file.LastError().find("no echo 4"), std::string::npos) << file.LastError();
    // Read for the contrast counter as the cycles, the header has no echoes.
    cdiIsmrmrdHeader back;
    std::string why;
    // With the contrast counter taken as the cycles, it no longer counts echoes, so the header
    // gives an echo limit of 0.
    ASSERT_TRUE(
        cdiIsmrmrdFile::ParseXml(cdiIsmrmrdFile::Xml(header), cdiCycleIndex::Contrast, back, why));
    EXPECT_EQ(back.echoLimit, 0);
}

// Two echoes in the contrast counter, written by hand so that one line can be left out of the
// second echo only.
TEST(cdiIsmrmrdFile, EchoMissingInOneCycleIsNamed)
{
    // Two echoes; echo 2 of cycle 2 lacks its line 3 on slice 1.
    Lines lines;
    lines.header = [](cdiIsmrmrdHeader& h) {
        h.echoLimit = 2;
        h.echoTimesMs = {5.0, 10.0};
    };
    const TempDir folder;
    const std::string path = folder.File("missing.h5");
    {
        // Echo 1 as Lines writes it, echo 2 by hand.
        cdiIsmrmrdFile file;
        // The same header Lines would write, with the hook adding the two echoes and their times.
        cdiIsmrmrdHeader h = HeaderFor(lines.nx, lines.nx, lines.ny, lines.nz, cdiCycleIndex::Set);
        lines.header(h);
        ASSERT_TRUE(file.Create(path, "dataset") && file.WriteHeader(h));
        // nx times coils values, each 1 - i: exactly one line of 8 samples for 2 coils.
        std::vector<std::complex<float>> samples(static_cast<std::size_t>(lines.nx) * lines.coils,
                                                 {1.0f, -1.0f});
        for (int echo = 0; echo < 2; ++echo)
            for (int z = 0; z < lines.nz; ++z)
                for (int c = 0; c < 2; ++c)
                    for (int y = 0; y < lines.ny; ++y) {
                        if (echo == 1 && z == 1 && c == 1 && y == 3)
                            continue;
                        cdiIsmrmrdLine head;
                        head.samples = lines.nx;
                        head.channels = lines.coils;
                        head.line = y;
                        head.slice = z;
                        head.Counter(cdiCycleIndex::Set) = c;
                        head.Counter(cdiCycleIndex::Contrast) = echo;
                        ASSERT_TRUE(file.AppendLine(head, samples.data()));
                    }
        ASSERT_TRUE(file.Close());
    }
    cdiIsmrmrdFile file;
    cdiIsmrmrdSurvey survey;
    EXPECT_FALSE(file.Survey(path, "dataset", cdiCycleIndex::Set, survey));
    // 2 echoes x 16 lines = 32 lines expected. The missing one is named with its contrast value
    // counted from 0, between slice and set.
    EXPECT_NE(file.LastError().find("1 of 32 lines are missing, the first: slice 1, contrast 1, "
                                    "set 1, line 3"),
              std::string::npos)
        << file.LastError();
}
