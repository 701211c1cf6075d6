// Sizes of a run's volumes from the .cdi file in their folder.
#include "cdiRunSizes.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cdiTestUtil.h"

// Each case writes its files into a fresh folder and checks which .cdi file is chosen. In "the
// first usable one" the files are written in the order c, a, b. a.cdi has no B_Nx or B_Ny, so
// b.cdi is expected with 5, 7, 3 rather than c.cdi with 4, 4, 4. The choice therefore follows name
// order and not the order of creation. A zero size counts as missing.
TEST(cdiRunSizes, FirstParameterFileWithPositiveSizesInNameOrder)
{
    // One folder's contents and the expected result; nx, ny, nz and from are checked only when
    // found is true.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> files; // name, text
        bool found;
        int nx, ny, nz;
        const char* from;
    };
    const Case cases[] = {
        {"empty folder", {}, false, 0, 0, 0, ""},
        {"no .cdi file", {{"run.txt", "B_Nx 8\nB_Ny 8\nB_Nz 2\n"}}, false, 0, 0, 0, ""},
        {"one run", {{"run.cdi", "B_Nx 8\nB_Ny 6\nB_Nz 2\n"}}, true, 8, 6, 2, "run.cdi"},
        {"sizes missing or zero",
         {{"a.cdi", "B_Nx 8\nB_Ny 0\nB_Nz 2\n"}, {"b.cdi", "gamma 1\n"}},
         false,
         0,
         0,
         0,
         ""},
        {"the first usable one",
         {{"c.cdi", "B_Nx 4\nB_Ny 4\nB_Nz 4\n"},
          {"a.cdi", "B_Nz 3\n"},
          {"b.cdi", "B_Nx 5\nB_Ny 7\nB_Nz 3\n"}},
         true,
         5,
         7,
         3,
         "b.cdi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& [name, text] : c.files)
            std::ofstream(dir.File(name)) << text;
        cdiRunSizes sizes;
        // ASSERT stops the whole test on a wrong answer, since the sizes are meaningless when
        // found is wrong.
        ASSERT_EQ(cdiFindRunSizes(dir.Path().string(), sizes), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(sizes.nx, c.nx);
        EXPECT_EQ(sizes.ny, c.ny);
        EXPECT_EQ(sizes.nz, c.nz);
        // parameterFile holds a full path inside the temporary folder, so only its last component
        // is compared.
        EXPECT_EQ(std::filesystem::path(sizes.parameterFile).filename(), c.from);
    }
    cdiRunSizes sizes;
    // A folder that does not exist gives false instead of failing in another way.
    EXPECT_FALSE(cdiFindRunSizes("/no-such-folder-for-cdi", sizes));
}

// Only present files are listed, in a fixed pane order; unknown names such as x.dat and truth maps
// ending in _true are left out. With Jx and Jy both present, Jmag leads and bmaskBx is dropped. Jx
// without Jy is treated as a Jz run, in which the Jx file is not shown.
TEST(cdiRunSizes, ViewerFilesOfARunInPaneOrder)
{
    const struct {
        const char* what;
        std::vector<std::string> present;
        std::vector<std::string> opened;
    } cases[] = {
        {"a run",
         {"bmaskBy.dat", "Jz.dat", "magBxc1.dat", "magByc1.dat", "bmaskBx.dat", "x.dat"},
         {"Jz.dat", "magBxc1.dat", "magByc1.dat", "bmaskBx.dat", "bmaskBy.dat"}},
        {"with noise maps and the truth",
         {"Jz.dat", "magBxc1.dat", "sigmaJz.dat", "Jz_true.dat"},
         {"Jz.dat", "magBxc1.dat", "sigmaJz.dat"}},
        {"a run of three orientations",
         {"Jz.dat", "Jx.dat", "Jy.dat", "Jmag.dat", "divJ.dat", "magBxc1.dat", "bmaskBx.dat"},
         {"Jmag.dat", "Jx.dat", "Jy.dat", "Jz.dat", "divJ.dat", "magBxc1.dat"}},
        {"three orientations with noise maps",
         {"Jz.dat", "Jx.dat", "Jy.dat", "Jmag.dat", "divJ.dat", "sigmadivJ.dat", "magBxc1.dat"},
         {"Jmag.dat", "Jx.dat", "Jy.dat", "Jz.dat", "divJ.dat", "sigmadivJ.dat"}},
        {"Jx without Jy is a run of two",
         {"Jz.dat", "Jx.dat", "magBxc1.dat"},
         {"Jz.dat", "magBxc1.dat"}},
        {"a run of Bz alone",
         {"fieldBz.dat", "Jx_inplane.dat", "Jy_inplane.dat", "Jmag_inplane.dat", "Jx_projected.dat",
          "Jy_projected.dat", "Jmag_projected.dat", "magBzc1.dat", "bmaskBz.dat", "Jx_true.dat"},
         {"fieldBz.dat", "Jmag_projected.dat", "Jx_projected.dat", "Jy_projected.dat",
          "Jmag_inplane.dat", "magBzc1.dat"}},
        {"a phantom's truth alone is no run", {"Jz_true.dat"}, {}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const std::string& name : c.present)
            std::ofstream(dir.File(name)) << "x";
        std::vector<std::string> expected;
        for (const std::string& name : c.opened)
            expected.push_back(dir.File(name));
        EXPECT_EQ(cdiRunViewerFiles(dir.Path().string()), expected);
    }
}
