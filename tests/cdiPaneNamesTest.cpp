// Captions of panes: file names, with folders where two files share a name.
#include "cdiPaneNames.h"

#include <gtest/gtest.h>

TEST(cdiPaneNames, FoldersAreAddedOnlyWhereNamesRepeat)
{
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{"/data/a/Jz.dat", "/data/a/mag.nii.gz", ""}, {"Jz.dat", "mag.nii.gz", ""}},
        {{"/data/run1/Jz.dat", "/data/run2/Jz.dat", "/data/run1/mag.dat"},
         {"run1/Jz.dat", "run2/Jz.dat", "mag.dat"}},
        // Folders of one name: as far up as the paths differ.
        {{"/x/s1/out/Jz.dat", "/x/s2/out/Jz.dat"}, {"s1/out/Jz.dat", "s2/out/Jz.dat"}},
        // The same file twice is the same name; a third of that name differs.
        {{"/d/Jz.dat", "/d/Jz.dat", "/e/Jz.dat"}, {"d/Jz.dat", "d/Jz.dat", "e/Jz.dat"}},
        // One path the tail of another: the shorter gives all it has.
        {{"Jz.dat", "/d/Jz.dat"}, {"Jz.dat", "d/Jz.dat"}},
        {{"//a//b.dat"}, {"b.dat"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> names = cdiPaneNames(c.paths);
        EXPECT_EQ(names, c.names) << c.paths[0];
    }
}
