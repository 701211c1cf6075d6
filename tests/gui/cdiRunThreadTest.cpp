// Tests of the run on a thread of its own: its log, its end, a second start, a stop.
#include "cdiRunThread.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cdiPhantom.h"
#include "cdiProcessor.h"
#include "cdiRecordedRun.h"
#include "cdiRunFiles.h"
#include "cdiSha256.h"
#include "cdiTestUtil.h"

namespace {

// What the callbacks of one run saw.
struct Seen {
    std::atomic<int> logReady{0};
    std::atomic<int> ended{0};
    std::atomic<bool> completed{false};
    std::atomic<bool> logReadyAfterEnd{false};
    std::mutex lock;
    std::thread::id endedOn;

    cdiRunThread::Callbacks Callbacks()
    {
        cdiRunThread::Callbacks callbacks;
        callbacks.logReady = [this] {
            ++logReady;
            if (ended > 0)
                logReadyAfterEnd = true;
        };
        callbacks.ended = [this](bool completedRun) {
            completed = completedRun;
            std::lock_guard<std::mutex> hold(lock);
            endedOn = std::this_thread::get_id();
            ++ended;
        };
        return callbacks;
    }

    bool WaitForEnd()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (ended == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ended > 0;
    }
};

void WritePhantom(const TempDir& folder, int n, int nz)
{
    cdiPhantom::Options options;
    options.nx = n;
    options.ny = n;
    options.nz = nz;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
}

// The run.json in folder, parsed; null when there is none or it is no JSON.
nlohmann::json RecordIn(const std::filesystem::path& folder)
{
    std::ifstream in(folder / "run.json");
    if (!in)
        return nullptr;
    return nlohmann::json::parse(in, nullptr, false);
}

// Runs the parameter file of the current folder on a cdiRunThread and waits for
// its end; the log it showed.
std::string RunToEnd(cdiRunThread& run, Seen& seen)
{
    std::string error;
    EXPECT_TRUE(run.Start(cdiPhantom::ParameterFile, error)) << error;
    EXPECT_TRUE(seen.WaitForEnd());
    run.Wait();
    return run.TakeLog();
}

} // namespace

TEST(cdiRunThread, RunsOnAThreadOfItsOwnAndEndsWithTheRunsWholeLog)
{
    TempDir folder(true);
    WritePhantom(folder, 64, 4);
    std::ostringstream direct;
    ASSERT_TRUE(cdiProcessor().Run(cdiPhantom::ParameterFile, direct));

    Seen seen;
    cdiRunThread run(seen.Callbacks());
    std::string error;
    ASSERT_TRUE(run.Start(cdiPhantom::ParameterFile, error)) << error;
    EXPECT_TRUE(run.Running());
    std::string log;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (seen.ended == 0 && std::chrono::steady_clock::now() < deadline) {
        // taken while it runs, as the window does
        log += run.TakeLog();
        std::this_thread::yield();
    }
    run.Wait();
    log += run.TakeLog();
    EXPECT_FALSE(run.Running());
    EXPECT_EQ(seen.ended.load(), 1);
    EXPECT_TRUE(seen.completed);
    EXPECT_NE(seen.endedOn, std::this_thread::get_id());
    EXPECT_GE(seen.logReady.load(), 1);
    EXPECT_FALSE(seen.logReadyAfterEnd) << "the end must be the last call";
    EXPECT_EQ(log, direct.str());
}

TEST(cdiRunThread, RefusesASecondStartUntilTheRunIsWaitedFor)
{
    TempDir folder(true);
    Seen seen;
    cdiRunThread run(seen.Callbacks());
    std::string error;
    ASSERT_TRUE(run.Start("missing.cdi", error)) << error;
    ASSERT_TRUE(seen.WaitForEnd());
    EXPECT_FALSE(run.Start("missing.cdi", error));
    EXPECT_EQ(error, "A run is going already.");
    run.Wait();
    EXPECT_FALSE(seen.completed);
    const std::string log = run.TakeLog();
    EXPECT_NE(log.find("Process stopped.\n"), std::string::npos) << log;

    // Waited for, it starts again, with a stop request of its own.
    run.RequestStop(); // nothing to stop: no effect on the next run
    EXPECT_FALSE(run.StopRequested());
    ASSERT_TRUE(run.Start("missing.cdi", error)) << error;
    EXPECT_FALSE(run.StopRequested());
    run.Wait();
    EXPECT_EQ(seen.ended.load(), 2);
}

TEST(cdiRunThread, GoingAwayDuringARunStopsItAndWaitsForIt)
{
    TempDir folder(true);
    WritePhantom(folder, 256, 32);
    Seen seen;
    std::string log;
    {
        cdiRunThread run(seen.Callbacks());
        std::string error;
        ASSERT_TRUE(run.Start(cdiPhantom::ParameterFile, error)) << error;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (log.find("Running CDI Process...\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            log += run.TakeLog();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(seen.ended.load(), 0) << "the run ended before it could be stopped";
    } // the destructor stops the run and waits for it
    EXPECT_EQ(seen.ended.load(), 1);
    EXPECT_FALSE(seen.completed);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Jz.dat"));
}

// A run from the thread leaves run.json in its folder, as cdi process does: its
// ending, its error lines and the noise it measured.
TEST(cdiRunThread, RunLeavesItsRecordWithItsEndingErrorsAndNoise)
{
    struct Case {
        const char* name;
        bool breakRawFile; // cut the first raw file short
        bool stopAtOnce;   // ask the run to stop at its first step
        const char* status;
        const char* error; // in the record's errors; "" for none
        bool noise;        // the record holds the noise
    };
    const Case cases[] = {
        {"completed", false, false, "completed", "", true},
        {"broken raw file", true, false, "stopped", "is missing or short", false},
        {"stopped by the user", false, true, "stopped", "Stopped by the user.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder(true);
        WritePhantom(folder, 64, 4);
        cdiVariables vars;
        ASSERT_TRUE(cdiReadParametersQuietly(cdiPhantom::ParameterFile, vars));
        if (c.breakRawFile)
            std::filesystem::resize_file(cdiRunFiles::Inputs(vars).front(), 100);

        Seen seen;
        cdiRunThread::Callbacks callbacks = seen.Callbacks();
        cdiRunThread* running = nullptr;
        if (c.stopAtOnce)
            callbacks.progress = [&running](const cdiRunProgress&) { running->RequestStop(); };
        cdiRunThread run(callbacks);
        running = &run;
        const std::string log = RunToEnd(run, seen);

        EXPECT_EQ(run.Outcome().completed, std::string(c.status) == "completed") << log;
        EXPECT_TRUE(run.Outcome().recorded) << run.Outcome().recordError;
        EXPECT_EQ(run.Outcome().folder, std::filesystem::current_path().string());
        const nlohmann::json record = RecordIn(folder.Path());
        ASSERT_TRUE(record.is_object()) << "no run.json";
        EXPECT_EQ(record["status"], c.status);
        EXPECT_EQ(record["parameterFile"]["name"], cdiPhantom::ParameterFile);
        EXPECT_EQ(record.contains("noise"), c.noise);
        if (c.noise) {
            EXPECT_EQ(record["noise"]["images"].size(), 4u);
            EXPECT_EQ(record["outputUnits"]["Jz.dat"], "A/m^2");
        }
        // The record's errors are the log's ERROR lines, without their prefix.
        std::vector<std::string> logged;
        for (const std::string& line : cdiLogErrorLines(log))
            logged.push_back(line.substr(line.rfind("ERROR: ", 0) == 0 ? 7 : 0));
        EXPECT_EQ(record["errors"].get<std::vector<std::string>>(), logged) << log;
        if (*c.error) {
            ASSERT_EQ(logged.size(), 1u) << log;
            EXPECT_NE(logged[0].find(c.error), std::string::npos) << logged[0];
        } else {
            EXPECT_TRUE(logged.empty()) << log;
        }
    }
}

// The viewer's Open changes the process's current folder during a run: the record
// still goes to the run's folder and names the files there, with their digests.
TEST(cdiRunThread, RecordStaysInTheRunsFolderWhenTheCurrentFolderChanges)
{
    TempDir folder(true), elsewhere;
    WritePhantom(folder, 64, 4);
    Seen seen;
    cdiRunThread::Callbacks callbacks = seen.Callbacks();
    std::atomic<bool> moved{false};
    callbacks.progress = [&](const cdiRunProgress&) {
        if (!moved.exchange(true))
            std::filesystem::current_path(elsewhere.Path());
    };
    cdiRunThread run(callbacks);
    cdiVariables vars;
    ASSERT_TRUE(cdiReadParametersQuietly(cdiPhantom::ParameterFile, vars));
    const std::vector<std::string> inputs = cdiRunFiles::Inputs(vars);
    const std::string log = RunToEnd(run, seen);
    ASSERT_TRUE(moved);
    ASSERT_EQ(std::filesystem::current_path(), elsewhere.Path());
    EXPECT_TRUE(run.Outcome().completed) << log;
    EXPECT_TRUE(run.Outcome().recorded) << run.Outcome().recordError;
    EXPECT_FALSE(std::filesystem::exists(elsewhere.Path() / "run.json"));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));

    const nlohmann::json record = RecordIn(folder.Path());
    ASSERT_TRUE(record.is_object()) << "no run.json in the run's folder";
    EXPECT_EQ(record["status"], "completed");
    EXPECT_FALSE(record["parameterFile"].contains("missing"));
    ASSERT_FALSE(inputs.empty());
    ASSERT_EQ(record["inputs"].size(), inputs.size());
    for (const nlohmann::json& input : record["inputs"]) {
        const std::string name = input["name"];
        SCOPED_TRACE(name);
        EXPECT_FALSE(std::filesystem::path(name).is_absolute());
        std::string digest;
        ASSERT_TRUE(cdiSha256::OfFile((folder.Path() / name).string(), digest));
        EXPECT_EQ(input["sha256"], digest);
        EXPECT_EQ(input["size"], std::filesystem::file_size(folder.Path() / name));
    }
    // Every output the run writes is named, once written in the run's folder (a run of one
    // echo writes none of the files only runs of many echoes write).
    std::vector<std::string> expected;
    for (const cdiOutputFile& output : cdiRunFiles::Outputs(vars, cdiLengthUnit::Metre))
        if (!output.optional)
            expected.push_back(output.name);
    EXPECT_EQ(record["outputs"].get<std::vector<std::string>>(), expected);
    EXPECT_EQ(record["outputUnits"]["Jz.dat"], "A/m^2");
    EXPECT_TRUE(record.contains("noise"));
}
