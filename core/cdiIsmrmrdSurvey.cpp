// The survey of an ISMRMRD dataset from its header and the heads of its lines: whether they
// make one CDI dataset, and its sizes, coils and lines. Reads no file.
#include "cdiIsmrmrdSurvey.h"

#include <algorithm>
#include <iterator>

#include "cdiReadoutOversampling.h"

namespace {

// Stores the reason and returns false, so each check can end with a return of this call.
bool Failed(std::string& why, const std::string& text)
{
    why = text;
    return false;
}

// Where a line goes: slice, then echo, then cycle, then line, as one number for sorting.
long long Key(const cdiIsmrmrdLine& line, cdiCycleIndex cycles, int ny, int echoes)
{
    const long long echo =
        static_cast<long long>(line.slice) * echoes + cdiIsmrmrdEchoOf(line, cycles);
    return (echo * 2 + line.Counter(cycles)) * ny + line.line;
}

} // namespace

bool cdiIsmrmrdIsOtherLine(const cdiIsmrmrdLine& line)
{
    // Flag numbers count from 1 as in ISMRMRD. A line with any one of these flags set, or with a
    // nonzero encoding space, counts as other.
    static const int flags[] = {20, 23, 24, 26, 27, 28, 29, 30, 31};
    if (line.encodingSpace != 0)
        return true;
    return std::any_of(std::begin(flags), std::end(flags), [&](int f) { return line.Flag(f); });
}

int cdiIsmrmrdEchoOf(const cdiIsmrmrdLine& line, cdiCycleIndex cycles)
{
    // Echo 0 whenever contrast carries the cycles, so the cycle value is never read as an echo as
    // well.
    return cycles == cdiCycleIndex::Contrast ? 0 : line.Counter(cdiCycleIndex::Contrast);
}

std::string cdiIsmrmrdDescribe(const cdiIsmrmrdLine& line, cdiCycleIndex cycles)
{
    const int echo = cdiIsmrmrdEchoOf(line, cycles);
    // The contrast part appears only for echo 1 and later, so single-echo descriptions stay short.
    return "slice " + std::to_string(line.slice) + ", " +
           (echo > 0 ? "contrast " + std::to_string(echo) + ", " : std::string()) +
           cdiCycleIndexName(cycles) + " " + std::to_string(line.Counter(cycles)) + ", line " +
           std::to_string(line.line);
}

std::string cdiIsmrmrdCount(long long n, const char* thing)
{
    // Plural for every count but 1, including 0: "0 coils".
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// The survey is cleared and given the header first, because OfLines reads survey.header. The &&
// stops at a header failure, so the lines are then not examined.
bool cdiIsmrmrdSurvey::Of(const cdiIsmrmrdHeader& header, const std::vector<cdiIsmrmrdLine>& heads,
                          cdiCycleIndex cycles, cdiIsmrmrdSurvey& survey, std::string& why)
{
    survey = cdiIsmrmrdSurvey();
    survey.header = header;
    return OfHeader(header, cycles, why) && OfLines(heads, cycles, survey, why);
}

bool cdiIsmrmrdSurvey::OfHeader(const cdiIsmrmrdHeader& header, cdiCycleIndex cycles,
                                std::string& why)
{
    const cdiIsmrmrdHeader& h = header;
    const std::string name = cdiCycleIndexName(cycles);
    // The checks run in order and the first one that fails gives the reason.
    if (!h.cartesian)
        return Failed(why, "its trajectory is not Cartesian");
    if (h.encodedNz != 1 || h.reconNz != 1)
        return Failed(why, "it is encoded in 3-D (matrix size z " + std::to_string(h.encodedNz) +
                               "); only 2-D slices can be read");
    if (h.encodedNy != h.reconNy)
        return Failed(why, "its encoded space has " + std::to_string(h.encodedNy) +
                               " phase-encoding lines, its reconstructed space " +
                               std::to_string(h.reconNy) + "; only the readout may be oversampled");
    // SetSize decides whether the encoded and reconstructed readout sizes fit together; its own
    // reason is placed after a prefix.
    cdiReadoutOversampling oversampling;
    if (!oversampling.SetSize(h.encodedNx, h.reconNx, why))
        return Failed(why, "its encoded and reconstructed matrices do not fit: " + why);
    // A cycleLimit of 0 (no limit given) or 2 passes here; a limit of 1 passes too and is rejected
    // by OfLines, with a hint.
    if (h.cycleLimit > 2)
        return Failed(why, "its header gives " + std::to_string(h.cycleLimit) + " values of the " +
                               name + " counter (0 to " + std::to_string(h.cycleLimit - 1) +
                               "), but a CDI dataset has 2 phase cycles");

    return true;
}

bool cdiIsmrmrdSurvey::OfLines(const std::vector<cdiIsmrmrdLine>& heads, cdiCycleIndex cycles,
                               cdiIsmrmrdSurvey& survey, std::string& why)
{
    const cdiIsmrmrdHeader& h = survey.header;
    const std::string name = cdiCycleIndexName(cycles);

    // Every line, in file order: the coils, the samples and the counters.
    survey.nx = h.reconNx;
    // ny is taken from the encoded space; OfHeader has already made it equal to the reconstructed
    // one.
    survey.ny = h.encodedNy;
    // With no slice limit in the header (0), the slice count is taken later from the highest slice
    // seen.
    int slices = h.sliceLimit;
    // maxEcho starts at 0 so there is always at least one echo; the other maxima start at -1 to
    // mean "none seen".
    int maxSlice = -1, maxCycle = -1, maxEcho = 0;
    // The maxima of all six counters are kept only to point out, on failure, another counter that
    // seems to carry the cycles.
    int maxCounter[6] = {-1, -1, -1, -1, -1, -1};
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const cdiIsmrmrdLine& line = heads[i];
        // Lines are numbered from 1 in messages; the first line that fails a check is the one
        // reported.
        const std::string where = "line " + std::to_string(i + 1) + " of the file";
        if (line.channels < 1)
            return Failed(why, where + " has no coil");
        // The first line fixes the coil count that every later line, noise and other lines
        // included, must match.
        if (survey.coils == 0)
            survey.coils = line.channels;
        else if (line.channels != survey.coils)
            return Failed(why, where + " has " + cdiIsmrmrdCount(line.channels, "coil") +
                                   ", but the lines before it have " +
                                   std::to_string(survey.coils));
        // Data shorter, longer or empty: the reading would stop at this line.
        if (line.storedValues >= 0 &&
            line.storedValues != 2LL * line.samples * static_cast<long long>(line.channels))
            return Failed(why, where + " holds " + std::to_string(line.storedValues) +
                                   " values, but its heads say " + std::to_string(line.samples) +
                                   " samples of " + cdiIsmrmrdCount(line.channels, "coil"));
        // Noise lines are counted before the image checks, so their sample counts and counters
        // need not match the encoding. noiseSamples is a sum of samples per coil.
        if (line.Flag(cdiIsmrmrdLine::NoiseMeasurement)) {
            ++survey.noiseLines;
            survey.noiseSamples += line.samples;
            continue;
        }
        // Other lines are counted and skip every further check.
        if (cdiIsmrmrdIsOtherLine(line)) {
            ++survey.otherLines;
            continue;
        }
        // Checked before the subtraction below, so that result can never be negative.
        if (line.discardPre + line.discardPost > line.samples)
            return Failed(why, where + " discards " + std::to_string(line.discardPre) + " + " +
                                   std::to_string(line.discardPost) + " of its " +
                                   cdiIsmrmrdCount(line.samples, "sample"));
        // Only the samples left after the discards must match the encoded width: 532 samples minus
        // 10 + 10 leaves 512.
        if (line.samples - line.discardPre - line.discardPost != h.encodedNx)
            return Failed(
                why, where + " has " +
                         std::to_string(line.samples - line.discardPre - line.discardPost) +
                         " samples, but the encoded matrix has " + std::to_string(h.encodedNx));
        if (line.Flag(cdiIsmrmrdLine::Reverse))
            return Failed(why,
                          where + " is read out in reverse (as in EPI), which is not supported");
        if (line.partition != 0)
            return Failed(why, where + " has kspace_encode_step_2 " +
                                   std::to_string(line.partition) +
                                   "; only 2-D slices can be read");
        if (line.line >= survey.ny)
            return Failed(why, where + " has kspace_encode_step_1 " + std::to_string(line.line) +
                                   ", outside the " + cdiIsmrmrdCount(survey.ny, "line") +
                                   " of the encoding");
        if (h.sliceLimit > 0 && line.slice >= h.sliceLimit)
            return Failed(why, where + " has slice " + std::to_string(line.slice) +
                                   ", outside the header's limit of " +
                                   cdiIsmrmrdCount(h.sliceLimit, "slice"));
        // The cycle counter must be 0 or 1.
        if (line.Counter(cycles) >= 2)
            return Failed(why, where + " has " + name + " " + std::to_string(line.Counter(cycles)) +
                                   ", but a CDI dataset has 2 phase cycles (" + name + " 0 and 1)");
        if (h.echoLimit > 0 && cdiIsmrmrdEchoOf(line, cycles) >= h.echoLimit)
            return Failed(
                why, where + " has contrast " + std::to_string(cdiIsmrmrdEchoOf(line, cycles)) +
                         ", outside the header's limit of " + std::to_string(h.echoLimit) +
                         " echoes (contrast 0 to " + std::to_string(h.echoLimit - 1) + ")");
        // Only image lines that passed every check add to the maxima and to the line count.
        maxEcho = std::max(maxEcho, cdiIsmrmrdEchoOf(line, cycles));
        maxSlice = std::max(maxSlice, line.slice);
        maxCycle = std::max(maxCycle, line.Counter(cycles));
        for (int c = 0; c < 6; ++c)
            maxCounter[c] = std::max(maxCounter[c], line.counters[c]);
        ++survey.lines;
    }
    // The coils' noise covariance needs at least as many samples as there are coils,
    // else it is singular and the coils cannot be combined.
    if (survey.noiseLines > 0 && survey.noiseSamples < survey.coils)
        return Failed(why,
                      "its noise lines hold " + cdiIsmrmrdCount(survey.noiseSamples, "sample") +
                          " per coil, fewer than its " + cdiIsmrmrdCount(survey.coils, "coil") +
                          ": their noise covariance cannot be estimated");
    if (survey.lines == 0)
        return Failed(why, "it holds no image lines (" + std::to_string(survey.noiseLines) +
                               " noise lines, " + std::to_string(survey.otherLines) + " others)");
    // Fails when no line has cycle 1, or when the header gives only one cycle value.
    if (maxCycle < 1 || h.cycleLimit == 1) {
        // Another counter may carry them.
        std::string hint;
        // Only the first counter whose largest value is exactly 1 is named, taken in the order of
        // cdiCycleIndex.
        for (int c = 0; c < 6 && hint.empty(); ++c)
            if (maxCounter[c] == 1) {
                const char* other = cdiCycleIndexName(static_cast<cdiCycleIndex>(c));
                hint = "; their " + std::string(other) +
                       " counter has the values 0 and 1 (ismrmrd_cycle_index " + other + ")";
            }
        return Failed(why, "its lines have only " + name +
                               " 0, but a CDI dataset has 2 phase cycles (" + name + " 0 and 1)" +
                               hint);
    }
    if (slices == 0)
        slices = maxSlice + 1;
    survey.nz = slices;
    survey.echoes = maxEcho + 1;
    const int echoes = survey.echoes;

    // Every line once: sorted by where they go, duplicates and gaps show.
    std::vector<std::pair<long long, std::size_t>> keys;
    keys.reserve(static_cast<std::size_t>(survey.lines));
    // The same filter as the first pass, so keys holds exactly survey.lines entries.
    for (std::size_t i = 0; i < heads.size(); ++i)
        if (!heads[i].Flag(cdiIsmrmrdLine::NoiseMeasurement) && !cdiIsmrmrdIsOtherLine(heads[i]))
            keys.emplace_back(Key(heads[i], cycles, survey.ny, echoes), i);
    // Pairs sort by key and then by file position, so equal keys sit next to each other with the
    // earlier file line first.
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = 1; k < keys.size(); ++k)
        if (keys[k].first == keys[k - 1].first)
            return Failed(why, "lines " + std::to_string(keys[k - 1].second + 1) + " and " +
                                   std::to_string(keys[k].second + 1) +
                                   " of the file are the same line (" +
                                   cdiIsmrmrdDescribe(heads[keys[k].second], cycles) + ")");
    // With ny 256, three slices and one echo, 2 * 256 * 3 * 1 = 1536 lines are needed.
    const long long expected = 2LL * survey.ny * survey.nz * echoes;
    // Every key is distinct and lies in 0 to expected - 1, so fewer keys than expected means a
    // gap, and more is impossible.
    if (static_cast<long long>(keys.size()) < expected) {
        // The first key with no line.
        long long first = 0;
        // In sorted distinct keys starting from 0, the first gap is the first key that differs
        // from its position.
        for (const auto& key : keys) {
            if (key.first != first)
                break;
            ++first;
        }
        cdiIsmrmrdLine missing;
        missing.line = static_cast<int>(first % survey.ny);
        missing.Counter(cycles) = static_cast<int>((first / survey.ny) % 2);
        if (cycles != cdiCycleIndex::Contrast)
            missing.Counter(cdiCycleIndex::Contrast) =
                static_cast<int>((first / survey.ny / 2) % echoes);
        missing.slice = static_cast<int>(first / survey.ny / 2 / echoes);
        return Failed(why, std::to_string(expected - static_cast<long long>(keys.size())) + " of " +
                               std::to_string(expected) + " lines are missing, the first: " +
                               cdiIsmrmrdDescribe(missing, cycles));
    }
    // Every line of every slice, echo and cycle is present exactly once.
    return true;
}
