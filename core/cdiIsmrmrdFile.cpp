// ISMRMRD datasets: read into k-space through the HDF5 layer, written through the ISMRMRD
// library.
#include "cdiIsmrmrdFile.h"

#include <ismrmrd/dataset.h>
#include <ismrmrd/ismrmrd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "cdiIsmrmrdHdf5.h"
#include "cdiReadoutOversampling.h"

using namespace cdiIsmrmrdHdf5;

namespace {

// Why a write through ISMRMRD failed, in one line: the system's reason when HDF5's
// stack in the message names one ("No space left on device", "File too large"),
// else the message's first line.
std::string WriteFailure(const char* what, const char* message)
{
    // A null message is read as empty text. When HDF5's stack is quoted, the reason runs from the
    // mark to the next quote, or to the end when no quote closes it. For example, "... error
    // message = 'No space left on device' ..." gives "No space left on device".
    const std::string text = message ? message : "";
    const std::string mark = "error message = '";
    const std::size_t at = text.find(mark);
    std::string reason;
    if (at != std::string::npos) {
        const std::size_t end = text.find('\'', at + mark.size());
        reason =
            text.substr(at + mark.size(), end == std::string::npos ? end : end - at - mark.size());
    } else {
        // Without the mark, the reason is the first line. When the text has no newline, find gives
        // npos and the whole text is kept.
        reason = text.substr(0, text.find('\n'));
    }
    // The result reads, for example, "a line cannot be written (File too large)".
    return std::string(what) + " (" + reason + ")";
}

} // namespace

// Holds the ISMRMRD dataset only while writing; writer is empty otherwise. Close ends the writing
// by resetting it.
struct cdiIsmrmrdFile::Writer {
    std::unique_ptr<ISMRMRD::Dataset> dataset;
};

cdiIsmrmrdFile::cdiIsmrmrdFile() = default;
// An open dataset is ended here too, but Close's result is dropped, so a caller that must know
// whether writing succeeded calls Close itself.
cdiIsmrmrdFile::~cdiIsmrmrdFile()
{
    Close();
}

// Stores the reason and returns false, so that every failing path can be written as "return
// Fail(...)".
bool cdiIsmrmrdFile::Fail(const std::string& why)
{
    error = why;
    return false;
}

// Quiet first turns the libraries' own printing off. The survey is reset so that a failure leaves
// no earlier values in it. The steps run in order: open, parse the XML, check the header, read the
// heads, survey the lines. The first reason that fails is kept.
bool cdiIsmrmrdFile::Survey(const std::string& path, const std::string& group, cdiCycleIndex cycles,
                            cdiIsmrmrdSurvey& survey)
{
    Quiet();
    survey = cdiIsmrmrdSurvey();
    OpenDataset open;
    std::string why;
    if (!Open(path, group, open, why) || !ParseXml(open.xml, cycles, survey.header, why) ||
        !cdiIsmrmrdSurvey::OfHeader(survey.header, cycles, why))
        return Fail(why);
    std::vector<cdiIsmrmrdLine> heads;
    if (!ReadHeads(open, heads, why) || !cdiIsmrmrdSurvey::OfLines(heads, cycles, survey, why))
        return Fail(why);
    return true;
}

bool cdiIsmrmrdFile::Read(const std::string& path, const std::string& group, cdiCycleIndex cycles,
                          cdiCoilKSpace& kspace, cdiIsmrmrdSurvey& survey, int echo)
{
    if (!Survey(path, group, cycles, survey))
        return false;
    // echo counts from 0, while the message counts from 1: echo 2 of a file with 2 echoes gives
    // "it has no echo 3 (its echoes: 2)".
    if (echo < 0 || echo >= survey.echoes)
        return Fail("it has no echo " + std::to_string(echo + 1) +
                    " (its echoes: " + std::to_string(survey.echoes) + ")");
    // The survey's own open dataset is local to Survey, so the file is opened again here for the
    // samples.
    OpenDataset open;
    std::string why;
    if (!Open(path, group, open, why))
        return Fail(why);
    cdiReadoutOversampling oversampling;
    if (!oversampling.SetSize(survey.header.encodedNx, survey.header.reconNx, why))
        return Fail(why);
    const int nx = survey.nx, ny = survey.ny, coils = survey.coils;
    // The noise buffer is coil-major: coil c's samples start at c * noiseSamples. It is zeroed, so
    // noise lines that are never read stay 0 there.
    kspace.Resize(nx, ny, survey.nz, coils);
    kspace.noiseLines = static_cast<int>(survey.noiseLines);
    kspace.noiseSamples = survey.noiseSamples;
    kspace.noise.assign(static_cast<std::size_t>(coils) * survey.noiseSamples, {});

    const Handle type = LineType();
    std::vector<RawLine> block;
    std::vector<std::complex<double>> resampled(static_cast<std::size_t>(nx));
    long long noiseAt = 0, placed = 0;
    // Lines come in blocks of LinesPerRead, and the last block is shorter. With blocks of 1000,
    // for example, 2500 lines arrive as 1000, 1000 and 500.
    for (hsize_t first = 0; first < open.count; first += LinesPerRead) {
        const hsize_t count = std::min(LinesPerRead, open.count - first);
        block.assign(static_cast<std::size_t>(count), RawLine{});
        Handle memorySpace;
        if (!ReadBlock(open, type.Get(), first, count, block.data(), memorySpace, why))
            return Fail(why);
        // The samples HDF5 allocated are given back however this block ends.
        struct Reclaim {
            hid_t type, space;
            std::vector<RawLine>& lines;
            // Declared after memorySpace, so it is destroyed first, on each pass and on every
            // early return. The space handle is still valid when the buffers are reclaimed.
            ~Reclaim() { H5Dvlen_reclaim(type, space, H5P_DEFAULT, lines.data()); }
        } reclaim{type.Get(), memorySpace.Get(), block};
        for (hsize_t b = 0; b < count; ++b) {
            const cdiIsmrmrdLine line = FromRaw(block[b].head);
            // Positions in messages count from 1, across all blocks.
            const std::string where = "line " + std::to_string(first + b + 1) + " of the file";
            // The file may have changed since the survey: every line is checked again.
            const bool noise = line.Flag(cdiIsmrmrdLine::NoiseMeasurement);
            // Noise lines and lines of other echoes are held to the surveyed coil count too.
            if (line.channels != coils)
                return Fail(where + " has " + cdiIsmrmrdCount(line.channels, "coil") + ", but " +
                            std::to_string(coils) + " were counted");
            // len counts floats, two per complex sample, times the coils: 256 samples of 8 coils
            // must hold 4096.
            if (block[b].data.len != 2 * static_cast<std::size_t>(line.samples) * coils ||
                (line.samples > 0 && !block[b].data.p))
                return Fail(where + " holds " + std::to_string(block[b].data.len) +
                            " values, but its heads say " + std::to_string(line.samples) +
                            " samples of " + cdiIsmrmrdCount(coils, "coil"));
            const auto* values = static_cast<const std::complex<float>*>(block[b].data.p);
            // A sample that is no number would spread through the transform and the
            // coil combination into every voxel of its slice, unseen.
            const auto* numbers = static_cast<const float*>(block[b].data.p);
            const float* end = numbers + block[b].data.len;
            // Only noise lines and image lines are checked; other lines are skipped below, so
            // their samples are never looked at.
            const float* bad =
                noise || !cdiIsmrmrdIsOtherLine(line)
                    ? std::find_if(numbers, end, [](float v) { return !std::isfinite(v); })
                    : end;
            if (bad != end)
                return Fail(where +
                            (noise ? std::string(", a noise line,")
                                   : " (" + cdiIsmrmrdDescribe(line, cycles) + ")") +
                            " holds a sample that is not a finite number (" +
                            (std::isnan(*bad) ? "NaN" : "infinite") + ")");
            if (noise) {
                // Keeps the copy inside the buffer. With lines of 256 samples, noise lines start
                // at 0, 256, ... up to noiseSamples.
                if (noiseAt + line.samples > survey.noiseSamples)
                    return Fail("the noise lines changed while they were read");
                for (int c = 0; c < coils; ++c)
                    std::copy(values + static_cast<std::size_t>(c) * line.samples,
                              values + static_cast<std::size_t>(c + 1) * line.samples,
                              kspace.noise.begin() +
                                  static_cast<std::ptrdiff_t>(c * survey.noiseSamples + noiseAt));
                noiseAt += line.samples;
                continue;
            }
            // Lines of other types or other echoes are neither placed nor counted.
            if (cdiIsmrmrdIsOtherLine(line) || cdiIsmrmrdEchoOf(line, cycles) != echo)
                continue;
            const int cycle = line.Counter(cycles);
            // Only two cycles exist, so the cycle counter must be 0 or 1. After the discarded
            // samples, each line must keep exactly the encoded length the oversampling was sized
            // for.
            if (line.samples - line.discardPre - line.discardPost != survey.header.encodedNx ||
                line.line >= ny || line.slice >= survey.nz || cycle > 1 || line.partition != 0)
                return Fail(where + " changed while the file was read");
            const int jy = Mirrored(line.line, ny);
            for (int c = 0; c < coils; ++c) {
                // Coil c's samples begin at c * samples; the first discardPre of them are skipped.
                oversampling.Remove(values + static_cast<std::size_t>(c) * line.samples +
                                        line.discardPre,
                                    resampled.data());
                std::complex<float>* row =
                    kspace.Slice(cycle, c, line.slice) + static_cast<std::size_t>(jy) * nx;
                for (int kx = 0; kx < nx; ++kx) {
                    const int jx = Mirrored(kx, nx);
                    // Converts to this program's convention. With nx = ny = 256, jx = 1 and jy = 0
                    // give (1 + 0 + 128 + 128) odd, so the sample is negated.
                    row[jx] = std::complex<float>(resampled[static_cast<std::size_t>(kx)] *
                                                  static_cast<double>(Sign(jx, jy, nx, ny)));
                }
            }
            ++placed;
        }
    }
    // The survey's line count covers every echo, so one echo must supply its share: 512 lines of 2
    // echoes means 256 placed. All noise samples must have arrived as well.
    if (placed * survey.echoes != survey.lines || noiseAt != survey.noiseSamples)
        return Fail("the file changed while it was read");
    return true;
}

bool cdiIsmrmrdFile::Create(const std::string& path, const std::string& group)
{
    Quiet();
    // Close runs before error is cleared, so a failure from an earlier dataset does not stick to
    // this one.
    Close();
    error.clear();
    std::error_code fsError;
    const bool exists = std::filesystem::exists(path, fsError);
    const auto size = exists ? std::filesystem::file_size(path, fsError) : 0;
    if (!exists || size == 0) {
        // Handle closes the new file when this block ends, before ISMRMRD opens it.
        const Handle file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT),
                          H5Fclose);
        if (!file.Valid())
            return Fail("HDF5 cannot create it (" + Hdf5Reason() + ")");
    } else if (!IsHdf5(path)) {
        return Fail("it is no HDF5 file");
    }
    try {
        auto opened = std::make_unique<Writer>();
        opened->dataset = std::make_unique<ISMRMRD::Dataset>(path.c_str(), group.c_str(), true);
        // writer is set only once the dataset has opened, so a throw leaves nothing open for
        // writing.
        writer = std::move(opened);
    } catch (const std::exception& failure) {
        return Fail(WriteFailure("ISMRMRD cannot write it", failure.what()));
    }
    return true;
}

bool cdiIsmrmrdFile::WriteHeader(const cdiIsmrmrdHeader& header)
{
    return WriteXml(Xml(header));
}

bool cdiIsmrmrdFile::WriteXml(const std::string& xml)
{
    // Create must have succeeded first; this holds for AppendLine as well.
    if (!writer)
        return Fail("no dataset is open for writing");
    try {
        writer->dataset->writeHeader(xml);
    } catch (const std::exception& failure) {
        return Fail(WriteFailure("the XML header cannot be written", failure.what()));
    }
    return true;
}

bool cdiIsmrmrdFile::AppendLine(const cdiIsmrmrdLine& head, const std::complex<float>* samples)
{
    if (!writer)
        return Fail("no dataset is open for writing");
    try {
        ISMRMRD::Acquisition acquisition;
        // Sizes are stored as 16-bit values, as the library's heads hold them.
        acquisition.resize(static_cast<std::uint16_t>(head.samples),
                           static_cast<std::uint16_t>(head.channels));
        // Flags are numbered 1 to 64, matching the library's setFlag.
        for (int n = 1; n <= 64; ++n)
            if (head.Flag(n))
                acquisition.setFlag(static_cast<std::uint64_t>(n));
        acquisition.discard_pre() = static_cast<std::uint16_t>(head.discardPre);
        acquisition.discard_post() = static_cast<std::uint16_t>(head.discardPost);
        acquisition.center_sample() = static_cast<std::uint16_t>(head.centreSample);
        acquisition.encoding_space_ref() = static_cast<std::uint16_t>(head.encodingSpace);
        // The library's heads are packed: its float fields (the sample time) sit on
        // addresses a float reference may not have, so they are left as they start.
        // The heads' channel mask has a bit for each of the first 1024 channels only;
        // the library sets bits without looking, past the mask for a channel beyond.
        const int masked = std::min(head.channels, 64 * ISMRMRD::ISMRMRD_CHANNEL_MASKS);
        // With ISMRMRD_CHANNEL_MASKS masks of 64 bits, this caps the marked channels at the first
        // 1024. The samples of further channels are still written.
        for (int c = 0; c < masked; ++c)
            acquisition.setChannelActive(static_cast<std::uint16_t>(c));
        ISMRMRD::EncodingCounters& idx = acquisition.idx();
        const auto counter = [](int v) { return static_cast<std::uint16_t>(v); };
        idx.kspace_encode_step_1 = counter(head.line);
        idx.kspace_encode_step_2 = counter(head.partition);
        idx.slice = counter(head.slice);
        // Each cycle counter of the head goes to the library's field of the same name, whichever
        // of them carries the cycle.
        idx.set = counter(head.Counter(cdiCycleIndex::Set));
        idx.repetition = counter(head.Counter(cdiCycleIndex::Repetition));
        idx.contrast = counter(head.Counter(cdiCycleIndex::Contrast));
        idx.phase = counter(head.Counter(cdiCycleIndex::Phase));
        idx.average = counter(head.Counter(cdiCycleIndex::Average));
        idx.segment = counter(head.Counter(cdiCycleIndex::Segment));
        const std::size_t values = static_cast<std::size_t>(head.samples) * head.channels;
        // Copies samples * channels values in the channel-major order the caller gives.
        std::copy(samples, samples + values, acquisition.getDataPtr());
        writer->dataset->appendAcquisition(acquisition);
    } catch (const std::exception& failure) {
        return Fail(WriteFailure("a line cannot be written", failure.what()));
    }
    return true;
}

bool cdiIsmrmrdFile::WriteKSpace(const cdiIsmrmrdHeader& header, const cdiCoilKSpace& kspace,
                                 const cdiIsmrmrdLineOrder& order,
                                 const std::function<bool()>& stop)
{
    // A single echo: the contrast counter is not used for the echo, so it may carry the cycle.
    return WriteEchoes(header, {&kspace}, order, stop);
}

bool cdiIsmrmrdFile::WriteEchoes(const cdiIsmrmrdHeader& header,
                                 const std::vector<const cdiCoilKSpace*>& echoes,
                                 const cdiIsmrmrdLineOrder& order,
                                 const std::function<bool()>& stop)
{
    if (echoes.empty() || !echoes.front())
        return Fail("there is no k-space to write");
    const cdiCoilKSpace& kspace = *echoes.front();
    const int nx = kspace.nx, ny = kspace.ny, nz = kspace.nz, coils = kspace.coils;
    const int count = static_cast<int>(echoes.size());
    if (header.encodedNx != nx || header.reconNx != nx || header.encodedNy != ny ||
        header.reconNy != ny || coils < 1)
        return Fail("the header's sizes are not those of the k-space");
    for (const cdiCoilKSpace* echo : echoes)
        if (!echo || echo->nx != nx || echo->ny != ny || echo->nz != nz || echo->coils != coils)
            return Fail("the echoes' k-spaces differ in their sizes");
    // With more than one echo, the contrast counter holds the echo number.
    if (count > 1 && header.cycleIndex == cdiCycleIndex::Contrast)
        return Fail("the contrast counter cannot carry both the echoes and the cycles");
    if (!WriteHeader(header))
        return false;
    std::vector<std::complex<float>> samples;
    // Noise lines of nx samples each (the last one shorter when they do not divide).
    for (long long first = 0; first < kspace.noiseSamples; first += nx) {
        const int length = static_cast<int>(std::min<long long>(nx, kspace.noiseSamples - first));
        samples.resize(static_cast<std::size_t>(length) * coils);
        for (int c = 0; c < coils; ++c)
            std::copy(kspace.Noise(c) + first, kspace.Noise(c) + first + length,
                      samples.begin() + static_cast<std::ptrdiff_t>(c) * length);
        cdiIsmrmrdLine line;
        line.SetFlag(cdiIsmrmrdLine::NoiseMeasurement);
        line.samples = length;
        line.channels = coils;
        if (!AppendLine(line, samples.data()))
            return false;
    }
    samples.resize(static_cast<std::size_t>(nx) * coils);
    // Interleaved with nz = 5: half is 3, so positions 0 to 4 acquire slices 0, 2, 4, 1, 3.
    const int half = (nz + 1) / 2;
    for (int p = 0; p < nz; ++p) {
        // Acquired slice p: interleaved, the even positions come first.
        const int z = order.interleavedSlices ? (p < half ? 2 * p : 2 * (p - half) + 1) : p;
        // Asked before each acquired slice. What was appended so far stays in the file, and
        // LastError says "stopped".
        if (stop && stop())
            return Fail("stopped");
        for (int c = 0; c < 2; ++c) {
            // On odd positions, cycle 1 is written before cycle 0.
            const int cycle = (order.alternateCycles && p % 2 == 1) ? 1 - c : c;
            for (int e1 = 0; e1 < ny; ++e1) {
                const int jy = Mirrored(e1, ny);
                // The echoes of one excitation follow each other, as a multi-echo
                // sequence acquires them.
                for (int echo = 0; echo < count; ++echo) {
                    for (int coil = 0; coil < coils; ++coil) {
                        const std::complex<float>* row =
                            echoes[static_cast<std::size_t>(echo)]->Slice(cycle, coil, z) +
                            static_cast<std::size_t>(jy) * nx;
                        for (int kx = 0; kx < nx; ++kx) {
                            const int jx = Mirrored(kx, nx);
                            // The same mirroring and ±1 sign as in Read; both are their own
                            // inverses, so reading the file back gives these values exactly.
                            samples[static_cast<std::size_t>(coil) * nx + kx] =
                                row[jx] * Sign(jx, jy, nx, ny);
                        }
                    }
                    cdiIsmrmrdLine line;
                    line.samples = nx;
                    line.channels = coils;
                    line.centreSample = nx / 2;
                    line.line = e1;
                    line.slice = z;
                    line.Counter(header.cycleIndex) = cycle;
                    if (count > 1)
                        line.Counter(cdiCycleIndex::Contrast) = echo;
                    if (e1 == 0)
                        line.SetFlag(cdiIsmrmrdLine::FirstInSlice);
                    if (e1 == ny - 1)
                        line.SetFlag(cdiIsmrmrdLine::LastInSlice);
                    // Only the very last line is marked: the last slice position, the second cycle
                    // pass, the last line and the last echo.
                    if (p == nz - 1 && c == 1 && e1 == ny - 1 && echo == count - 1)
                        line.SetFlag(cdiIsmrmrdLine::LastInMeasurement);
                    if (!AppendLine(line, samples.data()))
                        return false;
                }
            }
        }
    }
    return true;
}

bool cdiIsmrmrdFile::Close()
{
    // Without a dataset open, the result only tells whether an error is still stored.
    if (!writer)
        return error.empty();
    try {
        writer.reset();
    } catch (const std::exception& failure) {
        writer.reset();
        return Fail(WriteFailure("the file cannot be closed", failure.what()));
    }
    // False when any earlier write failed, since error is kept until Create clears it.
    return error.empty();
}
