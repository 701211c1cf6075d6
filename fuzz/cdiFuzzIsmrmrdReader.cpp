// Fuzz target: the ISMRMRD reader on datasets built from the input: the XML header (from
// fields or as text), every line's heads, and a file perhaps cut short. The files are
// written through the ISMRMRD library, so what is fuzzed is the reader's own logic
// (counters, coils, limits, placement) and its handling of cut files, not HDF5's parser
// of arbitrary bytes, which is a system library's.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cdiFuzzInput.h"
#include "cdiIsmrmrdFile.h"

namespace {

// Sizes stay small, so that a run is quick.
constexpr int MaxHalfReadout = 32;
constexpr int MaxLines = 8;
constexpr int MaxSlices = 3;
constexpr int MaxCoils = 4;
// Lines count 255 writes every line of the header's dataset, in order; any other count
// is taken modulo MaxLinesGiven.
constexpr int AllLines = 255;
constexpr int MaxLinesGiven = 40;

// The top two bits of the mode byte pick the group to read. Bits 0 and 1 write and read "dataset"
// and "By". Bits 2 and 3 write "dataset" but read "" and "a/b", so the reader meets a group that
// does not match the file.
const char* const Groups[] = {"dataset", "By", "", "a/b"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cdiFuzz::SilenceCout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    cdiFuzz::Input input(data, size);
    const std::uint8_t mode = input.Byte();
    // This gives a counter choice from 0 to 5: mode bits 6 and 7 wrap round to 0 and 1.
    const auto cycles = static_cast<cdiCycleIndex>((mode & 7) % 6);
    const bool noHeader = mode & 0x08;
    const bool xmlText = mode & 0x10;
    const bool cut = mode & 0x20;
    const char* readGroup = Groups[(mode >> 6) & 3];
    const char* writtenGroup = (mode >> 6) == 1 ? "By" : "dataset";

    cdiIsmrmrdHeader header;
    // The readout width is always even, from 2 to 64. For example, byte 40 gives 2 * (1 + 40 % 32)
    // = 18.
    header.encodedNx = 2 * (1 + input.Byte() % MaxHalfReadout);
    header.reconNx = 2 * (1 + input.Byte() % MaxHalfReadout);
    header.encodedNy = 1 + input.Byte() % MaxLines;
    const std::uint8_t shape = input.Byte();
    // Bit 0 of shape gives the reconstructed line count its own value from the other bits. For
    // example, shape 5 gives 1 + 2 % 8 = 3. Otherwise it equals the encoded count.
    header.reconNy = (shape & 1) ? 1 + (shape >> 1) % MaxLines : header.encodedNy;
    header.encodedNz = header.reconNz = (shape & 0x80) ? 2 : 1;
    // A slice limit of 0 is possible here.
    header.sliceLimit = input.Byte() % (MaxSlices + 1);
    header.cycleLimit = input.Byte() % 4;
    header.cycleIndex = cycles;
    // This can be 0, even though each line written below carries 1 to 4 coils.
    header.receiverChannels = input.Byte() % (MaxCoils + 1);
    header.cartesian = true;
    header.reconFovMm[0] = header.reconFovMm[1] = 100.0;
    const int lineCount = input.Byte();
    const int linesGiven = lineCount % MaxLinesGiven;
    const int coils = 1 + input.Byte() % MaxCoils;
    // The cut position is read whether or not a cut is made, so the fields after it always sit at
    // the same place in the input.
    const std::int32_t cutAt = input.Int32();
    const std::string xml = xmlText ? input.Text() : std::string();

    const std::string path = cdiFuzz::ScratchFolder() + "/data.h5";
    std::error_code ignored;
    // The scratch folder lasts for the whole process, so the previous run's file is removed first.
    std::filesystem::remove(path, ignored);
    {
        // The writer lives only in this block, so it is closed and gone before the file is cut and
        // read back.
        cdiIsmrmrdFile file;
        if (!file.Create(path, writtenGroup))
            return 0;
        if (!noHeader && !(xmlText ? file.WriteXml(xml) : file.WriteHeader(header)))
            return 0;
        std::vector<std::complex<float>> samples;
        auto append = [&](cdiIsmrmrdLine& line) {
            // A line given 0 channels is written with 1.
            line.channels = std::max(1, line.channels);
            samples.assign(static_cast<std::size_t>(line.samples) * line.channels, {});
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = {static_cast<float>(i % 7) - 3.0f, static_cast<float>(i % 5)};
            return file.AppendLine(line, samples.data());
        };
        if (lineCount == AllLines) {
            // At least one slice is written even when the limit is 0. Each slice gets counter
            // values 0 and 1 for every encoded line.
            const int slices = std::max(1, header.sliceLimit);
            for (int z = 0; z < slices; ++z)
                for (int c = 0; c < 2; ++c)
                    for (int y = 0; y < header.encodedNy; ++y) {
                        cdiIsmrmrdLine line;
                        line.samples = header.encodedNx;
                        line.channels = coils;
                        line.line = y;
                        line.slice = z;
                        line.Counter(cycles) = c;
                        if (!append(line))
                            return 0;
                    }
        } else {
            for (int i = 0; i < linesGiven; ++i) {
                const std::uint8_t flags = input.Byte();
                cdiIsmrmrdLine line;
                if (flags & 1)
                    line.SetFlag(cdiIsmrmrdLine::NoiseMeasurement);
                if (flags & 2)
                    line.SetFlag(23); // a navigator
                if (flags & 4)
                    line.SetFlag(cdiIsmrmrdLine::Reverse);
                const std::uint8_t given = input.Byte();
                // With flag 8 the sample count runs from 0 to 69 and need not match the header's
                // width.
                line.samples = (flags & 8) ? given % 70 : header.encodedNx;
                line.channels = (flags & 16) ? 1 + input.Byte() % MaxCoils : coils;
                // Line indices run up to MaxLines + 1, which can lie past the header's encoded
                // lines.
                line.line = input.Byte() % (MaxLines + 2);
                line.partition = (flags & 32) ? 1 : 0;
                line.slice = input.Byte() % (MaxSlices + 1);
                line.Counter(cycles) = input.Byte() % 3;
                const std::uint8_t discard = (flags & 64) ? input.Byte() : 0;
                // The low three bits give discardPre and the top three give discardPost. For
                // example, 0xE5 gives 5 and 7.
                line.discardPre = discard & 7;
                line.discardPost = discard >> 5;
                line.encodingSpace = (flags & 128) ? 1 : 0;
                if (!append(line))
                    return 0;
            }
        }
        if (!file.Close())
            return 0;
    }
    if (cut) {
        const auto whole = std::filesystem::file_size(path, ignored);
        if (!ignored && whole > 0)
            std::filesystem::resize_file(path, static_cast<std::uint32_t>(cutAt) % whole, ignored);
    }

    cdiIsmrmrdFile file;
    cdiIsmrmrdSurvey survey;
    const bool surveyed = file.Survey(path, readGroup, cycles, survey);
    // A failed survey must leave a non-empty error message of a single line.
    CDI_FUZZ_CHECK(surveyed ||
                   (!file.LastError().empty() && file.LastError().find('\n') == std::string::npos));
    cdiCoilKSpace kspace;
    const bool read = file.Read(path, readGroup, cycles, kspace, survey);
    // The survey promises what the read finds: the same file reads whole.
    CDI_FUZZ_CHECK(read == surveyed);
    if (read) {
        // The dimensions and coil count found by the read must match what the survey reported.
        CDI_FUZZ_CHECK(kspace.nx == survey.nx && kspace.ny == survey.ny && kspace.nz == survey.nz);
        CDI_FUZZ_CHECK(kspace.coils == survey.coils && kspace.coils >= 1);
        CDI_FUZZ_CHECK(kspace.samples.size() ==
                       2 * static_cast<std::size_t>(kspace.coils) * kspace.SliceSize() * kspace.nz);
        CDI_FUZZ_CHECK(kspace.noise.size() ==
                       static_cast<std::size_t>(kspace.coils) * kspace.noiseSamples);
        for (const std::complex<float>& v : kspace.samples)
            CDI_FUZZ_CHECK(std::isfinite(v.real()) && std::isfinite(v.imag()));
    }
    // The fuzzing engine expects 0 from every run; failures are reported only through
    // CDI_FUZZ_CHECK.
    return 0;
}
