// A run record read back for the report: its fields, the parameters as a run read them,
// and records that are broken or of something else.
#include "cdiReportRecord.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cdiTestUtil.h"

namespace {

// Replaces any file at path with text. The stream is flushed and closed when it goes out of scope,
// so the file is complete before a test reads it.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
}

// A record as a run writes it: the second input is only marked missing, the thread count is a
// string, the description keeps its two leading spaces, and the stage times come in the JSON's
// alphabetical key order, not in the order a run takes them.
const char* const Record = R"json({
  "end": "2026-12-15T18:04:09.984Z",
  "errors": ["First problem.", "Second problem."],
  "inputs": [{"name": "a.raw", "sha256": "abc", "size": 12}, {"name": "b.raw", "missing": true}],
  "outputs": ["magBxc1.dat", "Jz.dat"],
  "outputUnits": {"Jz.dat": "A/(m*mm)"},
  "parameterFile": {"name": "run.cdi", "sha256": "def", "size": 99},
  "parameters": {"B_FOV": 0.1, "B_Nx": 64, "B_Ny": 32, "B_Nz": 4, "Tc": 0.02,
                 "cdi_description": "  My run", "gamma": 42576000, "unwrap_dimension": 1},
  "program": {"name": "cdi", "version": "0.2.000"},
  "stageSeconds": {"acquisition": 0.5, "currentDensity": 0.25, "reconstruction": 1.25,
                   "total": 2.0},
  "start": "2026-12-15T18:04:01.500Z",
  "status": "stopped",
  "threads": "3"
}
)json";

} // namespace

TEST(cdiReportRecord, ReadsEveryFieldTheReportShows)
{
    TempDir dir;
    WriteText(dir.File("run.json"), Record);
    cdiReportRecord record;
    std::string error;
    // Read fills record and returns true. On false, error holds the reason, which gtest prints
    // here.
    ASSERT_TRUE(cdiReportRecord::Read(dir.File("run.json"), record, error)) << error;
    // The status is "stopped", so Completed() is false, even though the record also lists errors.
    EXPECT_FALSE(record.Completed());
    EXPECT_EQ(record.status, "stopped");
    EXPECT_EQ(record.errors, (std::vector<std::string>{"First problem.", "Second problem."}));
    EXPECT_EQ(record.version, "0.2.000");
    EXPECT_EQ(record.start, "2026-12-15T18:04:01.500Z");
    EXPECT_EQ(record.threads, "3");
    ASSERT_EQ(record.inputs.size(), 2u);
    EXPECT_EQ(record.inputs[0].name, "a.raw");
    EXPECT_EQ(record.inputs[0].size, 12u);
    EXPECT_EQ(record.inputs[0].sha256, "abc");
    EXPECT_TRUE(record.inputs[1].missing);
    EXPECT_EQ(record.parameterFile.name, "run.cdi");
    // Wrote answers from the outputs list alone: bmaskBx.dat is not listed there, so it counts as
    // not written.
    EXPECT_TRUE(record.Wrote("Jz.dat"));
    EXPECT_FALSE(record.Wrote("bmaskBx.dat"));
    EXPECT_EQ(record.outputUnits.at("Jz.dat"), "A/(m*mm)");
    // Parameter gives a parameter's value as text, a number included, and an empty string for a
    // name the record does not hold.
    EXPECT_EQ(record.Parameter("B_Nx"), "64");
    EXPECT_EQ(record.Parameter("nothing"), "");
    // Stage times in the order a run takes them, not the record's.
    ASSERT_EQ(record.stageSeconds.size(), 4u);
    // Alphabetically, reconstruction would come third (acquisition, currentDensity,
    // reconstruction, total). In run order it comes second, so index 1 shows the reordering.
    EXPECT_EQ(record.stageSeconds[1].first, "reconstruction");
    EXPECT_DOUBLE_EQ(record.Seconds("total"), 2.0);
    // A stage the record does not hold gives a negative value rather than zero, so callers can
    // tell a missing time from a zero one.
    EXPECT_LT(record.Seconds("missing"), 0.0);
    // The record has no "noise" key.
    EXPECT_FALSE(record.haveNoise);

    cdiVariables vars;
    // Variables fills the parameter structure from the record's "parameters" object, with each
    // value converted to its field's type.
    record.Variables(vars);
    EXPECT_EQ(vars.B_Nx, 64);
    EXPECT_EQ(vars.B_Ny, 32);
    EXPECT_EQ(vars.B_Nz, 4);
    EXPECT_DOUBLE_EQ(vars.B_FOV, 0.1);
    EXPECT_DOUBLE_EQ(vars.gamma, 42576000.0);
    EXPECT_EQ(vars.unwrap_dimension, 1);
    EXPECT_STREQ(vars.cdi_description, "  My run");
}

TEST(cdiReportRecord, RefusesWhatIsNoRunRecord)
{
    TempDir dir;
    // The JSON is cut off after a key.
    WriteText(dir.File("broken.json"), "{\"status\": ");
    // This is valid JSON but not an object, and it is refused with the same message as broken
    // text.
    WriteText(dir.File("list.json"), "[1, 2]");
    // An object without "status" is refused even though it parses.
    WriteText(dir.File("nostatus.json"), "{\"program\": {}}");
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {dir.File("none.json"), "there is no run record "},
        {dir.File("broken.json"), "cannot be read as JSON"},
        {dir.File("list.json"), "cannot be read as JSON"},
        {dir.File("nostatus.json"), "does not say how the run ended"},
        {dir.Path().string(), "there is no run record "}, // a folder
    };
    // Each case needs only the given fragment somewhere in the error, so the path named in the
    // message may vary.
    for (const auto& c : cases) {
        cdiReportRecord record;
        std::string error;
        EXPECT_FALSE(cdiReportRecord::Read(c.path, record, error)) << c.path;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.path << ": " << error;
    }
}

TEST(cdiReportRecord, FieldsOfTheWrongKindAreLeftOut)
{
    TempDir dir;
    WriteText(
        dir.File("run.json"),
        R"({"status": "completed", "errors": [1, "x"], "inputs": "none", "outputs": [3, "Jz.dat"],
                  "threads": 2, "stageSeconds": {"total": "fast"}, "noise": []})");
    cdiReportRecord record;
    std::string error;
    ASSERT_TRUE(cdiReportRecord::Read(dir.File("run.json"), record, error)) << error;
    EXPECT_TRUE(record.Completed());
    // Entries of the wrong type are dropped one by one, not the whole list: the number 1 goes and
    // "x" stays.
    EXPECT_EQ(record.errors, std::vector<std::string>{"x"});
    // A string where a list belongs leaves inputs empty rather than failing Read.
    EXPECT_TRUE(record.inputs.empty());
    EXPECT_EQ(record.outputs, std::vector<std::string>{"Jz.dat"});
    // A thread count given as a number is not converted to text; the field stays empty.
    EXPECT_EQ(record.threads, "");
    // A stage time that is no number is dropped, which here leaves no stages at all.
    EXPECT_TRUE(record.stageSeconds.empty());
    // A noise value that is an array rather than an object counts as no noise.
    EXPECT_FALSE(record.haveNoise);
}
