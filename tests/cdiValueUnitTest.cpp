// The unit of a volume file's values: sidecar, run record and file name, and
// their failures, which pass on to the next source.
#include "cdiValueUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cdiRunSizes.h"
#include "cdiTestUtil.h"

namespace {

void Write(const TempDir& dir, const std::string& name, const std::string& text)
{
    std::ofstream(dir.File(name), std::ios::binary) << text;
}

const char* const SquareMetres = "A/m\u00b2";

} // namespace

TEST(cdiValueUnit, SidecarThenRunRecordThenName)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // written beside the volume
        const char* volume;
        std::string unit;
    };
    const std::string record =
        R"j({"status": "completed", "outputs": ["magBxc1.dat", {"name": "Jz.dat", "unit": "A/(m*mm)"},)j"
        R"j( {"name": "phasBxc1.dat", "Units": "rad"}, {"name": "odd.dat", "unit": 3}]})j";
    const Case cases[] = {
        {"NIfTI with its sidecar",
         {{"Jz.json", R"j({"Quantity": "current density Jz", "Units": "A/(m*mm)"})j"}},
         "Jz.nii.gz",
         "A/(m*mm)"},
        {"uncompressed NIfTI", {{"magBxc1.json", R"j({"Units": "a.u."})j"}}, "magBxc1.nii", "a.u."},
        {"squares shown as such",
         {{"Jz.json", R"j({"Units": "A/m^2"})j"}},
         "Jz.nii.gz",
         SquareMetres},
        {"a ratio shows no unit", {{"bmaskBx.json", R"j({"Units": "1"})j"}}, "bmaskBx.nii.gz", ""},
        {"NIfTI without sidecar: the name", {}, "Jz.nii.gz", SquareMetres},
        {"NIfTI without sidecar, other name", {}, "magBxc1.nii.gz", ""},
        {"broken sidecar: the name",
         {{"Jz.json", R"j({"Units": "A/(m*cm)")j"}},
         "Jz.nii.gz",
         SquareMetres},
        {"sidecar without Units",
         {{"phasBxc1.json", R"j({"Quantity": "phase"})j"}},
         "phasBxc1.nii.gz",
         ""},
        {"sidecar with a number for Units",
         {{"Jz.json", R"j({"Units": 2})j"}},
         "Jz.nii.gz",
         SquareMetres},
        {"sidecar that is an array", {{"Jz.json", R"j(["A/(m*cm)"])j"}}, "Jz.nii.gz", SquareMetres},
        {"empty sidecar", {{"Jz.json", ""}}, "Jz.nii.gz", SquareMetres},
        {".dat with a sidecar beside it",
         {{"phasBxc1.json", R"j({"Units": "rad"})j"}},
         "phasBxc1.dat",
         "rad"},
        {".dat in a run's folder", {{"run.json", record}}, "Jz.dat", "A/(m*mm)"},
        {".dat named with Units in the record", {{"run.json", record}}, "phasBxc1.dat", "rad"},
        {".dat named without a unit", {{"run.json", record}}, "magBxc1.dat", ""},
        {".dat with a number as unit", {{"run.json", record}}, "odd.dat", ""},
        {".dat not among the outputs", {{"run.json", record}}, "Jz_true.dat", SquareMetres},
        {"sidecar before run record",
         {{"run.json", record}, {"Jz.json", R"j({"Units": "A/m^2"})j"}},
         "Jz.dat",
         SquareMetres},
        {"broken run record", {{"run.json", R"j({"outputs": [)j"}}, "Jz.dat", SquareMetres},
        {"run record without outputs",
         {{"run.json", R"j({"status": "stopped"})j"}},
         "Jz.dat",
         SquareMetres},
        {"the record's outputUnits",
         {{"run.json",
           R"j({"outputs": ["phasBxc1.dat"], "outputUnits": {"phasBxc1.dat": "rad"}})j"}},
         "phasBxc1.dat",
         "rad"},
        {"outputUnits without the file: its outputs",
         {{"run.json",
           R"j({"outputUnits": {"magBxc1.dat": "a.u."}, "outputs": [{"name": "Jz.dat", "unit": "A/(m*mm)"}]})j"}},
         "Jz.dat",
         "A/(m*mm)"},
        {"outputUnits that is no object",
         {{"run.json", R"j({"outputUnits": ["Jz.dat", "T"]})j"}},
         "Jz.dat",
         SquareMetres},
        {"run record does not name NIfTI units", {{"run.json", record}}, "phasBxc1.nii.gz", ""},
        {".vtk with its sidecar",
         {{"magBxc1.json", R"j({"Units": "a.u."})j"}},
         "magBxc1.vtk",
         "a.u."},
        {"no JSON at all", {}, "Jz_true.dat", SquareMetres},
        {"a folder named like the sidecar", {}, "dir.dat", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& [name, text] : c.files)
            Write(dir, name, text);
        if (std::string(c.volume) == "dir.dat")
            std::filesystem::create_directory(dir.Path() / "dir.json");
        EXPECT_EQ(cdiValueUnit(dir.File(c.volume)), c.unit);
    }
}

// What the viewer reads beside a volume (its sidecar, the run's parameter file) is
// read only from regular files: a named pipe in their place, with or without a
// process holding it open, is passed over at once instead of holding the viewer.
TEST(cdiValueUnit, OnlyRegularFilesAreReadBesideAVolume)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("Jz.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.File("a.cdi").c_str(), 0600), 0);
    std::ofstream(dir.File("b.cdi")) << "B_Nx 16\nB_Ny 8\nB_Nz 2\n";
    std::ofstream(dir.File("big.json")) << std::string(100, ' ') << "{}";
    // A writer that keeps the pipe open and sends nothing.
    const int writer = ::open(dir.File("Jz.json").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cdiValueUnit(dir.File("Jz.dat")), "A/m\u00b2"); // from the name
    cdiRunSizes sizes;
    ASSERT_TRUE(cdiFindRunSizes(dir.Path().string(), sizes));
    EXPECT_EQ(sizes.parameterFile, dir.File("b.cdi"));
    EXPECT_EQ(sizes.nx, 16);
    std::string text;
    EXPECT_FALSE(cdiReadRegularFile(dir.File("Jz.json"), 1000, text));
    EXPECT_FALSE(cdiReadRegularFile("/dev/zero", 1000, text));
    EXPECT_FALSE(cdiReadRegularFile(dir.File("big.json"), 101, text));
    EXPECT_TRUE(cdiReadRegularFile(dir.File("big.json"), 102, text));
    EXPECT_EQ(text, std::string(100, ' ') + "{}");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    ::close(writer);
}

TEST(cdiValueUnit, DisplayFormOfUnits)
{
    const std::pair<const char*, const char*> cases[] = {
        {"A/m^2", "A/m\u00b2"},
        {"m^3", "m\u00b3"},
        {"A/(m*mm)", "A/(m*mm)"},
        {"1", ""},
        {"", ""},
        {"a.u.", "a.u."},
        {"s^-1", "s^-1"},
        {"x^", "x^"},
    };
    for (const auto& [unit, shown] : cases)
        EXPECT_EQ(cdiUnitForDisplay(unit), shown) << unit;
}

TEST(cdiValueUnit, UnitsOfARealRunsFiles)
{
    // The files of cdi process --nifti, with the length unit in millimetres.
    TempDir dir;
    const std::string run = std::string(CDI_EXE) + " phantom " + dir.File("run") +
                            " --size 32x32x4 >/dev/null && " + CDI_EXE + " process --nifti " +
                            "--length-unit mm " + dir.File("run/phantom.cdi") + " >/dev/null";
    ASSERT_EQ(std::system(run.c_str()), 0) << run;
    const std::pair<const char*, const char*> files[] = {
        {"Jz.nii.gz", "A/(m*mm)"}, {"Jz.dat", "A/(m*mm)"}, {"phasBxc1.nii.gz", "rad"},
        {"magBxc1.dat", "a.u."},   {"bmaskBx.nii.gz", ""}, {"Jz_true.dat", SquareMetres},
    };
    for (const auto& [name, unit] : files)
        EXPECT_EQ(cdiValueUnit(dir.File("run/" + std::string(name))), unit) << name;

    // Without NIfTI files there are no sidecars: the units come from run.json.
    const std::string plain = std::string(CDI_EXE) + " phantom " + dir.File("plain") +
                              " --size 32x32x4 -q && " + CDI_EXE + " process -q --noise-maps " +
                              dir.File("plain/phantom.cdi");
    ASSERT_EQ(std::system(plain.c_str()), 0) << plain;
    const std::pair<const char*, const char*> dats[] = {
        {"Jz.dat", SquareMetres},      {"phasByc2.dat", "rad"}, {"sigmaBx.dat", "T"},
        {"sigmaJz.dat", SquareMetres}, {"bmaskBy.dat", ""},
    };
    for (const auto& [name, unit] : dats)
        EXPECT_EQ(cdiValueUnit(dir.File("plain/" + std::string(name))), unit) << name;
}
