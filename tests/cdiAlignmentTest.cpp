// Tests of the translate keys found for a phantom whose datasets were written misaligned.
#include "cdiAlignment.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cdiPhantom.h"
#include "cdiRunPlan.h"
#include "cdiTestUtil.h"
#include "cdiVariables.h"

namespace {

// The phantom written into dir and aligned.
cdiAlignment AlignPhantom(const cdiPhantom::Options& options, const TempDir& dir)
{
    std::string error;
    EXPECT_TRUE(cdiPhantom(options).Write(dir.Path().string(), error)) << error;
    cdiVariables vars;
    EXPECT_TRUE(vars.Read(dir.File(cdiPhantom::ParameterFile).c_str()));
    cdiRunPlan plan = cdiRunPlan::Make(vars);
    plan.folder = dir.Path().string();
    return cdiAlignment::Find(vars, plan);
}

// The phantom as cdi phantom writes it by default: its noise too.
cdiPhantom::Options DefaultPhantom()
{
    cdiPhantom::Options options;
    options.noise = 0.01;
    return options;
}

} // namespace

TEST(cdiAlignment, RecoversKnownShiftsOfThePhantom)
{
    // By is written shifted (and Bz where given); the keys found must undo the shift,
    // from the keys it has (By's translate keys) and those of Bx.
    const struct {
        double shiftBy[3];
        double translateBx[3];
        double translateBy[3];
        int dimensions;
        double shiftBz[3];
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 2, {0, 0, 0}},
        {{8, 8, 0}, {0, 0, 0}, {0, 0, 0}, 2, {0, 0, 0}},
        {{-8, -8, 0}, {0, 0, 0}, {0, 0, 0}, 2, {0, 0, 0}},
        {{8, -8, 0}, {0, 0, 0}, {0, 0, 0}, 2, {0, 0, 0}},
        {{-8, 8, 0}, {0, 0, 0}, {0, 0, 0}, 2, {0, 0, 0}},
        {{3, -5, 0}, {0, 0, 0}, {0, 0, 0}, 2, {0, 0, 0}},
        {{-1, 0, 0}, {2, -1, 0}, {1, 1, 0}, 2, {0, 0, 0}},
        {{5, 2, 0}, {0, 0, 0}, {0, 0, 0}, 3, {-7, 4, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "By shifted by " << c.shiftBy[0] << ", " << c.shiftBy[1] << ", dimensions "
                     << c.dimensions << ", Bz shifted by " << c.shiftBz[0] << ", " << c.shiftBz[1]);
        cdiPhantom::Options options = DefaultPhantom();
        options.dimensions = c.dimensions;
        for (int a = 0; a < 3; ++a) {
            options.shiftBy[a] = c.shiftBy[a];
            options.shiftBz[a] = c.shiftBz[a];
            options.translateBx[a] = c.translateBx[a];
            options.translateBy[a] = c.translateBy[a];
        }
        TempDir dir;
        const cdiAlignment alignment = AlignPhantom(options, dir);
        ASSERT_TRUE(alignment.problem.empty()) << alignment.problem;
        ASSERT_EQ(alignment.datasets.size(), static_cast<std::size_t>(c.dimensions - 1));
        for (const cdiDatasetAlignment& found : alignment.datasets) {
            SCOPED_TRACE(found.name);
            ASSERT_TRUE(found.found) << found.problem;
            const bool isBy = found.name == "By";
            const double* shift = isBy ? c.shiftBy : c.shiftBz;
            for (int a = 0; a < 2; ++a) {
                // The Bz dataset of the phantom has no translate keys of its own.
                const double keys = isBy ? c.translateBy[a] : 0.0;
                EXPECT_TRUE(found.axisFound[a]);
                // Bx's keys move both alike: they drop out.
                EXPECT_NEAR(found.translate[a], keys - shift[a], 0.1) << "axis " << a;
            }
            // The disk is the same on every slice: z cannot be told and keeps its key.
            EXPECT_FALSE(found.axisFound[2]);
            EXPECT_GT(found.confidence, 0.1);
        }
    }
}

TEST(cdiAlignment, AnEmptyDatasetCannotBeAligned)
{
    TempDir dir;
    cdiPhantom::Options options = DefaultPhantom();
    options.nx = options.ny = 64;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(dir.Path().string(), error)) << error;
    // The By raw file keeps its size but holds only zeros.
    const std::string raw = dir.File("phantomBy.raw");
    const std::string zeros(ReadFileText(raw).size(), '\0');
    std::ofstream(raw, std::ios::binary | std::ios::trunc) << zeros;
    cdiVariables vars;
    ASSERT_TRUE(vars.Read(dir.File(cdiPhantom::ParameterFile).c_str()));
    cdiRunPlan plan = cdiRunPlan::Make(vars);
    plan.folder = dir.Path().string();
    const cdiAlignment alignment = cdiAlignment::Find(vars, plan);
    ASSERT_EQ(alignment.datasets.size(), 1u);
    EXPECT_FALSE(alignment.datasets[0].found);
    EXPECT_FALSE(alignment.AnyFound());
    const std::vector<std::string> lines = alignment.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "# By cannot be aligned with Bx: the volume to align is empty or the same "
                        "everywhere.");
    // Nothing found: the parameters are written back as they were.
    const std::string text = ReadFileText(dir.File(cdiPhantom::ParameterFile));
    EXPECT_EQ(alignment.Rewrite(text), text);
}

TEST(cdiAlignment, AMissingRawFileIsTheReason)
{
    TempDir dir;
    cdiPhantom::Options options = DefaultPhantom();
    options.nx = options.ny = 32;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(dir.Path().string(), error)) << error;
    std::filesystem::remove(dir.File("phantomBx.raw"));
    cdiVariables vars;
    ASSERT_TRUE(vars.Read(dir.File(cdiPhantom::ParameterFile).c_str()));
    cdiRunPlan plan = cdiRunPlan::Make(vars);
    plan.folder = dir.Path().string();
    const cdiAlignment alignment = cdiAlignment::Find(vars, plan);
    EXPECT_NE(alignment.problem.find("'phantomBx.raw' of the Bx dataset is missing or short"),
              std::string::npos)
        << alignment.problem;
    EXPECT_TRUE(alignment.datasets.empty());
}

TEST(cdiAlignment, RewriteSetsTheKeysFoundAndKeepsEveryOtherLine)
{
    cdiAlignment alignment;
    cdiDatasetAlignment by;
    by.name = "By";
    by.found = true;
    by.translate[0] = -3.004;
    by.translate[1] = 2.5;
    by.translate[2] = 1.0;
    by.axisFound[0] = by.axisFound[1] = true; // z not found: its line stays
    alignment.datasets.push_back(by);
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"B_Nx 64\nBy1_translate_x 0\nBy1_translate_y 7 # old\nBy1_translate_z 4\n",
         "B_Nx 64\nBy1_translate_x -3.00\nBy1_translate_y 2.50\nBy1_translate_z 4\n"},
        {"B_Nx 64\r\n  By1_translate_x 1\r\n", "B_Nx 64\r\n  By1_translate_x -3.00\r\n"
                                               "By1_translate_y 2.50\n"},
        {"B_Nx 64", "B_Nx 64\nBy1_translate_x -3.00\nBy1_translate_y 2.50\n"},
        {"# By1_translate_x 9\nBy1_translate_xx 1\n",
         "# By1_translate_x 9\nBy1_translate_xx 1\nBy1_translate_x -3.00\nBy1_translate_y 2.50\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(alignment.Rewrite(c.text), c.expected);
    }
    const std::vector<std::string> lines = alignment.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "By1_translate_x -3.00");
    EXPECT_EQ(lines[1], "By1_translate_y 2.50");
    EXPECT_EQ(lines[2], "# By1_translate_z stays 1.00: the Bx magnitude does not change along z.");
}

TEST(cdiAlignment, RecoversShiftsAcrossSlicesWhereTheObjectChangesAlongZ)
{
    // The tilted cylinder moves from slice to slice, so a shift along z shows too; its
    // 16 slices leave shifts of up to 7 slices unambiguous.
    const double shifts[][3] = {{0, 0, 5}, {0, 0, -7}, {6, -4, 7}, {-8, 8, -5}};
    for (const auto& shift : shifts) {
        SCOPED_TRACE(testing::Message()
                     << "shifted by " << shift[0] << ", " << shift[1] << ", " << shift[2]);
        cdiPhantom::Options options = DefaultPhantom();
        options.tiltDegrees = 30.0;
        options.nz = 16;
        for (int a = 0; a < 3; ++a)
            options.shiftBy[a] = options.shiftBz[a] = shift[a];
        TempDir dir;
        const cdiAlignment alignment = AlignPhantom(options, dir);
        ASSERT_TRUE(alignment.problem.empty()) << alignment.problem;
        ASSERT_EQ(alignment.datasets.size(), 2u);
        for (const cdiDatasetAlignment& found : alignment.datasets) {
            SCOPED_TRACE(found.name);
            ASSERT_TRUE(found.found) << found.problem;
            for (int a = 0; a < 3; ++a) {
                EXPECT_TRUE(found.axisFound[a]);
                EXPECT_NEAR(found.translate[a], -shift[a], 0.1) << "axis " << a;
            }
        }
    }
}
