// The facts of an ISMRMRD dataset this program uses (its XML header's encoding, the heads
// of its lines) and the survey that tells whether they make one CDI dataset, with no file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The encoding counter of a line that tells its phase cycle (0 or 1).
enum class cdiCycleIndex { Set, Repetition, Contrast, Phase, Average, Segment };
// "set", "repetition", "contrast", "phase", "average", "segment"; false for anything else.
bool cdiParseCycleIndex(const std::string& text, cdiCycleIndex& index);
const char* cdiCycleIndexName(cdiCycleIndex index);

// What the XML header of a dataset says that this program uses or writes: the first
// encoding's spaces and limits. Lengths are in millimetres, as in the header.
struct cdiIsmrmrdHeader {
    int encodedNx = 0, encodedNy = 0, encodedNz = 1;
    int reconNx = 0, reconNy = 0, reconNz = 1;
    double encodedFovMm[3] = {0.0, 0.0, 0.0};
    double reconFovMm[3] = {0.0, 0.0, 0.0};
    // The counts the encoding limits give (maximum + 1); 0 where the header has no
    // limit. cycleLimit is that of the cycle counter the header was read (or is
    // written) for.
    int sliceLimit = 0;
    int cycleLimit = 0;
    cdiCycleIndex cycleIndex = cdiCycleIndex::Set;
    int receiverChannels = 0; // 0: not given
    // The echoes: the contrast counter's count (maximum + 1; 0 where the header has no
    // limit, or where the contrast counter carries the cycles), and the echo times of
    // the sequence parameters (TE, ms; empty when the header gives none).
    int echoLimit = 0;
    std::vector<double> echoTimesMs;
    bool cartesian = true;
    int encodings = 1;
    // Further facts a writer records; a reader needs none of them.
    long long resonanceHz = 0;
    double fieldStrengthT = 0.0;
    std::vector<std::pair<std::string, double>> userDoubles;
    std::vector<std::pair<std::string, std::string>> userStrings;
};

// The heads of one line (acquisition) that this program reads or writes.
struct cdiIsmrmrdLine {
    // Flags are numbered from 1 as in ISMRMRD: flag n is bit n - 1.
    static constexpr int FirstInSlice = 7;
    static constexpr int LastInSlice = 8;
    static constexpr int NoiseMeasurement = 19;
    static constexpr int Reverse = 22;
    static constexpr int LastInMeasurement = 25;

    std::uint64_t flags = 0;
    int samples = 0;
    int channels = 0;
    int discardPre = 0;
    int discardPost = 0;
    int centreSample = 0;
    int encodingSpace = 0;
    float sampleTimeUs = 0.0f; // read; written as 0
    int line = 0;              // kspace_encode_step_1
    int partition = 0;         // kspace_encode_step_2
    int slice = 0;
    // set, repetition, contrast, phase, average, segment: in the order of cdiCycleIndex.
    int counters[6] = {0, 0, 0, 0, 0, 0};
    // The values (floats, two a sample) the file stores for the line's samples, known
    // without reading them; -1 when not known. Not written: a writer stores the heads'.
    long long storedValues = -1;

    bool Flag(int n) const { return n >= 1 && n <= 64 && ((flags >> (n - 1)) & 1u) != 0; }
    void SetFlag(int n) { flags |= std::uint64_t{1} << (n - 1); }
    int& Counter(cdiCycleIndex index) { return counters[static_cast<int>(index)]; }
    int Counter(cdiCycleIndex index) const { return counters[static_cast<int>(index)]; }
};

// What a dataset holds, from its header and the heads of its lines.
struct cdiIsmrmrdSurvey {
    cdiIsmrmrdHeader header;
    int nx = 0; // samples per line once the readout oversampling is removed
    int ny = 0; // lines per slice
    int nz = 0; // slices
    int coils = 0;
    long long lines = 0;      // the image lines, both cycles, every echo
    int echoes = 1;           // the values of the contrast counter, when it is not the cycles'
    long long noiseLines = 0; // noise-measurement lines
    long long otherLines = 0; // lines that are no image lines (navigators and the like)
    long long noiseSamples = 0;

    // The survey itself, of a header and line heads held in memory: no file is read.
    // Checks that the lines make one CDI dataset: a 2-D Cartesian encoding; every
    // line with the same coils and the encoded number of samples; noise-measurement
    // lines kept apart; slice, line and cycle counters in range, two cycles, every
    // line of every echo (the contrast counter, when it does not carry the cycles)
    // present once; lines whose stored values are known hold those their heads
    // say. False with the first problem, one phrase, in why.
    static bool Of(const cdiIsmrmrdHeader& header, const std::vector<cdiIsmrmrdLine>& heads,
                   cdiCycleIndex cycles, cdiIsmrmrdSurvey& survey, std::string& why);
    // Its two parts: what the header alone decides, then the lines (survey.header set).
    static bool OfHeader(const cdiIsmrmrdHeader& header, cdiCycleIndex cycles, std::string& why);
    static bool OfLines(const std::vector<cdiIsmrmrdLine>& heads, cdiCycleIndex cycles,
                        cdiIsmrmrdSurvey& survey, std::string& why);
};

// Lines that carry no image data of the encoding: navigators, phase correction, dummy
// scans and the like, and parallel-imaging calibration lines not meant for the image,
// and lines of another encoding space. They are left out like the noise lines.
bool cdiIsmrmrdIsOtherLine(const cdiIsmrmrdLine& line);
// "1 coil", "4 coils".
std::string cdiIsmrmrdCount(long long n, const char* thing);
// The echo (from 0) of an image line: its contrast counter, unless that counter carries
// the phase cycles (then 0).
int cdiIsmrmrdEchoOf(const cdiIsmrmrdLine& line, cdiCycleIndex cycles);
// "slice 1, set 0, line 12": where a line goes ("slice 1, contrast 2, set 0, line 12" for
// a later echo).
std::string cdiIsmrmrdDescribe(const cdiIsmrmrdLine& line, cdiCycleIndex cycles);
