// Tests of the conversion of a run's raw files to ISMRMRD and of its new parameter file.
#include "cdiConversion.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cdiPhantom.h"
#include "cdiRunPlan.h"
#include "cdiTestUtil.h"
#include "cdiVariables.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
    // Binary mode keeps the bytes exact, so the raw and parameter files can be compared before and
    // after a failed conversion.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(cdiConversion, RewriteParametersReplacesOnlyTheKeysGiven)
{
    // The cases show the rules. A rewritten line loses its indentation and trailing comment. A
    // missing key is appended with its own "\n", even when the text had none. Duplicates collapse
    // into the first line's place. Comment lines, and words that only end in the key, stay as they
    // are.
    const struct {
        const char* name;
        const char* text;
        std::vector<std::pair<std::string, std::string>> values;
        const char* expected;
    } cases[] = {
        {"a key's line",
         "# run\nBx1_filename P1.7\nB_Nx 64\n",
         {{"Bx1_filename", "d.h5"}},
         "# run\nBx1_filename d.h5\nB_Nx 64\n"},
        {"indented, with a comment after",
         "  Bx1_filename P1.7 # raw\ngamma 1\n",
         {{"Bx1_filename", "d.h5"}},
         "Bx1_filename d.h5\ngamma 1\n"},
        {"a key not there is added at the end",
         "B_Nx 64",
         {{"Bx1_ismrmrd_group", "Bx"}},
         "B_Nx 64\nBx1_ismrmrd_group Bx\n"},
        {"a key given twice keeps one line",
         "byte_swap 1\nB_Nx 8\nbyte_swap 1\n",
         {{"byte_swap", "0"}},
         "byte_swap 0\nB_Nx 8\n"},
        {"comments and words that merely contain a key stay",
         "# Bx1_filename old\nnoBx1_filename x\n",
         {{"Bx1_filename", "d.h5"}},
         "# Bx1_filename old\nnoBx1_filename x\nBx1_filename d.h5\n"},
    };
    // The case name is streamed so a failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(cdiConversion::RewriteParameters(c.text, c.values), c.expected) << c.name;
}

TEST(cdiConversion, HeaderTakesTheRunsGeometryInMillimetres)
{
    // Worked numbers: B_FOV 0.24 gives 240 mm in metres, 2.4 in centimetres and 0.24 in
    // millimetres, so the factor is 1000, 10 or 1. The z field of view is one slice thickness,
    // 0.004 × 1000 = 4 = 240/60, not Nz slices. The resonance is 42.576e6 × 3 = 127728000 Hz.
    std::istringstream text("B_Nx 128 B_Ny 64 B_Nz 6 B_FOV 0.24 B_slice_thickness 0.004\n"
                            "gamma 42.576e6 magnet 3 Tc 0.02 By1_slice_plane coronal "
                            "By1_freq_direction si\n");
    cdiVariables vars;
    vars.Read(text);
    // The second dataset is By, so the By1_ slice plane and frequency direction become user
    // strings 1 and 2.
    const cdiDataset by = cdiDatasetsOf(vars)[1];
    for (const auto& unit : {std::make_pair(cdiLengthUnit::Metre, 240.0),
                             std::make_pair(cdiLengthUnit::Centimetre, 2.4),
                             std::make_pair(cdiLengthUnit::Millimetre, 0.24)}) {
        const cdiIsmrmrdHeader h = cdiConversion::HeaderOf(vars, by, unit.first);
        EXPECT_EQ(h.encodedNx, 128);
        EXPECT_EQ(h.reconNx, 128);
        EXPECT_EQ(h.encodedNy, 64);
        EXPECT_EQ(h.sliceLimit, 6);
        EXPECT_EQ(h.cycleLimit, 2);
        EXPECT_EQ(h.cycleIndex, cdiCycleIndex::Set);
        EXPECT_DOUBLE_EQ(h.reconFovMm[0], unit.second);
        EXPECT_DOUBLE_EQ(h.reconFovMm[1], unit.second);
        EXPECT_DOUBLE_EQ(h.reconFovMm[2], unit.second / 60.0);
        EXPECT_EQ(h.resonanceHz, 127728000);
        ASSERT_EQ(h.userStrings.size(), 3u);
        EXPECT_EQ(h.userStrings[1].second, "coronal");
        EXPECT_EQ(h.userStrings[2].second, "si");
    }
    // A field of view of its own along y.
    std::istringstream fovY("B_Nx 128 B_Ny 96 B_FOV 0.24 B_FOV_y 0.18\n");
    cdiVariables rectangular;
    rectangular.Read(fovY);
    // The By dataset from the first parameters is used with the new ones. B_FOV_y 0.18 sets y to
    // 180 mm in both the recon and the encoded field, while x stays at 240.
    const cdiIsmrmrdHeader h = cdiConversion::HeaderOf(rectangular, by, cdiLengthUnit::Metre);
    EXPECT_DOUBLE_EQ(h.reconFovMm[0], 240.0);
    EXPECT_DOUBLE_EQ(h.reconFovMm[1], 180.0);
    EXPECT_DOUBLE_EQ(h.encodedFovMm[1], 180.0);
}

TEST(cdiConversion, RefusesToOverwriteItsInputsAndLeavesNoFileWhenItFails)
{
    const TempDir folder;
    cdiPhantom::Options options;
    options.nx = options.ny = 16;
    options.nz = 2;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
    const fs::path cdi = folder.Path() / cdiPhantom::ParameterFile;
    cdiVariables vars;
    ASSERT_TRUE(vars.Read(cdi.string().c_str()));
    cdiRunPlan plan = cdiRunPlan::Make(vars);
    plan.folder = folder.Path().string();
    // The parameter text and the Bx raw bytes are kept to show that no failure touches the inputs.
    const std::string text = ReadText(cdi);
    const std::string rawBx = ReadText(folder.Path() / "phantomBx.raw");
    // The before hook runs just ahead of the conversion. Cases share one folder, so the shortened
    // phantomBy.raw stays short for every case after it. The mkfifo case makes f.cdi a named pipe
    // with nothing reading it.
    const struct {
        const char* name;
        std::string output, parameters;
        std::function<void()> before;
        const char* error;
    } cases[] = {
        {"over a raw file", folder.File("phantomBy.raw"), folder.File("new.cdi"), [] {},
         "is the raw file of the By dataset"},
        {"over its parameter file", folder.File("d.h5"), cdi.string(), [] {},
         "would replace the one it is made from"},
        {"a raw file too short", folder.File("d.h5"), folder.File("d.cdi"),
         [&] { fs::resize_file(folder.Path() / "phantomBy.raw", 1000); },
         "The raw file 'phantomBy.raw' of the By dataset is missing or short"},
        {"into a folder that is not there", folder.File("no/d.h5"), folder.File("no/d.cdi"), [] {},
         "Cannot write the file d.h5: No such file or directory."},
        {"its parameter file over a raw file", folder.File("d.h5"), folder.File("phantomBy.raw"),
         [] {}, "The file phantomBy.raw is the raw file of the By dataset"},
        {"its parameter file into a pipe that nothing reads", folder.File("d.h5"),
         folder.File("f.cdi"), [&] { ASSERT_EQ(::mkfifo(folder.File("f.cdi").c_str(), 0600), 0); },
         "Cannot write the file f.cdi: Is a named pipe (FIFO) that nothing reads."},
    };
    // After each failure, the Bx raw file and the parameter file are unchanged, neither d.h5 nor
    // d.cdi exists, and no file with ".tmp-" in its name is left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        cdiConversion::Result result;
        EXPECT_FALSE(cdiConversion::ToIsmrmrd(vars, plan, text, c.output, c.parameters,
                                              cdiLengthUnit::Metre, result, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(ReadText(folder.Path() / "phantomBx.raw"), rawBx);
        EXPECT_EQ(ReadText(cdi), text);
        EXPECT_FALSE(fs::exists(folder.File("d.h5")));
        EXPECT_FALSE(fs::exists(folder.File("d.cdi")));
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
    }
    // ISMRMRD's lines map onto this program's k-space for even matrices only.
    cdiRunPlan odd = plan;
    // With nx 15 and the phantom's 16 x 2, the message reads "15 x 16 x 2"; no output file may
    // appear.
    odd.nx = 15;
    cdiConversion::Result result;
    EXPECT_FALSE(cdiConversion::ToIsmrmrd(vars, odd, text, folder.File("d.h5"),
                                          folder.File("d.cdi"), cdiLengthUnit::Metre, result,
                                          error));
    EXPECT_EQ(error, "The sizes 15 x 16 x 2 have an odd side; ISMRMRD files are written for even "
                     "matrices only.");
    EXPECT_FALSE(fs::exists(folder.File("d.h5")));
}
