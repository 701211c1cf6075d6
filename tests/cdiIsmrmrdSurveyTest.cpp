// The ISMRMRD survey fed a header and line heads in memory: what makes one CDI dataset, and
// the one reason for each way a dataset fails to be one. No file is written or read.
#include "cdiIsmrmrdSurvey.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// 8 samples, 4 lines, 2 slices, both cycles in 'set', one coil.
cdiIsmrmrdHeader Header()
{
    // Encoded and reconstructed sizes are equal here, so nothing is oversampled; cases below raise
    // encodedNx (allowed) or encodedNy (rejected) from this base.
    cdiIsmrmrdHeader header;
    header.encodedNx = header.reconNx = 8;
    header.encodedNy = header.reconNy = 4;
    // The fault cases show how the survey reads these limits: sliceLimit 0 means the slices are
    // taken from the lines, and cycleLimit must be 2 (3 is rejected; 1 is rejected because the
    // lines then seem to hold only set 0).
    header.sliceLimit = 2;
    header.cycleLimit = 2;
    return header;
}

// Every line of the header's dataset once, slice by slice, cycle by cycle, in 'counter'.
std::vector<cdiIsmrmrdLine> Lines(cdiCycleIndex counter = cdiCycleIndex::Set)
{
    std::vector<cdiIsmrmrdLine> lines;
    for (int slice = 0; slice < 2; ++slice)
        for (int cycle = 0; cycle < 2; ++cycle)
            for (int line = 0; line < 4; ++line) {
                cdiIsmrmrdLine head;
                // The samples match encodedNx 8; storedValues keeps its default, which the
                // "complete" case shows the survey accepts.
                head.samples = 8;
                head.channels = 1;
                head.slice = slice;
                head.line = line;
                // Only the chosen counter gets the cycle; the others keep their defaults, so with
                // Average the set counter stays 0 for every line.
                head.Counter(counter) = cycle;
                lines.push_back(head);
            }
    return lines;
}

// A noise head needs no matching width: 32 and 16 samples are accepted beside 8-sample image
// lines, and their samples are summed into noiseSamples.
cdiIsmrmrdLine NoiseLine(int samples)
{
    cdiIsmrmrdLine noise;
    noise.samples = samples;
    noise.channels = 1;
    noise.SetFlag(cdiIsmrmrdLine::NoiseMeasurement);
    return noise;
}

using Edit = std::function<void(cdiIsmrmrdHeader&, std::vector<cdiIsmrmrdLine>&)>;

} // namespace

// Each case edits one fresh header and line list, and the survey must accept it with ny 4 and one
// coil whatever the edit.
TEST(cdiIsmrmrdSurvey, WholeDatasetsAreCountedWhateverTheirExtras)
{
    // nx and nz are the expected readout and slice sizes; the counts are image lines, noise lines,
    // lines left out, and noise samples summed.
    const struct {
        const char* name;
        Edit edit;
        cdiCycleIndex cycles;
        int nx, nz;
        long long lines, noiseLines, otherLines, noiseSamples;
    } cases[] = {
        {"complete", [](cdiIsmrmrdHeader&, std::vector<cdiIsmrmrdLine>&) {}, cdiCycleIndex::Set, 8,
         2, 16, 0, 0, 0},
        {"noise lines first",
         [](cdiIsmrmrdHeader&, std::vector<cdiIsmrmrdLine>& l) {
             // Two noise lines ahead of the image lines give noiseLines 2 and noiseSamples 32 + 16
             // = 48, and leave lines at 16.
             l.insert(l.begin(), {NoiseLine(32), NoiseLine(16)});
         },
         cdiCycleIndex::Set, 8, 2, 16, 2, 0, 48},
        {"stored values known and as the heads say, or not known",
         [](cdiIsmrmrdHeader&, std::vector<cdiIsmrmrdLine>& l) {
             // The survey accepts storedValues of 2 × samples × channels: 16 for an 8-sample,
             // one-coil line, and 64 for the 32-sample noise line; the fault cases reject 15, 17,
             // 0, and 32 for that noise line.
             for (std::size_t i = 0; i < l.size(); i += 2)
                 l[i].storedValues = 16;
             l.insert(l.begin(), NoiseLine(32));
             l[0].storedValues = 64;
         },
         cdiCycleIndex::Set, 8, 2, 16, 1, 0, 32},
        {"a navigator and a line of another encoding left out",
         [](cdiIsmrmrdHeader&, std::vector<cdiIsmrmrdLine>& l) {
             // The copy with flag 24 and the copy with encodingSpace 1 both land in otherLines
             // (2), so neither is taken as a duplicate of l[0] or l[1].
             cdiIsmrmrdLine navigator = l[0];
             navigator.SetFlag(24);
             cdiIsmrmrdLine other = l[1];
             other.encodingSpace = 1;
             l.push_back(navigator);
             l.push_back(other);
         },
         cdiCycleIndex::Set, 8, 2, 16, 0, 2, 0},
        {"readout oversampled twice",
         [](cdiIsmrmrdHeader& h, std::vector<cdiIsmrmrdLine>& l) {
             // With encodedNx 16 against reconNx 8, the survey reports nx 8, and the header it
             // keeps still says 16 (checked below).
             h.encodedNx = 16;
             for (cdiIsmrmrdLine& line : l)
                 line.samples = 16;
         },
         cdiCycleIndex::Set, 8, 2, 16, 0, 0, 0},
        {"samples discarded around the encoded ones",
         [](cdiIsmrmrdHeader&, std::vector<cdiIsmrmrdLine>& l) {
             for (cdiIsmrmrdLine& line : l) {
                 // 11 samples less 2 before and 1 after leave 8, the encoded width, so the line
                 // counts as whole.
                 line.samples = 11;
                 line.discardPre = 2;
                 line.discardPost = 1;
             }
         },
         cdiCycleIndex::Set, 8, 2, 16, 0, 0, 0},
        {"no slice limit: the slices the lines use",
         [](cdiIsmrmrdHeader& h, std::vector<cdiIsmrmrdLine>&) { h.sliceLimit = 0; },
         cdiCycleIndex::Set, 8, 2, 16, 0, 0, 0},
        {"cycles in the repetition counter",
         [](cdiIsmrmrdHeader&, std::vector<cdiIsmrmrdLine>& l) {
             // The lines are rebuilt with the cycle in the repetition counter and the set counter
             // left at 0, and this case passes Repetition to Of.
             l = Lines(cdiCycleIndex::Repetition);
         },
         cdiCycleIndex::Repetition, 8, 2, 16, 0, 0, 0},
        {"lines in any order",
         [](cdiIsmrmrdHeader&, std::vector<cdiIsmrmrdLine>& l) { std::swap(l[0], l[13]); },
         cdiCycleIndex::Set, 8, 2, 16, 0, 0, 0},
    };
    // Every case starts from a new Header() and Lines(), so no edit carries into the next case.
    for (const auto& c : cases) {
        cdiIsmrmrdHeader header = Header();
        std::vector<cdiIsmrmrdLine> lines = Lines();
        c.edit(header, lines);
        cdiIsmrmrdSurvey survey;
        std::string why;
        // ASSERT ends the test at the first rejected case and prints the survey's reason beside
        // the case name.
        ASSERT_TRUE(cdiIsmrmrdSurvey::Of(header, lines, c.cycles, survey, why))
            << c.name << ": " << why;
        EXPECT_EQ(survey.nx, c.nx) << c.name;
        EXPECT_EQ(survey.ny, 4) << c.name;
        EXPECT_EQ(survey.nz, c.nz) << c.name;
        EXPECT_EQ(survey.coils, 1) << c.name;
        EXPECT_EQ(survey.lines, c.lines) << c.name;
        EXPECT_EQ(survey.noiseLines, c.noiseLines) << c.name;
        EXPECT_EQ(survey.otherLines, c.otherLines) << c.name;
        EXPECT_EQ(survey.noiseSamples, c.noiseSamples) << c.name;
        // The survey holds its own copy of the header, compared here with the edited one.
        EXPECT_EQ(survey.header.encodedNx, header.encodedNx) << c.name;
    }
}

// One edit per case; the survey must refuse it, and its reason must begin with the expected text.
TEST(cdiIsmrmrdSurvey, EachFaultGivesItsOneReason)
{
    using H = cdiIsmrmrdHeader;
    using L = std::vector<cdiIsmrmrdLine>;
    const struct {
        const char* name;
        Edit edit;
        const char* why;
    } cases[] = {
        {"not Cartesian", [](H& h, L&) { h.cartesian = false; }, "its trajectory is not Cartesian"},
        {"3-D encoding", [](H& h, L&) { h.encodedNz = h.reconNz = 4; },
         "it is encoded in 3-D (matrix size z 4); only 2-D slices can be read"},
        {"phase encoding oversampled", [](H& h, L&) { h.encodedNy = 8; },
         "its encoded space has 8 phase-encoding lines, its reconstructed space 4; only the "
         "readout may be oversampled"},
        {"readout smaller than the image", [](H& h, L&) { h.encodedNx = 4; },
         "its encoded and reconstructed matrices do not fit: "},
        {"three cycles in the header", [](H& h, L&) { h.cycleLimit = 3; },
         "its header gives 3 values of the set counter (0 to 2), but a CDI dataset has 2 phase "
         "cycles"},
        {"a line without coils", [](H&, L& l) { l[0].channels = 0; },
         "line 1 of the file has no coil"},
        {"coils that change", [](H&, L& l) { l[1].channels = 2; },
         "line 2 of the file has 2 coils, but the lines before it have 1"},
        {"a short line", [](H&, L& l) { l[3].samples = 7; },
         "line 4 of the file has 7 samples, but the encoded matrix has 8"},
        {"more discarded than held", [](H&, L& l) { l[3].discardPre = 9; },
         "line 4 of the file discards 9 + 0 of its 8 samples"},
        {"read out in reverse", [](H&, L& l) { l[2].SetFlag(cdiIsmrmrdLine::Reverse); },
         "line 3 of the file is read out in reverse (as in EPI), which is not supported"},
        {"a second partition", [](H&, L& l) { l[5].partition = 1; },
         "line 6 of the file has kspace_encode_step_2 1; only 2-D slices can be read"},
        {"a line beyond the encoding", [](H&, L& l) { l[0].line = 4; },
         "line 1 of the file has kspace_encode_step_1 4, outside the 4 lines of the encoding"},
        {"a slice beyond the limit", [](H&, L& l) { l[0].slice = 2; },
         "line 1 of the file has slice 2, outside the header's limit of 2 slices"},
        {"a third cycle", [](H&, L& l) { l[0].Counter(cdiCycleIndex::Set) = 2; },
         "line 1 of the file has set 2, but a CDI dataset has 2 phase cycles (set 0 and 1)"},
        {"only noise", [](H&, L& l) { l.assign(3, NoiseLine(8)); },
         "it holds no image lines (3 noise lines, 0 others)"},
        {"cycles in another counter",
         [](H& h, L& l) {
             // With no cycle limit and the cycles held in the average counter while Of is asked
             // for Set, every line has set 0; the reason points at the average counter instead.
             h.cycleLimit = 0;
             l = Lines(cdiCycleIndex::Average);
         },
         "its lines have only set 0, but a CDI dataset has 2 phase cycles (set 0 and 1); their "
         "average counter has the values 0 and 1 (ismrmrd_cycle_index average)"},
        {"one cycle in the header", [](H& h, L&) { h.cycleLimit = 1; },
         "its lines have only set 0, but a CDI dataset has 2 phase cycles"},
        {"a line twice", [](H&, L& l) { l.push_back(l[5]); },
         "lines 6 and 17 of the file are the same line (slice 0, set 1, line 1)"},
        {"a line missing", [](H&, L& l) { l.erase(l.begin() + 9); },
         "1 of 16 lines are missing, the first: slice 1, set 0, line 1"},
        {"a line storing fewer values than its heads say", [](H&, L& l) { l[5].storedValues = 15; },
         "line 6 of the file holds 15 values, but its heads say 8 samples of 1 coil"},
        {"a line storing more", [](H&, L& l) { l[5].storedValues = 17; },
         "line 6 of the file holds 17 values, but its heads say 8 samples of 1 coil"},
        {"a line storing none", [](H&, L& l) { l[15].storedValues = 0; },
         "line 16 of the file holds 0 values, but its heads say 8 samples of 1 coil"},
        {"a noise line storing fewer",
         [](H&, L& l) {
             l.insert(l.begin(), NoiseLine(32));
             l[0].storedValues = 32;
         },
         "line 1 of the file holds 32 values, but its heads say 32 samples of 1 coil"},
        {"a slice missing", [](H&, L& l) { l.resize(8); },
         "8 of 16 lines are missing, the first: slice 1, set 0, line 0"},
    };
    // Each case starts again from the whole dataset and always asks for the set counter.
    for (const auto& c : cases) {
        cdiIsmrmrdHeader header = Header();
        std::vector<cdiIsmrmrdLine> lines = Lines();
        c.edit(header, lines);
        cdiIsmrmrdSurvey survey;
        std::string why;
        // EXPECT rather than ASSERT, so every case is run and each wrong answer is reported.
        EXPECT_FALSE(cdiIsmrmrdSurvey::Of(header, lines, cdiCycleIndex::Set, survey, why))
            << c.name;
        // rfind(c.why, 0) can only match at position 0, so it returns 0 exactly when why begins
        // with c.why.
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.name << ": " << why;
    }
}
