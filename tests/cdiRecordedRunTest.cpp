// Tests of the recorded run: its log passed on unchanged, its error lines, and its
// record and NIfTI copies in the folder it began in.
#include "cdiRecordedRun.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cdiPhantom.h"
#include "cdiProcessor.h"
#include "cdiRunControl.h"
#include "cdiSha256.h"
#include "cdiTestUtil.h"

namespace fs = std::filesystem;

namespace {

void WritePhantom(const fs::path& folder)
{
    cdiPhantom::Options options;
    options.nx = 64;
    options.ny = 64;
    options.nz = 4;
    options.noise = 0.01;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(folder.string(), error)) << error;
}

} // namespace

TEST(cdiRecordedRun, ErrorLinesAreTakenFromTheirPrefixOn)
{
    const struct {
        const char* log;
        std::vector<std::string> errors;
    } cases[] = {
        {"", {}},
        {"Process completed.\n", {}},
        {"ERROR: one\nok\nERROR: two\n", {"ERROR: one", "ERROR: two"}},
        {"Reading System Variables from a.cdi...File I/O Error: Error opening .cdi file\n",
         {"File I/O Error: Error opening .cdi file"}},
        {"Reading ...ERROR: cut short", {"ERROR: cut short"}},
        {"no error: here\nERRORS: none\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cdiLogErrorLines(c.log), c.errors) << c.log;
}

// The log is the pipeline's own, byte for byte; the record and the NIfTI copies go
// to the folder the run began in, even when the current folder changes during the run.
TEST(cdiRecordedRun, LogIsThePipelinesAndFilesGoToTheRunsFolder)
{
    TempDir reference(true);
    WritePhantom(reference.Path());
    std::ostringstream direct;
    ASSERT_TRUE(cdiProcessor().Run(cdiPhantom::ParameterFile, direct));

    const struct {
        const char* name;
        bool nifti;
        bool move; // change the current folder at the run's first step
    } cases[] = {{"plain", false, false},
                 {"moved", false, true},
                 {"NIfTI", true, false},
                 {"NIfTI, moved", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder(true), elsewhere;
        WritePhantom(folder.Path());
        cdiRunControl control;
        bool moved = false;
        if (c.move)
            control.onProgress = [&](const cdiRunProgress&) {
                if (!moved)
                    fs::current_path(elsewhere.Path());
                moved = true;
            };
        cdiRecordedRunOptions options;
        options.nifti = c.nifti;
        std::ostringstream log;
        const cdiRecordedRunResult result =
            cdiRunRecorded(cdiPhantom::ParameterFile, options, log, control);
        EXPECT_EQ(moved, c.move);
        EXPECT_TRUE(result.completed) << log.str();
        EXPECT_TRUE(result.recorded) << result.recordError;
        EXPECT_EQ(result.folder, folder.Path().string());
        EXPECT_TRUE(result.errors.empty());
        EXPECT_FALSE(result.noise.images.empty());
        EXPECT_EQ(result.jzUnit, "A/m^2");
        if (!c.nifti) {
            EXPECT_EQ(log.str(), direct.str());
        }
        EXPECT_TRUE(fs::is_empty(elsewhere.Path()));

        std::ifstream in(folder.Path() / "run.json");
        const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(record.is_object());
        EXPECT_EQ(record["status"], "completed");
        EXPECT_FALSE(record["parameterFile"].contains("missing"));
        // Hashed as the run read them: the digests of the whole files.
        for (const nlohmann::json& input : record["inputs"]) {
            std::string digest;
            ASSERT_TRUE(cdiSha256::OfFile(
                (folder.Path() / input["name"].get<std::string>()).string(), digest));
            EXPECT_EQ(input["sha256"], digest) << input.dump();
            EXPECT_EQ(input["size"],
                      fs::file_size(folder.Path() / input["name"].get<std::string>()));
        }
        const std::vector<std::string> outputs = record["outputs"];
        for (const std::string& name : outputs)
            EXPECT_TRUE(fs::exists(folder.Path() / name)) << name;
        const bool hasNifti =
            std::find(outputs.begin(), outputs.end(), "Jz.nii.gz") != outputs.end() &&
            std::find(outputs.begin(), outputs.end(), "Jz.json") != outputs.end();
        EXPECT_EQ(hasNifti, c.nifti);
        EXPECT_NE(std::find(outputs.begin(), outputs.end(), "Jz.dat"), outputs.end());
        EXPECT_TRUE(record.contains("noise"));
    }
}

// A stop requested while the last step goes on (writing Jz.dat, the NIfTI copies
// still on their way, the record's hashes) stops the run: it does not say it
// completed, and its record says it stopped.
TEST(cdiRecordedRun, StopDuringTheLastStepStopsTheRun)
{
    for (const bool nifti : {false, true}) {
        SCOPED_TRACE(nifti ? "NIfTI" : "plain");
        TempDir folder(true);
        WritePhantom(folder.Path());
        cdiRunControl control;
        control.onProgress = [&](const cdiRunProgress& progress) {
            if (progress.step == "writing Jz.dat")
                control.RequestStop();
        };
        cdiRecordedRunOptions options;
        options.nifti = nifti;
        std::ostringstream log;
        const cdiRecordedRunResult result =
            cdiRunRecorded(cdiPhantom::ParameterFile, options, log, control);
        EXPECT_FALSE(result.completed) << log.str();
        EXPECT_EQ(log.str().find("Process completed."), std::string::npos);
        EXPECT_NE(log.str().find("ERROR: Stopped by the user.\nProcess stopped.\n"),
                  std::string::npos)
            << log.str();
        EXPECT_TRUE(result.recorded) << result.recordError;
        EXPECT_FALSE(fs::exists(folder.Path() / "Jz.dat"));
        EXPECT_FALSE(fs::exists(folder.Path() / "Jz.nii.gz"));
        std::ifstream in(folder.Path() / "run.json");
        const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(record.is_object());
        EXPECT_EQ(record["status"], "stopped");
    }
}

// A record that cannot be written is reported, and the run's ending is kept. (The
// parameter file is there but unusable: a run of a file that is not there at all
// leaves the folder's record alone.)
TEST(cdiRecordedRun, RecordThatCannotBeWrittenGivesItsReason)
{
    TempDir folder(true);
    fs::create_directory(folder.Path() / "run.json");
    std::ofstream(folder.Path() / "huge.cdi") << std::string(cdiVariables::MaxFileBytes + 1, '#');
    cdiRunControl control;
    std::ostringstream log;
    const cdiRecordedRunResult result =
        cdiRunRecorded("huge.cdi", cdiRecordedRunOptions(), log, control);
    EXPECT_FALSE(result.completed);
    EXPECT_FALSE(result.recorded);
    EXPECT_EQ(result.recordError, "Cannot write the file run.json: Is a directory.");
    EXPECT_EQ(result.errors,
              std::vector<std::string>({"ERROR: Cannot read the parameter file 'huge.cdi': it is "
                                        "longer than 1 MiB, far more than any parameter file."}))
        << log.str();
    EXPECT_EQ(log.str().find("run.json"), std::string::npos);
}

// A run of a parameter file that cannot be opened (a mistyped name) is no run of the
// folder: the record there, of another file's run, stays as it is, and the result says so.
TEST(cdiRecordedRun, ParameterFileThatCannotBeOpenedLeavesTheFoldersRecord)
{
    TempDir folder(true);
    std::ofstream(folder.Path() / "run.json") << "{\"status\": \"completed\"}\n";
    cdiRunControl control;
    std::ostringstream log;
    const cdiRecordedRunResult result =
        cdiRunRecorded("absent.cdi", cdiRecordedRunOptions(), log, control);
    EXPECT_FALSE(result.completed);
    EXPECT_FALSE(result.recorded);
    EXPECT_EQ(result.recordError,
              "The parameter file cannot be opened; the folder's run.json stays as it is.");
    EXPECT_EQ(result.errors,
              std::vector<std::string>({"File I/O Error: Error opening .cdi file",
                                        "ERROR: Cannot open the parameter file 'absent.cdi'."}))
        << log.str();
    EXPECT_EQ(ReadFileText((folder.Path() / "run.json").string()), "{\"status\": \"completed\"}\n");
}

// The record lists the files this run put in place, not those an earlier run left a
// moment before: a run that stops before it writes anything (a raw file cut short),
// right after a complete run, names no output.
TEST(cdiRecordedRun, OutputsAreTheFilesThisRunWroteNotTheFolders)
{
    for (const bool nifti : {false, true}) {
        SCOPED_TRACE(nifti ? "NIfTI" : "plain");
        TempDir folder(true);
        WritePhantom(folder.Path());
        cdiRecordedRunOptions options;
        options.nifti = nifti;
        cdiRunControl control;
        std::ostringstream first;
        ASSERT_TRUE(cdiRunRecorded(cdiPhantom::ParameterFile, options, first, control).completed)
            << first.str();
        std::ifstream completed(folder.Path() / "run.json");
        const nlohmann::json firstRecord = nlohmann::json::parse(completed, nullptr, false);
        ASSERT_TRUE(firstRecord.is_object());
        EXPECT_GE(firstRecord["outputs"].size(), nifti ? 40u : 15u);
        fs::resize_file(folder.Path() / "phantomBy.raw", 100);
        std::ostringstream second;
        const cdiRecordedRunResult result =
            cdiRunRecorded(cdiPhantom::ParameterFile, options, second, control);
        ASSERT_FALSE(result.completed) << second.str();
        std::ifstream in(folder.Path() / "run.json");
        const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(record.is_object());
        EXPECT_EQ(record["status"], "stopped");
        EXPECT_EQ(record["outputs"], nlohmann::json::array()) << second.str();
        EXPECT_TRUE(fs::exists(folder.Path() / "Jz.dat"));
    }
}

// Every run writes each kept dataset's field map in tesla once, with its NIfTI copy and a
// sidecar saying T, and records them; a run of three orientations writes its matched maps
// in their place, not a second time.
TEST(cdiRecordedRun, EveryRunWritesItsFieldMapsOnceWithCopiesAndUnits)
{
    const struct {
        int dimensions;
        std::vector<std::string> maps;
    } cases[] = {{2, {"fieldBx", "fieldBy"}}, {3, {"fieldBx", "fieldBy", "fieldBz"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("dimensions " + std::to_string(c.dimensions));
        TempDir folder(true);
        cdiPhantom::Options phantom;
        phantom.nx = phantom.ny = 32;
        phantom.nz = 2;
        phantom.dimensions = c.dimensions;
        std::string error;
        ASSERT_TRUE(cdiPhantom(phantom).Write(".", error)) << error;
        cdiVariables vars;
        ASSERT_TRUE(vars.Read(cdiPhantom::ParameterFile));
        std::vector<std::string> listed;
        for (const cdiOutputFile& output : cdiRunFiles::Outputs(vars, cdiLengthUnit::Metre))
            listed.push_back(output.name);
        for (const std::string& map : c.maps)
            EXPECT_EQ(std::count(listed.begin(), listed.end(), map + ".dat"), 1) << map;
        std::vector<std::string> sorted = listed;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
            << "no output is listed twice";

        cdiRunControl control;
        cdiRecordedRunOptions options;
        options.nifti = true;
        std::ostringstream log;
        const cdiRecordedRunResult result =
            cdiRunRecorded(cdiPhantom::ParameterFile, options, log, control);
        ASSERT_TRUE(result.completed) << log.str();
        std::ifstream in("run.json");
        const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(record.is_object());
        const std::vector<std::string> outputs = record["outputs"];
        for (const std::string& map : c.maps)
            for (const std::string& file : {map + ".dat", map + ".nii.gz", map + ".json"}) {
                EXPECT_EQ(std::count(outputs.begin(), outputs.end(), file), 1) << file;
                EXPECT_TRUE(fs::is_regular_file(file)) << file;
            }
        for (const std::string& map : c.maps) {
            EXPECT_EQ(record["outputUnits"][map + ".dat"], "T") << map;
            std::ifstream sidecarFile(map + ".json");
            const nlohmann::json sidecar = nlohmann::json::parse(sidecarFile, nullptr, false);
            ASSERT_TRUE(sidecar.is_object()) << map;
            EXPECT_EQ(sidecar["Units"], "T") << map;
            EXPECT_EQ(fs::file_size(map + ".dat"), 32u * 32u * 2u * sizeof(double)) << map;
        }
        if (c.dimensions == 2) {
            EXPECT_FALSE(fs::exists("fieldBz.dat"));
        }
    }
}
