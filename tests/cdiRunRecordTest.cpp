// Tests of the run record: times, the JSON it holds, and which files count as written by a run.
#include "cdiRunRecord.h"

#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cdiTestUtil.h"

namespace {

std::chrono::system_clock::time_point At(long long milliseconds)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(milliseconds));
}

} // namespace

TEST(cdiRunRecord, TimesAreUtcIso8601WithMilliseconds)
{
    const struct {
        long long milliseconds;
        const char* text;
    } cases[] = {{0, "1970-01-01T00:00:00.000Z"},
                 {1500, "1970-01-01T00:00:01.500Z"},
                 {951782400123LL, "2000-02-29T00:00:00.123Z"},
                 {1797328799999LL, "2026-12-15T09:59:59.999Z"}};
    for (const auto& c : cases)
        EXPECT_EQ(cdiRunRecords::IsoTime(At(c.milliseconds)), c.text);
}

TEST(cdiRunRecord, JsonHoldsWhatRanOnWhatAndHowItEnded)
{
    TempDir folder(true);
    std::ofstream("run.cdi") << "B_Nx 64\nB_FOV 0.25\nBx1_slice_plane coronal\nB_FOV 0.5\n";
    std::ofstream("input.raw") << "abc";
    cdiVariables vars;
    std::ifstream parameters("run.cdi");
    vars.Read(parameters);

    cdiRunRecord record;
    record.start = At(1000);
    record.end = At(3500);
    record.parameterFile = "run.cdi";
    record.parameters = &vars;
    record.inputs = {"input.raw", "absent.raw"};
    record.outputs = {"Jz.dat"};
    record.stageTimes.reconstruction = 1.5;
    record.errors = {"The raw file 'absent.raw' of the By dataset is missing or short."};
    const nlohmann::json json = nlohmann::json::parse(cdiRunRecords::ToJson(record));

    EXPECT_EQ(json["start"], "1970-01-01T00:00:01.000Z");
    EXPECT_EQ(json["end"], "1970-01-01T00:00:03.500Z");
    EXPECT_EQ(json["parameterFile"]["name"], "run.cdi");
    EXPECT_EQ(json["parameters"]["B_Nx"], 64);
    EXPECT_EQ(json["parameters"]["B_FOV"], 0.5);
    EXPECT_EQ(json["parameters"]["Bx1_slice_plane"], "coronal");
    EXPECT_EQ(json["parameters"].size(), 3u);
    EXPECT_EQ(json["inputs"][0]["size"], 3);
    EXPECT_EQ(json["inputs"][0]["sha256"],
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(json["inputs"][1]["missing"], true);
    EXPECT_EQ(json["outputs"], nlohmann::json({"Jz.dat"}));
    EXPECT_EQ(json["stageSeconds"]["reconstruction"], 1.5);
    EXPECT_EQ(json["status"], "stopped");
    EXPECT_EQ(json["errors"].size(), 1u);
    EXPECT_FALSE(json.contains("threads"));

    record.completed = true;
    record.errors.clear();
    record.threads = "3";
    const nlohmann::json completed = nlohmann::json::parse(cdiRunRecords::ToJson(record));
    EXPECT_EQ(completed["status"], "completed");
    EXPECT_EQ(completed["threads"], "3");
}

TEST(cdiRunRecord, WrittenSinceLeavesOutOldAndMissingFiles)
{
    TempDir folder(true);
    std::ofstream("old.dat") << "x";
    std::ofstream("new.dat") << "y";
    utimbuf old{};
    old.actime = old.modtime = 1000000000; // 2001
    ASSERT_EQ(utime("old.dat", &old), 0);
    const auto since = std::chrono::system_clock::now() - std::chrono::seconds(5);
    EXPECT_EQ(cdiRunRecords::WrittenSince({"old.dat", "new.dat", "absent.dat"}, since),
              std::vector<std::string>({"new.dat"}));
}

TEST(cdiRunRecord, WriteReplacesTheRecordWhole)
{
    TempDir folder(true);
    cdiRunRecord record;
    record.parameterFile = "none.cdi";
    std::string error;
    ASSERT_TRUE(cdiRunRecords::Write("run.json", record, error)) << error;
    std::ifstream in("run.json");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(nlohmann::json::parse(text.str())["parameterFile"]["missing"], true);
    EXPECT_FALSE(cdiRunRecords::Write("no/such/folder/run.json", record, error));
    EXPECT_EQ(error, "Cannot write the file no/such/folder/run.json.");
}
