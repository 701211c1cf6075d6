// Tests of the run record: times, the JSON it holds, and which files count as written by a run.
#include "cdiRunRecord.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cdiTestUtil.h"

namespace {

// The time point that many milliseconds after the system clock's epoch.
std::chrono::system_clock::time_point At(long long milliseconds)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(milliseconds));
}

} // namespace

// IsoTime writes UTC with exactly three digits of milliseconds, zero-padded, and a trailing Z. The
// cases include a leap day and a time at 999 ms, which must not round up to the next second.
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
    // Passing true makes the folder the current directory, so the relative file names below land
    // in it.
    TempDir folder(true);
    // B_FOV is given twice and the later 0.5 wins. The three distinct keys give the three entries
    // checked below.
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
    // absent.raw does not exist, so it is recorded with "missing" instead of a size and hash.
    record.inputs = {"input.raw", "absent.raw"};
    record.outputs = {"Jz.dat"};
    record.stageTimes.reconstruction = 1.5;
    record.errors = {"The raw file 'absent.raw' of the By dataset is missing or short."};
    // ToJson returns text, which is parsed back here to check fields rather than formatting.
    const nlohmann::json json = nlohmann::json::parse(cdiRunRecords::ToJson(record));

    EXPECT_EQ(json["start"], "1970-01-01T00:00:01.000Z");
    EXPECT_EQ(json["end"], "1970-01-01T00:00:03.500Z");
    EXPECT_EQ(json["parameterFile"]["name"], "run.cdi");
    EXPECT_EQ(json["parameters"]["B_Nx"], 64);
    EXPECT_EQ(json["parameters"]["B_FOV"], 0.5);
    EXPECT_EQ(json["parameters"]["Bx1_slice_plane"], "coronal");
    EXPECT_EQ(json["parameters"].size(), 3u);
    // The three bytes "abc" written to input.raw above.
    EXPECT_EQ(json["inputs"][0]["size"], 3);
    // The digest the test expects of those three bytes.
    EXPECT_EQ(json["inputs"][0]["sha256"],
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(json["inputs"][1]["missing"], true);
    EXPECT_EQ(json["outputs"], nlohmann::json({"Jz.dat"}));
    EXPECT_EQ(json["stageSeconds"]["reconstruction"], 1.5);
    // The status follows the completed flag alone; it is false by default, so this record says
    // "stopped".
    EXPECT_EQ(json["status"], "stopped");
    EXPECT_EQ(json["errors"].size(), 1u);
    // With threads left empty, the key is left out, not written as an empty string.
    EXPECT_FALSE(json.contains("threads"));

    record.completed = true;
    record.errors.clear();
    record.threads = "3";
    // The same record serialised again after the changes: status and threads follow them.
    const nlohmann::json completed = nlohmann::json::parse(cdiRunRecords::ToJson(record));
    EXPECT_EQ(completed["status"], "completed");
    EXPECT_EQ(completed["threads"], "3");
}

TEST(cdiRunRecord, TextThatIsNotUtf8IsRecordedAsLatin1)
{
    TempDir folder(true);
    // Latin-1 bytes in a description, a plane name and a raw file name, as older
    // tools write them; the raw file is there under its Latin-1 name.
    std::ofstream("run.cdi") << "cdi_description Phant\xF6m \xB5T\nBx1_slice_plane ax\xE9\n"
                                "Bx1_filename ph\xE4ntom.raw\n";
    // The raw file is created under its raw Latin-1 bytes, so hashing must open it by that byte
    // name.
    std::ofstream("ph\xE4ntom.raw") << "abc";
    cdiVariables vars;
    std::ifstream parameters("run.cdi");
    vars.Read(parameters);

    cdiRunRecord record;
    // The parameter file's name itself is not UTF-8 either.
    record.parameterFile = "r\xFCn.cdi";
    record.parameters = &vars;
    record.inputs = {"ph\xE4ntom.raw"};
    record.errors = {"The raw file 'ph\xE4ntom.raw' of the Bx dataset is missing or short."};
    std::string text;
    // nlohmann::json rejects invalid UTF-8 when it parses, so each string here must already be
    // transcoded.
    ASSERT_NO_THROW(text = cdiRunRecords::ToJson(record));
    const nlohmann::json json = nlohmann::json::parse(text);
    // The description keeps the text after its key as it is, space and all.
    EXPECT_EQ(json["parameters"]["cdi_description"], " Phant\xC3\xB6m \xC2\xB5T");
    EXPECT_EQ(json["parameters"]["Bx1_slice_plane"], "ax\xC3\xA9");
    EXPECT_EQ(json["parameters"]["Bx1_filename"], "ph\xC3\xA4ntom.raw");
    EXPECT_EQ(json["parameterFile"]["name"], "r\xC3\xBCn.cdi");
    // The file is hashed under its own name; only the recorded name is transcoded.
    EXPECT_EQ(json["inputs"][0]["name"], "ph\xC3\xA4ntom.raw");
    // A size of 3 shows that the file was found and read under its Latin-1 name.
    EXPECT_EQ(json["inputs"][0]["size"], 3);
    // Error messages are transcoded too, not just parameters and names.
    EXPECT_EQ(json["errors"][0],
              "The raw file 'ph\xC3\xA4ntom.raw' of the Bx dataset is missing or short.");

    std::string error;
    // Write stores what ToJson gives, so the file parses to the same JSON as the text above.
    ASSERT_TRUE(cdiRunRecords::Write(cdiRunRecords::FileName, record, error)) << error;
    std::ifstream written(cdiRunRecords::FileName);
    EXPECT_EQ(nlohmann::json::parse(written), json);
}

TEST(cdiRunRecord, RecordHashesAndIsWrittenInItsFolder)
{
    // Not made current: the record's folder field must lead Write to it.
    TempDir folder;
    std::ofstream(folder.File("input.raw")) << "abc";
    std::ofstream(folder.File("run.cdi")) << "B_Nx 64\n";
    // This folder becomes current and holds its own input.raw with other bytes, so the recorded
    // hash shows which folder a relative name was read in.
    TempDir elsewhere(true);
    std::ofstream("input.raw") << "other";

    const struct {
        const char* name;
        std::string folder;
        std::string file; // where run.json lands
        const char* sha;  // of input.raw as recorded
    } cases[] = {
        {"in its folder", folder.Path().string(), folder.File("run.json"),
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"in the current folder", "", elsewhere.File("run.json"),
         "d9298a10d1b0735837dc4bd85dac641b0f3cef27a47e5d53a54f2f3f5b2fcffa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cdiRunRecord record;
        record.folder = c.folder;
        record.parameterFile = "run.cdi";
        // The second input is an absolute path into folder, the same file in both cases.
        record.inputs = {"input.raw", folder.File("input.raw")};
        std::string error;
        ASSERT_TRUE(cdiRunRecords::Write(cdiRunRecords::FileName, record, error)) << error;
        std::ifstream in(c.file);
        // Parsing without exceptions yields a discarded value on failure, so is_object() also
        // catches a missing or broken file.
        const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(json.is_object()) << c.file;
        // The file is removed once read, so no record of an earlier case is left behind.
        std::remove(c.file.c_str());
        EXPECT_EQ(json["inputs"][0]["name"], "input.raw");
        EXPECT_EQ(json["inputs"][0]["sha256"], c.sha);
        // An absolute name stays as given and is read there.
        EXPECT_EQ(json["inputs"][1]["name"], folder.File("input.raw"));
        EXPECT_EQ(json["inputs"][1]["size"], 3);
        // run.cdi exists only in folder. It is found in the first case, and in the current
        // directory, the second case, it is marked missing.
        EXPECT_EQ(json["parameterFile"].contains("missing"), c.folder.empty());
    }
}

TEST(cdiRunRecord, WriteReplacesTheRecordWhole)
{
    TempDir folder(true);
    cdiRunRecord record;
    record.parameterFile = "none.cdi";
    std::string error;
    // A parameter file that does not exist does not stop Write; it is recorded as missing.
    ASSERT_TRUE(cdiRunRecords::Write("run.json", record, error)) << error;
    std::ifstream in("run.json");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(nlohmann::json::parse(text.str())["parameterFile"]["missing"], true);
    // Write fails when the folder does not exist, and error takes the path and the system's
    // message with a closing full stop.
    EXPECT_FALSE(cdiRunRecords::Write("no/such/folder/run.json", record, error));
    EXPECT_EQ(error, "Cannot write the file no/such/folder/run.json: No such file or directory.");
}

// The noise object: what was measured where, each image's SNR (null where no noise was
// measured, which JSON cannot hold as infinity), and the medians only with the maps;
// read back, it gives the lines it was written from.
TEST(cdiRunRecord, NoiseIsRecordedAndReadBackForItsSummaryLines)
{
    TempDir folder(true);
    cdiRunRecord record;
    record.parameterFile = "none.cdi";
    // A record with no measured images has no "noise" key at all.
    EXPECT_FALSE(nlohmann::json::parse(cdiRunRecords::ToJson(record)).contains("noise"))
        << "no image measured, no noise object";

    // The noise box for a 64 x 32 x 4 volume. The checks below expect x 5 to 35 and y 5 to 31,
    // both bounds inclusive, in slice 3: 31 x 27 = 837 voxels.
    record.noise.box = cdiNoiseBox::Of(64, 32, 4);
    // The third value divides the fourth to give the SNR, 4.3e5 / 18.5. The next image's third
    // value of 0 gives a null SNR.
    record.noise.images.push_back({"Bx", 1, 18.5, 4.3e5, 1540});
    record.noise.images.push_back({"Bx", 2, 0.0, 4.3e5, 1540});
    record.noise.images.push_back({"By", 1, 20.0, 4.0e5, 1500});
    record.noise.images.push_back({"By", 2, 25.0, 5.0e5, 1490});
    // Each pass writes the same images, first without maps and then with them. The medians and the
    // unit are set in both passes, so only the maps flag differs.
    for (const bool maps : {false, true}) {
        SCOPED_TRACE(maps ? "with maps" : "without maps");
        record.noise.maps = maps;
        // The medians are in tesla, and the record holds them in nanotesla: 5.5e-9 T is written as
        // 5.5.
        record.noise.fieldMedianBx = 5.5e-9;
        record.noise.fieldMedianBy = 6.25e-9;
        record.noise.jzMedian = 0.0625;
        record.jzUnit = "A/(m*mm)";
        const nlohmann::json noise = nlohmann::json::parse(cdiRunRecords::ToJson(record))["noise"];
        EXPECT_EQ(noise["box"]["x"], nlohmann::json({5, 35}));
        EXPECT_EQ(noise["box"]["y"], nlohmann::json({5, 31}));
        EXPECT_EQ(noise["box"]["z"], 3);
        EXPECT_EQ(noise["box"]["voxels"], 31 * 27);
        ASSERT_EQ(noise["images"].size(), 4u);
        EXPECT_EQ(noise["images"][0]["dataset"], "Bx");
        EXPECT_DOUBLE_EQ(noise["images"][0]["snr"].get<double>(), 4.3e5 / 18.5);
        EXPECT_TRUE(noise["images"][1]["snr"].is_null());
        EXPECT_EQ(noise["images"][3]["cycle"], 2);
        EXPECT_EQ(noise["maps"], maps);
        // jzMedian, the field medians and the unit are written only when maps is true, even though
        // they are set in both passes.
        EXPECT_EQ(noise.contains("jzMedian"), maps);
        if (maps) {
            EXPECT_DOUBLE_EQ(noise["fieldMedianNanotesla"]["Bx"].get<double>(), 5.5);
            EXPECT_DOUBLE_EQ(noise["fieldMedianNanotesla"]["By"].get<double>(), 6.25);
            EXPECT_EQ(noise["jzUnit"], "A/(m*mm)");
        }

        std::string error;
        ASSERT_TRUE(cdiRunRecords::Write(cdiRunRecords::FileName, record, error)) << error;
        cdiNoiseSummary read;
        // This unit differs from the record's jzUnit, so the lines compared below show whether
        // ReadNoise replaces it.
        std::string unit = "A/m^2";
        ASSERT_TRUE(cdiRunRecords::ReadNoise(cdiRunRecords::FileName, read, unit, error)) << error;
        EXPECT_EQ(read.box.Voxels(), record.noise.box.Voxels());
        // The summary lines made from the record read back match those made from the summary it
        // was written from.
        EXPECT_EQ(cdiNoiseLines(read, unit), cdiNoiseLines(record.noise, record.jzUnit));
        // NoiseSummaryLines reads run.json in the folder given, here the current one.
        EXPECT_EQ(cdiRunRecords::NoiseSummaryLines("."),
                  cdiNoiseLines(record.noise, record.jzUnit));
        // With the maps come two more summary lines: 6 lines rather than 4.
        EXPECT_EQ(cdiRunRecords::NoiseSummaryLines(".").size(), maps ? 6u : 4u);
    }
}

TEST(cdiRunRecord, NoiseSummaryTellsWhyThereIsNone)
{
    TempDir folder(true);
    const struct {
        // A null content means no run.json exists for that case.
        const char* content; // of run.json; null for none
        const char* line;
    } cases[] = {
        {nullptr, "no noise summary: there is no run record ./run.json"},
        {"[1, 2", "no noise summary: the run record ./run.json is no JSON object"},
        {"{\"status\": \"stopped\"}", "no noise summary: the run record ./run.json holds no noise"},
        {"{\"noise\": {\"maps\": false}}",
         "no noise summary: the noise of the run record ./run.json lists no images"},
    };
    for (const auto& c : cases) {
        // Clearing first keeps an earlier case's file from standing in for a missing one.
        std::remove("run.json");
        if (c.content)
            std::ofstream("run.json") << c.content;
        EXPECT_EQ(cdiRunRecords::NoiseSummaryLines("."), std::vector<std::string>{c.line});
    }
    // A named pipe of that name is not opened: that would wait for a writer.
    std::remove("run.json");
    // A FIFO with the record's name; the check must refuse it by file type before opening it.
    ASSERT_EQ(::mkfifo("run.json", 0600), 0);
    EXPECT_EQ(
        cdiRunRecords::NoiseSummaryLines("."),
        std::vector<std::string>{"no noise summary: the run record ./run.json is no regular file"});
}

TEST(cdiRunRecord, EchoesAreRecordedOnlyWhenThereAreManyAndReadBack)
{
    TempDir folder(true);
    cdiRunRecord record;
    record.parameterFile = "none.cdi";
    record.noise.box = cdiNoiseBox::Of(64, 32, 4);
    record.noise.images.push_back({"Bx", 1, 18.5, 4.3e5, 1540});
    // With a single echo, the echo list is left empty and the key is not written.
    EXPECT_FALSE(nlohmann::json::parse(cdiRunRecords::ToJson(record))["noise"].contains("echoes"))
        << "one echo: the record as it has always been";

    cdiNoiseSummary::Echoes echoes;
    echoes.dataset = "Bx";
    echoes.currentTimes = {0.01, 0.02, 0.03};
    // One mean weight for each current time, three of each.
    echoes.meanWeights = {0.125, 0.375, 0.5};
    echoes.fieldMedian = 356e-9;
    echoes.sigmaMedian = 2.25e-9;
    record.noise.echoes.push_back(echoes);
    const nlohmann::json json = nlohmann::json::parse(cdiRunRecords::ToJson(record))["noise"];
    ASSERT_EQ(json["echoes"].size(), 1u);
    // The sigma median is recorded in nanotesla: 2.25e-9 T is written as 2.25.
    EXPECT_DOUBLE_EQ(json["echoes"][0]["sigmaMedianNanotesla"].get<double>(), 2.25);
    std::string error;
    ASSERT_TRUE(cdiRunRecords::Write(cdiRunRecords::FileName, record, error)) << error;
    cdiNoiseSummary read;
    std::string unit;
    ASSERT_TRUE(cdiRunRecords::ReadNoise(cdiRunRecords::FileName, read, unit, error)) << error;
    ASSERT_EQ(read.echoes.size(), 1u);
    EXPECT_EQ(read.echoes[0].dataset, "Bx");
    EXPECT_EQ(read.echoes[0].currentTimes, echoes.currentTimes);
    EXPECT_EQ(read.echoes[0].meanWeights, echoes.meanWeights);
    // A tolerance of 1e-18 T allows for rounding in the nanotesla conversion and back.
    EXPECT_NEAR(read.echoes[0].fieldMedian, 356e-9, 1e-18);
    EXPECT_NEAR(read.echoes[0].sigmaMedian, 2.25e-9, 1e-18);
}
