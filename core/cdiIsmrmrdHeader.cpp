// The XML header of an ISMRMRD dataset mapped to and from what this program uses, and
// the names of the cycle counters.
#include "cdiIsmrmrdFile.h"

#include <ismrmrd/xml.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <sstream>
#include <string>

namespace {

// The first element among ISMRMRD's 16-bit ones (matrix sizes, encoding limits,
// receiver channels) whose whole-number text lies outside 0 ... 65535, as
// "'x' as 65536"; empty when there is none.
std::string OutOf16Bits(const std::string& xml)
{
    // Tags are found by plain text search, so every element with one of these names is checked
    // wherever it sits in the header.
    static const char* const names[] = {
        "x", "y", "z", "minimum", "maximum", "center", "receiverChannels"};
    for (const char* name : names) {
        const std::string open = "<" + std::string(name) + ">";
        // Each occurrence of the opening tag is visited; searching again from at + 1 finds the
        // next one.
        for (std::size_t at = xml.find(open); at != std::string::npos;
             at = xml.find(open, at + 1)) {
            std::size_t start = at + open.size();
            // Blanks after the tag are skipped, then an optional sign and a run of digits make the
            // number; whatever follows, such as a decimal part, is not looked at.
            while (start < xml.size() && std::isspace(static_cast<unsigned char>(xml[start])))
                ++start;
            std::size_t end = start;
            if (end < xml.size() && (xml[end] == '-' || xml[end] == '+'))
                ++end;
            while (end < xml.size() && std::isdigit(static_cast<unsigned char>(xml[end])))
                ++end;
            const std::string number = xml.substr(start, end - start);
            // Text with no digits is left for the XML parser to judge.
            if (number.empty() || number == "-" || number == "+")
                continue;
            const bool negative = number[0] == '-';
            const std::string digits = number.substr(number[0] == '-' || number[0] == '+');
            // Leading zeros are dropped before the size test, so "0070000" gives significant
            // "70000": five digits, but 70000 > 65535, so it is reported. More than five
            // significant digits counts as large without conversion, so std::stol only ever sees
            // up to five digits.
            const std::size_t first = digits.find_first_not_of('0');
            const std::string significant =
                first == std::string::npos ? std::string() : digits.substr(first);
            const bool large =
                significant.size() > 5 || (!significant.empty() && std::stol(significant) > 65535);
            // A minus sign matters only before a nonzero digit: "-0" passes, while "-3" returns
            // "'x' as -3".
            if (large || (negative && !significant.empty()))
                return "'" + std::string(name) + "' as " + number;
        }
    }
    return std::string();
}

// The encoding limit of the counter that carries the phase cycles.
template <typename Limits> auto& CycleLimit(Limits& limits, cdiCycleIndex index)
{
    // Returns a reference, so Xml can assign the limit and ParseXml can read it; the template
    // accepts both const and non-const limits. Set is also the default case.
    switch (index) {
    case cdiCycleIndex::Repetition:
        return limits.repetition;
    case cdiCycleIndex::Contrast:
        return limits.contrast;
    case cdiCycleIndex::Phase:
        return limits.phase;
    case cdiCycleIndex::Average:
        return limits.average;
    case cdiCycleIndex::Segment:
        return limits.segment;
    default:
        return limits.set;
    }
}

} // namespace

// Tries the six enumerators 0 to 5 and compares the text exactly, case included, with each name.
// On no match, index is left as it was.
bool cdiParseCycleIndex(const std::string& text, cdiCycleIndex& index)
{
    for (int i = 0; i < 6; ++i)
        if (text == cdiCycleIndexName(static_cast<cdiCycleIndex>(i))) {
            index = static_cast<cdiCycleIndex>(i);
            return true;
        }
    return false;
}

// The default case yields "set" for Set and for any value outside the enumeration.
const char* cdiCycleIndexName(cdiCycleIndex index)
{
    switch (index) {
    case cdiCycleIndex::Repetition:
        return "repetition";
    case cdiCycleIndex::Contrast:
        return "contrast";
    case cdiCycleIndex::Phase:
        return "phase";
    case cdiCycleIndex::Average:
        return "average";
    case cdiCycleIndex::Segment:
        return "segment";
    default:
        return "set";
    }
}

std::string cdiIsmrmrdFile::Xml(const cdiIsmrmrdHeader& header)
{
    ISMRMRD::IsmrmrdHeader h;
    // The cast drops any fraction, so the frequency is written in whole hertz.
    h.experimentalConditions.H1resonanceFrequency_Hz = static_cast<long>(header.resonanceHz);
    // A zero field strength or channel count means "not given", so the system block is written
    // only when one of them is known.
    if (header.fieldStrengthT > 0.0 || header.receiverChannels > 0) {
        ISMRMRD::AcquisitionSystemInformation system;
        if (header.fieldStrengthT > 0.0)
            system.systemFieldStrength_T = static_cast<float>(header.fieldStrengthT);
        if (header.receiverChannels > 0)
            system.receiverChannels = static_cast<unsigned short>(header.receiverChannels);
        h.acquisitionSystemInformation = system;
    }
    ISMRMRD::Encoding e;
    // Every matrix size and limit passes through this cast into ISMRMRD's 16-bit fields.
    const auto size = [](int n) { return static_cast<unsigned short>(n); };
    e.encodedSpace.matrixSize =
        ISMRMRD::MatrixSize(size(header.encodedNx), size(header.encodedNy), size(header.encodedNz));
    e.encodedSpace.fieldOfView_mm = {static_cast<float>(header.encodedFovMm[0]),
                                     static_cast<float>(header.encodedFovMm[1]),
                                     static_cast<float>(header.encodedFovMm[2])};
    e.reconSpace.matrixSize =
        ISMRMRD::MatrixSize(size(header.reconNx), size(header.reconNy), size(header.reconNz));
    e.reconSpace.fieldOfView_mm = {static_cast<float>(header.reconFovMm[0]),
                                   static_cast<float>(header.reconFovMm[1]),
                                   static_cast<float>(header.reconFovMm[2])};
    // The phase-encoding limit runs from 0 to Ny - 1 with its centre at Ny / 2: Ny 256 gives
    // maximum 255 and centre 128. std::max keeps the maximum at 0 when Ny is 0.
    e.encodingLimits.kspace_encoding_step_1 =
        ISMRMRD::Limit(0, size(std::max(0, header.encodedNy - 1)), size(header.encodedNy / 2));
    // A limit stores the largest counter value, which is the count minus 1; ParseXml adds the 1
    // back. For example, sliceLimit 3 is written as maximum 2.
    if (header.sliceLimit > 0)
        e.encodingLimits.slice = ISMRMRD::Limit(0, size(header.sliceLimit - 1), 0);
    if (header.cycleLimit > 0) {
        const ISMRMRD::Limit cycles(0, size(header.cycleLimit - 1), 0);
        // CycleLimit picks the limit of the counter that carries the cycles; cycleLimit 2 becomes
        // maximum 1 there.
        CycleLimit(e.encodingLimits, header.cycleIndex) = cycles;
    }
    // When the contrast counter carries the cycles, this step is skipped so the echo count cannot
    // overwrite the cycle limit just set.
    if (header.echoLimit > 0 && header.cycleIndex != cdiCycleIndex::Contrast)
        e.encodingLimits.contrast = ISMRMRD::Limit(0, size(header.echoLimit - 1), 0);
    e.trajectory = ISMRMRD::TrajectoryType::CARTESIAN;
    h.encoding.push_back(e);
    // Echo times are written as floats, and only when there are any.
    if (!header.echoTimesMs.empty()) {
        ISMRMRD::SequenceParameters sequence;
        std::vector<float> echoTimes;
        for (double te : header.echoTimesMs)
            echoTimes.push_back(static_cast<float>(te));
        sequence.TE = echoTimes;
        h.sequenceParameters = sequence;
    }
    // The user-parameter block is written only when a double or string parameter exists; both
    // lists keep their order.
    if (!header.userDoubles.empty() || !header.userStrings.empty()) {
        ISMRMRD::UserParameters user;
        for (const auto& p : header.userDoubles)
            user.userParameterDouble.push_back({p.first, p.second});
        for (const auto& p : header.userStrings)
            user.userParameterString.push_back({p.first, p.second});
        h.userParameters = user;
    }
    std::ostringstream text;
    ISMRMRD::serialize(h, text);
    return text.str();
}

// On every failure why gets a one-phrase reason. header is reset only after the range check, the
// parse and the encoding check have passed, so it stays as it was when any of them fails.
bool cdiIsmrmrdFile::ParseXml(const std::string& xml, cdiCycleIndex cycles,
                              cdiIsmrmrdHeader& header, std::string& why)
{
    // ISMRMRD keeps sizes and limits in 16 bits and wraps larger ones (65536 reads
    // as 0): those are found in the text, with the value the header gives.
    const std::string wrapped = OutOf16Bits(xml);
    // This has to run on the raw text: once ISMRMRD has read a value into 16 bits, a value that
    // wrapped cannot be told from one that fits.
    if (!wrapped.empty()) {
        why = "its XML header gives " + wrapped + ", but ISMRMRD holds 0 to 65535 there";
        return false;
    }
    ISMRMRD::IsmrmrdHeader h;
    try {
        // Parse errors arrive as exceptions. Their text may hold line ends, which are removed so
        // why stays a single line.
        ISMRMRD::deserialize(xml.c_str(), h);
    } catch (const std::exception& failure) {
        why = std::string("its XML header cannot be read (") + failure.what() + ")";
        why.erase(std::remove(why.begin(), why.end(), '\n'), why.end());
        return false;
    }
    if (h.encoding.empty()) {
        why = "its XML header has no encoding";
        return false;
    }
    const ISMRMRD::Encoding& e = h.encoding[0];
    // Starting from a fresh header means anything the XML lacks keeps its default, such as
    // sliceLimit 0 for "no limit" or an empty echoTimesMs, rather than a value from an earlier
    // call.
    header = cdiIsmrmrdHeader();
    // The number of encodings is recorded, but only the first encoding is read.
    header.encodings = static_cast<int>(h.encoding.size());
    header.encodedNx = e.encodedSpace.matrixSize.x;
    header.encodedNy = e.encodedSpace.matrixSize.y;
    header.encodedNz = e.encodedSpace.matrixSize.z;
    header.reconNx = e.reconSpace.matrixSize.x;
    header.reconNy = e.reconSpace.matrixSize.y;
    header.reconNz = e.reconSpace.matrixSize.z;
    const ISMRMRD::FieldOfView_mm& ef = e.encodedSpace.fieldOfView_mm;
    const ISMRMRD::FieldOfView_mm& rf = e.reconSpace.fieldOfView_mm;
    const double encodedFov[3] = {ef.x, ef.y, ef.z}, reconFov[3] = {rf.x, rf.y, rf.z};
    std::copy(encodedFov, encodedFov + 3, header.encodedFovMm);
    std::copy(reconFov, reconFov + 3, header.reconFovMm);
    header.cartesian = e.trajectory == ISMRMRD::TrajectoryType::CARTESIAN;
    // Which counter carries the cycles comes from the caller, since the XML does not say.
    header.cycleIndex = cycles;
    const ISMRMRD::EncodingLimits& limits = e.encodingLimits;
    if (limits.slice)
        header.sliceLimit = limits.slice->maximum + 1;
    // A counter's count is its maximum + 1 when the limit is present: maximum 1 gives cycleLimit
    // 2. Otherwise it stays 0.
    const ISMRMRD::Optional<ISMRMRD::Limit>* cycleLimit = &CycleLimit(limits, cycles);
    if (*cycleLimit)
        header.cycleLimit = (*cycleLimit)->maximum + 1;
    // When contrast carries the cycles, echoLimit stays 0, so the contrast limit is not counted as
    // both cycles and echoes.
    if (cycles != cdiCycleIndex::Contrast && limits.contrast)
        header.echoLimit = limits.contrast->maximum + 1;
    if (h.sequenceParameters && h.sequenceParameters->TE)
        for (float te : *h.sequenceParameters->TE)
            header.echoTimesMs.push_back(te);
    header.resonanceHz = h.experimentalConditions.H1resonanceFrequency_Hz;
    if (h.acquisitionSystemInformation) {
        if (h.acquisitionSystemInformation->receiverChannels)
            header.receiverChannels = *h.acquisitionSystemInformation->receiverChannels;
        if (h.acquisitionSystemInformation->systemFieldStrength_T)
            header.fieldStrengthT = *h.acquisitionSystemInformation->systemFieldStrength_T;
    }
    // User parameters are copied in file order, doubles and strings kept apart.
    if (h.userParameters) {
        for (const auto& p : h.userParameters->userParameterDouble)
            header.userDoubles.emplace_back(p.name, p.value);
        for (const auto& p : h.userParameters->userParameterString)
            header.userStrings.emplace_back(p.name, p.value);
    }
    return true;
}
