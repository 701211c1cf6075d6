// Tests of what the run plan finds out about ISMRMRD raw files before anything is read.
#include "cdiIsmrmrdInputs.h"
#include "cdiIsmrmrdSource.h"

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cdiPhantom.h"
#include "cdiRunPlan.h"
#include "cdiTestUtil.h"
#include "cdiVariables.h"

// The cases show that a B_FOV given in metres, centimetres or millimetres all match a 300 mm file
// (0.3, 30 and 300). A gap of 0.001 mm is accepted, while 0.1 mm is refused, as are 0.25 and 3.0.
TEST(cdiIsmrmrdInputs, FieldOfViewMayBeGivenInMetresCentimetresOrMillimetres)
{
    // bFov is the value as the input gives it, fovMm is the file's field of view in millimetres,
    // and same is the expected answer.
    const struct {
        double bFov, fovMm;
        bool same;
    } cases[] = {{0.3, 300.0, true},   {30.0, 300.0, true}, {300.0, 300.0, true},
                 {0.25, 300.0, false}, {3.0, 300.0, false}, {0.3, 300.001, true},
                 {0.3, 300.1, false},  {0.0, 0.0, true},    {0.1, 100.00000149, true}};
    for (const auto& c : cases)
        EXPECT_EQ(cdiIsmrmrdInputs::SameFieldOfView(c.bFov, c.fovMm), c.same)
            << c.bFov << " against " << c.fovMm << " mm";
}

TEST(cdiIsmrmrdInputs, CycleIndexKeyNamesACounter)
{
    cdiVariables vars;
    // The index starts as Phase so the next check proves that CycleIndex overwrote it with Set
    // when the key is absent.
    cdiCycleIndex index = cdiCycleIndex::Phase;
    ASSERT_TRUE(cdiIsmrmrdInputs::CycleIndex(vars, index));
    EXPECT_EQ(index, cdiCycleIndex::Set); // not given
    std::istringstream text("ismrmrd_cycle_index repetition");
    vars.Read(text);
    ASSERT_TRUE(cdiIsmrmrdInputs::CycleIndex(vars, index));
    EXPECT_EQ(index, cdiCycleIndex::Repetition);
    // A counter name outside the accepted list makes CycleIndex return false, and the run plan
    // then reports it as its last problem.
    std::istringstream bad("ismrmrd_cycle_index echo");
    vars.Read(bad);
    EXPECT_FALSE(cdiIsmrmrdInputs::CycleIndex(vars, index));
    const cdiRunPlan plan = cdiRunPlan::Make(vars);
    ASSERT_FALSE(plan.Problems().empty());
    EXPECT_EQ(plan.Problems().back(), "ismrmrd_cycle_index is 'echo'; it must be one of set, "
                                      "repetition, contrast, phase, average, segment.");
}

// ReadingBytes takes the survey and a thread count, which the comment at the later call ties to
// slices held per thread.
TEST(cdiIsmrmrdInputs, ReadingBytesGrowWithTheCoilsAndTheirThreads)
{
    cdiIsmrmrdSurvey survey;
    survey.nx = survey.ny = 256;
    survey.nz = 16;
    survey.header.encodedNx = 512;
    survey.coils = 1;
    // 256 × 256 × 16 = 1,048,576 voxels, so one coil with four threads must need at least 48 bytes
    // per voxel and stay within 1 MiB above that.
    const std::uint64_t voxels = 256ULL * 256 * 16;
    // One coil: its k-space of both cycles in single precision and four volumes.
    const std::uint64_t one = cdiIsmrmrdInputs::ReadingBytes(survey, 4);
    EXPECT_GE(one, voxels * (16 + 32));
    EXPECT_LT(one, voxels * (16 + 32) + (1u << 20));
    survey.coils = 8;
    survey.noiseSamples = 1024;
    const std::uint64_t eight = cdiIsmrmrdInputs::ReadingBytes(survey, 1);
    EXPECT_GE(eight, voxels * (8 * 16 + 32));
    // With eight coils, going from one thread to four must raise the estimate.
    EXPECT_GT(cdiIsmrmrdInputs::ReadingBytes(survey, 4), eight); // slices per thread
    // With 65535 coils and 65535 slices, the estimate must still come out far above the base
    // volume rather than small.
    survey.coils = 65535;
    survey.nz = 65535;
    EXPECT_GT(cdiIsmrmrdInputs::ReadingBytes(survey, 256), voxels * 1000);
}

TEST(cdiIsmrmrdInputs, PlanMarksIsmrmrdFilesByContentAndNeedsTheirMemory)
{
    const TempDir folder(true);
    cdiPhantom::Options options;
    options.nx = options.ny = 64;
    options.nz = 2;
    options.format = cdiPhantom::Options::Format::Ismrmrd;
    options.coils = 6;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(".", error)) << error;
    // A name that does not say HDF5.
    std::filesystem::rename(cdiPhantom::IsmrmrdFile, "scan.7");
    // Both datasets point at the same file but name different groups, Bx and By.
    std::istringstream text("B_Nx 64 B_Ny 64 B_Nz 2 B_FOV 0.1 B_slice_thickness 0.005 "
                            "gamma 42.576e6 Tc 0.02 process01 1 Bx1_filename scan.7 "
                            "Bx1_ismrmrd_group Bx By1_filename scan.7 By1_ismrmrd_group By");
    cdiVariables vars;
    vars.Read(text);
    const cdiRunPlan plan = cdiRunPlan::Make(vars);
    EXPECT_TRUE(plan.Problems().empty()) << (plan.Problems().empty() ? "" : plan.Problems()[0]);
    ASSERT_EQ(plan.datasets.size(), 2u);
    for (const cdiDataset& dataset : plan.datasets) {
        // The cast fails unless the plan opened the dataset as an ISMRMRD source, which also
        // carries the survey of coils and noise lines.
        const auto* source = dynamic_cast<const cdiIsmrmrdSource*>(dataset.source.get());
        ASSERT_NE(source, nullptr) << dataset.name;
        EXPECT_EQ(source->Survey().coils, 6);
        EXPECT_EQ(source->Survey().noiseLines, cdiPhantom::NoiseLines);
        EXPECT_EQ(dataset.ismrmrdGroup, dataset.name);
    }
    const auto* first = dynamic_cast<const cdiIsmrmrdSource*>(plan.datasets[0].source.get());
    ASSERT_NE(first, nullptr);
    // The plan's peak memory must cover at least a single-threaded read of the first file.
    EXPECT_GE(plan.peakBytes, cdiIsmrmrdInputs::ReadingBytes(first->Survey(), 1));
    // Without the acquisition the raw files are not looked at.
    std::istringstream later("process01 0");
    vars.Read(later);
    for (const cdiDataset& dataset : cdiRunPlan::Make(vars).datasets)
        EXPECT_EQ(dataset.source, nullptr);
}

// A header whose field of view differs along x and y is read: B_FOV_y must give the y
// extent (B_FOV standing for both is refused with a line that names the key).
TEST(cdiIsmrmrdInputs, FieldOfViewAlongYComesFromItsOwnKey)
{
    const TempDir folder(true);
    cdiPhantom::Options options;
    options.nx = 64;
    options.ny = 48;
    options.nz = 2;
    // This gives a y extent of 0.075 m over 48 rows, against 0.1 m over 64 columns for x.
    options.fovY = 0.075;
    options.format = cdiPhantom::Options::Format::Ismrmrd;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(".", error)) << error;
    const std::string base = "B_Nx 64 B_Ny 48 B_Nz 2 B_FOV 0.1 B_slice_thickness 0.005 "
                             "gamma 42.576e6 Tc 0.02 process01 1 Bx1_filename phantom.h5 "
                             "Bx1_ismrmrd_group Bx By1_filename phantom.h5 By1_ismrmrd_group By ";
    const struct {
        const char* keys;
        const char* problem; // "" for none
    } cases[] = {
        {"B_FOV_y 0.075", ""},
        {"B_FOV 100 B_FOV_y 75", ""}, // both in millimetres
        // B_FOV_y is taken in the unit of B_FOV.
        {"B_FOV_y 75", "B_FOV_y is 75, but the ISMRMRD file 'phantom.h5' of the Bx dataset has "
                       "a field of view of 75 mm (0.075 in metres) along y."},
        {"", "B_FOV (which serves y too) is 0.1, but the ISMRMRD file 'phantom.h5' of the Bx "
             "dataset has a field of view of 75 mm (0.075 in metres) along y; give it as "
             "B_FOV_y."},
        {"B_FOV_y 0.08", "B_FOV_y is 0.08, but the ISMRMRD file 'phantom.h5' of the Bx dataset "
                         "has a field of view of 75 mm (0.075 in metres) along y."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        std::istringstream text(base + c.keys);
        cdiVariables vars;
        vars.Read(text);
        const cdiRunPlan plan = cdiRunPlan::Make(vars);
        const std::vector<std::string> problems = plan.Problems();
        // An empty problem string means the plan must accept these keys.
        if (*c.problem == '\0') {
            EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems[0]);
            // For example, 0.075 / 48 = 0.0015625 m, or 75 / 48 = 1.5625 when the keys are in
            // millimetres.
            EXPECT_DOUBLE_EQ(plan.dy, vars.B_FOV_y / 48);
            // Both pixel sizes are 0.0015625 m, so the ratio is 1; comparing the ratio keeps the
            // check independent of the unit B_FOV is given in.
            EXPECT_DOUBLE_EQ(plan.dx / plan.dy, (0.1 / 64) / (0.075 / 48));
        } else {
            ASSERT_FALSE(problems.empty());
            // Only the first problem is compared, and it names the Bx dataset because that one is
            // checked before By.
            EXPECT_EQ(problems[0], c.problem);
        }
    }
}
