// Tests of the run on a thread of its own: its log, its end, a second start, a stop.
#include "cdiRunThread.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cdiPhantom.h"
#include "cdiProcessor.h"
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
