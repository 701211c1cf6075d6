// The viewer's load decisions without a window: checks, messages and volumes.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "cdiMemory.h"
#include "cdiNiftiFile.h"
#include "cdiTestUtil.h"
#include "cdiVTKWriter.h"
#include "cdiVolumeLoad.h"

namespace {

using Decision = cdiLoadOutcome::Decision;

// Builds a request as the viewer's load form would fill it: the file name is the name and
// extension joined by a dot, so Request("a", "") gives "a.", and the size boxes default to 4 x 3 x
// 2.
cdiLoadRequest Request(const std::string& name, const std::string& extension,
                       const std::string& nx = "4", const std::string& ny = "3",
                       const std::string& nz = "2")
{
    return {name + "." + extension, extension, nx, ny, nz};
}

// A raw or VTK file's bytes for a ramp volume.
std::string FileBytes(int nx, int ny, int nz, bool vtk)
{
    // A ramp in storage order, x fastest: value i sits at x + nx * (y + ny * z). For 4 x 3 x 2,
    // (3, 2, 1) is index 3 + 4 * (2 + 3) = 23, which holds 23.5. The half keeps every value
    // non-zero, so a volume left at zeros cannot pass.
    cdiScalarDataset volume(nx, ny, nz);
    for (std::size_t i = 0; i < volume.Size(); ++i)
        volume.Data()[i] = static_cast<double>(i) + 0.5;
    cdiVTKWriter writer;
    writer.SetSize(nx, ny, nz);
    std::ostringstream out;
    // The VTK form carries a header with its sizes; the raw form is the values alone, 8 bytes
    // each.
    if (vtk)
        writer.WriteFile(out, volume);
    else
        writer.WriteRawBinary(out, volume);
    return out.str();
}

// Runs the two steps of a load in their order, the check and then the read, over an in-memory
// stream instead of a file, so no file on disk is needed.
cdiLoadOutcome Load(const cdiLoadRequest& request, const std::string& bytes)
{
    cdiLoadOutcome outcome = cdiCheckLoad(request);
    std::istringstream in(bytes);
    cdiReadLoad(request, outcome, &in, static_cast<long long>(bytes.size()));
    return outcome;
}

// Sets an environment variable while it lives.
class Environment {
  public:
    // had records whether the variable existed at all, so the destructor can tell an unset
    // variable from an empty one and unset it again.
    Environment(const char* variable, const char* value) : name(variable)
    {
        const char* old = std::getenv(variable);
        had = old != nullptr;
        if (had)
            previous = old;
        setenv(variable, value, 1);
    }
    ~Environment()
    {
        if (had)
            setenv(name, previous.c_str(), 1);
        else
            unsetenv(name);
    }

  private:
    // The caller's pointer is kept, not a copy, so the string passed in must outlive the object;
    // the tests pass constants.
    const char* name;
    std::string previous;
    bool had = false;
};

} // namespace

// Only cdiCheckLoad runs here, so each refusal comes from the request alone. Errors about
// unreadable numbers also go to the console; the extension, sign and size refusals do not. Each
// bad field gives its own line, and the extension test is case-sensitive ("DAT" is refused).
TEST(cdiVolumeLoad, RefusalsBeforeReading)
{
    const struct {
        cdiLoadRequest request;
        std::vector<std::string> errors;
        std::vector<std::string> console;
    } cases[] = {
        {Request("a", "DAT"),
         {"Error: Only .dat, .vtk, .nii and .nii.gz files can be loaded, not \"a.DAT\""},
         {}},
        {Request("a", ""),
         {"Error: Only .dat, .vtk, .nii and .nii.gz files can be loaded, not \"a.\""},
         {}},
        {Request("a", "dat", "4", "3", ""),
         {"Error: Could not load a.dat: Nz must be a whole number, not \"\""},
         {"Error: Could not load a.dat: Nz must be a whole number, not \"\""}},
        {Request("a", "dat", "x", "3.5", "abc"),
         {"Error: Could not load a.dat: Nx must be a whole number, not \"x\"",
          "Error: Could not load a.dat: Ny must be a whole number, not \"3.5\"",
          "Error: Could not load a.dat: Nz must be a whole number, not \"abc\""},
         {"Error: Could not load a.dat: Nx must be a whole number, not \"x\"",
          "Error: Could not load a.dat: Ny must be a whole number, not \"3.5\"",
          "Error: Could not load a.dat: Nz must be a whole number, not \"abc\""}},
        {Request("a", "dat", "4", "99999999999999999999", "2"),
         {"Error: Could not load a.dat: Ny must be a whole number, not \"99999999999999999999\""},
         {"Error: Could not load a.dat: Ny must be a whole number, not \"99999999999999999999\""}},
        {Request("a", "dat", "4", "0", "-2"),
         {"Error: Nx, Ny and Nz must be positive, not 4 x 0 x -2"},
         {}},
        {Request("a", "dat", "65536", "65536", "1"),
         {"Error: A volume of 65536 x 65536 x 1 values is too large (at most 2147483647 values)"},
         {}},
    };
    // Streaming the file name labels which case failed.
    for (const auto& c : cases) {
        const cdiLoadOutcome outcome = cdiCheckLoad(c.request);
        EXPECT_EQ(outcome.decision, Decision::Refused) << c.request.fileName;
        EXPECT_EQ(outcome.errors, c.errors) << c.request.fileName;
        EXPECT_EQ(outcome.consoleLines, c.console) << c.request.fileName;
    }

    // The fields' own conversion takes blanks before the number and a sign.
    const cdiLoadOutcome signs = cdiCheckLoad(Request("a", "dat", " 4", "+3", "2"));
    EXPECT_EQ(signs.decision, Decision::Loaded);
    EXPECT_EQ(signs.nx, 4);
    EXPECT_EQ(signs.ny, 3);
}

TEST(cdiVolumeLoad, RawAndVTKFilesLoadTheirValues)
{
    // The raw volume is 4 * 3 * 2 * 8 = 192 bytes. The 5 trailing bytes are fewer than one more
    // value, and the load still succeeds with no error.
    const cdiLoadOutcome raw = Load(Request("m", "dat"), FileBytes(4, 3, 2, false) + "extra");
    ASSERT_EQ(raw.decision, Decision::Loaded);
    EXPECT_TRUE(raw.errors.empty());
    EXPECT_EQ(raw.volume.GetNx(), 4);
    EXPECT_EQ(raw.volume.GetValue(3, 2, 1), 23.5);

    // A VTK file takes its sizes from its DIMENSIONS line, whatever is typed.
    const cdiLoadOutcome vtk = Load(Request("m", "vtk", "x", "", "-1"), FileBytes(5, 2, 3, true));
    ASSERT_EQ(vtk.decision, Decision::Loaded);
    EXPECT_TRUE(vtk.vtk);
    EXPECT_EQ(vtk.nx, 5);
    EXPECT_EQ(vtk.ny, 2);
    EXPECT_EQ(vtk.nz, 3);
    EXPECT_EQ(vtk.volume.GetValue(4, 1, 2), 29.5);
}

TEST(cdiVolumeLoad, FilesThatDoNotHoldTheVolumeAreRefused)
{
    const std::string vtk = FileBytes(5, 2, 3, true);
    // The first case cuts the raw file to 191 bytes: 23 whole values of 8 bytes and a partial one,
    // so 23 values are counted, not 24. A DIMENSIONS line of 65536 x 65536 x 2 (8589934592 values)
    // is unusable, while 2000 x 2000 x 500 (2000000000 values) is within 2147483647, so that file
    // is instead refused as short.
    const struct {
        cdiLoadRequest request;
        std::string bytes;
        std::string error;
    } cases[] = {
        {Request("m", "dat"), FileBytes(4, 3, 2, false).substr(0, 191),
         "Error: m.dat holds 23 values, fewer than Nx x Ny x Nz = 4 x 3 x 2 = 24"},
        {Request("m", "dat"), "",
         "Error: m.dat holds 0 values, fewer than Nx x Ny x Nz = 4 x 3 x 2 = 24"},
        {Request("m", "vtk"), vtk.substr(0, vtk.size() - 1),
         "Error: m.vtk holds fewer than the 5 x 2 x 3 values of its DIMENSIONS line"},
        {Request("m", "vtk"), vtk.substr(0, 100),
         "Error: m.vtk holds fewer than the 5 x 2 x 3 values of its DIMENSIONS line"},
        {Request("m", "vtk"), "DIMENSIONS 65536 65536 2\n",
         "Error: m.vtk has no usable DIMENSIONS line"},
        {Request("m", "vtk"), "DIMENSIONS 2000 2000 500\n",
         "Error: m.vtk holds fewer than the 2000 x 2000 x 500 values of its DIMENSIONS line"},
        {Request("m", "vtk"), "# vtk\nDIMENSIONS 2 2\n",
         "Error: m.vtk has no usable DIMENSIONS line"},
        {Request("m", "vtk"), std::string(100000, 'x'),
         "Error: m.vtk has no usable DIMENSIONS line"},
        {Request("m", "vtk"), "", "Error: m.vtk has no usable DIMENSIONS line"},
    };
    for (const auto& c : cases) {
        const cdiLoadOutcome outcome = Load(c.request, c.bytes);
        EXPECT_EQ(outcome.decision, Decision::Refused) << c.error;
        EXPECT_EQ(outcome.errors, std::vector<std::string>{c.error});
    }
}

// cdiLoadVolumeFile opens the file itself. A raw file that cannot be opened gives OpenFailed with
// a zero-filled volume of the typed 4 x 3 x 2 = 24 values. A VTK file that cannot be opened is
// refused outright, since its sizes would come from the file.
TEST(cdiVolumeLoad, UnopenableRawFileGivesZerosAndUnopenableVTKFileIsRefused)
{
    TempDir dir(true);
    std::filesystem::create_directory("folder.dat");
    ASSERT_EQ(mkfifo("pipe.dat", 0600), 0); // opening it for reading would wait for a writer
    for (const char* name : {"missing", "folder", "pipe"}) {
        const cdiLoadOutcome raw = cdiLoadVolumeFile(Request(name, "dat"));
        EXPECT_EQ(raw.decision, Decision::OpenFailed) << name;
        // The box names the file and why it could not be opened.
        ASSERT_EQ(raw.errors.size(), 1u) << name;
        // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the reason that
        // follows depends on the case.
        EXPECT_EQ(raw.errors[0].rfind(
                      std::string("Error: Could not open the file ") + name + ".dat: ", 0),
                  0u)
            << raw.errors[0];
        // Guards the wording against the misspelling "Cound".
        EXPECT_EQ(raw.errors[0].find("Cound"), std::string::npos);
        ASSERT_EQ(raw.volume.Size(), 24u);
        for (std::size_t i = 0; i < raw.volume.Size(); ++i)
            EXPECT_EQ(raw.volume.Data()[i], 0.0);
    }
    EXPECT_EQ(cdiLoadVolumeFile(Request("missing", "dat")).errors,
              std::vector<std::string>{
                  "Error: Could not open the file missing.dat: No such file or directory"});
    EXPECT_EQ(cdiLoadVolumeFile(Request("folder", "dat")).errors,
              std::vector<std::string>{
                  "Error: Could not open the file folder.dat: it is no regular file"});
    const cdiLoadOutcome vtk = cdiLoadVolumeFile(Request("missing", "vtk"));
    EXPECT_EQ(vtk.decision, Decision::Refused);

    // The same path with a real file loads, so the failures above come from the file and not from
    // the request.
    std::ofstream("there.dat", std::ios::binary) << FileBytes(4, 3, 2, false);
    EXPECT_EQ(cdiLoadVolumeFile(Request("there", "dat")).decision, Decision::Loaded);
}

TEST(cdiVolumeLoad, VolumeThatDoesNotFitInMemoryIsRefusedBeforeAllocating)
{
    // The limit is in MiB: 1 MiB is 1048576 bytes, or 131072 values of 8 bytes. 200 * 200 * 4 =
    // 160000 values take 1280000 bytes, about 1.2 MiB, so that load is refused. The 24-value load
    // still fits.
    Environment cap(cdiMemory::LimitVariable, "1");
    // 1 MiB holds 131072 values; a file of 200 x 200 x 4 values asks for 1.2 MiB.
    const cdiLoadOutcome big =
        Load(Request("m", "dat", "200", "200", "4"), FileBytes(200, 200, 4, false));
    EXPECT_EQ(big.decision, Decision::Refused);
    ASSERT_EQ(big.errors.size(), 1u);
    EXPECT_EQ(big.errors[0],
              "Error: Not enough memory for a volume of 200 x 200 x 4: about 1.2 MiB is "
              "needed, but only 1.0 MiB is available");
    const cdiLoadOutcome small = Load(Request("m", "dat"), FileBytes(4, 3, 2, false));
    EXPECT_EQ(small.decision, Decision::Loaded);
}

TEST(cdiVolumeLoad, UnusableMemorySettingRefusesEveryLoad)
{
    // A limit that is not a whole number refuses every load, however small, and the message quotes
    // the setting as typed.
    Environment cap(cdiMemory::LimitVariable, "1.5");
    const cdiLoadOutcome small = Load(Request("m", "dat"), FileBytes(4, 3, 2, false));
    EXPECT_EQ(small.decision, Decision::Refused);
    ASSERT_EQ(small.errors.size(), 1u);
    EXPECT_EQ(small.errors[0], "Error: Not enough memory for a volume of 4 x 3 x 2: "
                               "CDI_MEMORY_LIMIT_MB is '1.5'; it must be a whole number of MiB "
                               "from 1 to 17592186044415.");
}

TEST(cdiVolumeLoad, RawFileWithMoreValuesLoadsWithAWarningNamingSizesThatFit)
{
    struct Case {
        int nx, ny, nz;
        long long values;
        const char* warning; // empty: none
    };
    // Each case gives the value count and the expected warning. 48 values are exactly 4 x 4 x 3,
    // so Nz = 3 is offered. 33 values have no product using these sizes. 8192 values are offered
    // as 4 x 2 x 1024 and 64 x 64 x 2.
    const Case cases[] = {
        {4, 4, 2, 32, ""},
        {4, 4, 2, 48,
         "Warning: v.dat holds 48 values, more than 4 x 4 x 2 = 32; "
         "would fit: 4 x 4 x 3"},
        {4, 4, 2, 33,
         "Warning: v.dat holds 33 values, more than 4 x 4 x 2 = 32; "
         "no Nx x Ny x Nz of these sizes fits"},
        {4, 2, 1, 8192,
         "Warning: v.dat holds 8192 values, more than 4 x 2 x 1 = "
         "8; would fit: 4 x 2 x 1024, 64 x 64 x 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        cdiLoadRequest request;
        request.fileName = "v.dat";
        request.extension = "dat";
        request.nxText = std::to_string(c.nx);
        request.nyText = std::to_string(c.ny);
        request.nzText = std::to_string(c.nz);
        cdiLoadOutcome outcome = cdiCheckLoad(request);
        // Zero bytes serve as the file, since only their count matters; 8 bytes make one value.
        const std::string bytes(static_cast<std::size_t>(8 * c.values), '\0');
        std::istringstream in(bytes);
        cdiReadLoad(request, outcome, &in, static_cast<long long>(bytes.size()));
        EXPECT_EQ(outcome.decision, cdiLoadOutcome::Decision::Loaded);
        // Even with extra values, the volume keeps the typed Nz; the warning only suggests sizes.
        EXPECT_EQ(outcome.volume.GetNz(), c.nz);
        if (*c.warning)
            EXPECT_EQ(outcome.warnings, std::vector<std::string>{c.warning});
        else
            EXPECT_TRUE(outcome.warnings.empty());
    }
}

// The ramp 0.25 * i - 3 runs from -3 to 11.75, so signs and fractions must survive the round trip
// through both plain and gzip-compressed NIfTI.
TEST(cdiVolumeLoad, NiftiFilesLoadWithTheSizesOfTheirHeader)
{
    TempDir folder(true);
    cdiScalarDataset volume(5, 4, 3);
    for (std::size_t i = 0; i < volume.Size(); ++i)
        volume.Data()[i] = 0.25 * static_cast<double>(i) - 3.0;
    std::string error;
    for (const char* name : {"jz.nii", "jz.nii.gz"})
        ASSERT_TRUE(cdiWriteNifti(name, volume, cdiNiftiGeometry(), error)) << error;

    // The viewer splits "jz.nii.gz" into the name "jz.nii" and the extension "gz".
    // The typed sizes do not count.
    for (const auto& request :
         {Request("jz", "nii", "1", "1", ""), Request("jz.nii", "gz", "x", "1", "1")}) {
        SCOPED_TRACE(request.fileName);
        const cdiLoadOutcome outcome = cdiLoadVolumeFile(request);
        ASSERT_EQ(outcome.decision, cdiLoadOutcome::Decision::Loaded);
        EXPECT_TRUE(outcome.nifti);
        EXPECT_EQ(outcome.nx, 5);
        EXPECT_EQ(outcome.ny, 4);
        EXPECT_EQ(outcome.nz, 3);
        // All 5 * 4 * 3 = 60 values are compared, in storage order.
        EXPECT_EQ(std::vector<double>(outcome.volume.Data(), outcome.volume.Data() + 60),
                  std::vector<double>(volume.Data(), volume.Data() + 60));
    }
    // A NIfTI name that is no NIfTI file, or no file at all, is refused with the reason.
    std::ofstream("bad.nii") << "not an image";
    // A file with the NIfTI name but other contents, and a missing one, are both refused, not
    // treated as failed opens with zeros; only the "Error: " prefix of the reason is fixed.
    for (const auto& request : {Request("bad", "nii"), Request("missing", "nii")}) {
        const cdiLoadOutcome outcome = cdiLoadVolumeFile(request);
        EXPECT_EQ(outcome.decision, cdiLoadOutcome::Decision::Refused) << request.fileName;
        ASSERT_EQ(outcome.errors.size(), 1u);
        EXPECT_EQ(outcome.errors[0].rfind("Error: ", 0), 0u) << outcome.errors[0];
    }
}
