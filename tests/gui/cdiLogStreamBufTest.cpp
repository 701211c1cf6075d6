// Tests of the stream buffer that collects a run's log for the main window.
#include "cdiLogStreamBuf.h"

#include <atomic>
#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// Take hands over text only up to the last line end; anything after it waits for a later line end,
// a flush or Finish.
TEST(cdiLogStreamBuf, HandsOverWholeLinesAndAnOpenLineWhenFinished)
{
    cdiLogStreamBuf buffer;
    std::ostream stream(&buffer);
    stream << "Reading System Variables from a.cdi...";
    EXPECT_EQ(buffer.Take(), "") << "no line end yet";
    // Here both lines, the empty one included, end at the second '\n', so "Next step" stays behind
    // in the buffer.
    stream << "Done.\n\nNext step";
    EXPECT_EQ(buffer.Take(), "Reading System Variables from a.cdi...Done.\n\n");
    // Single characters written with put go through the same buffer and complete the waiting line.
    stream.put('!');
    stream.put('\n');
    EXPECT_EQ(buffer.Take(), "Next step!\n");
    EXPECT_EQ(buffer.Take(), "") << "text is taken only once";
    stream << "unfinished";
    // Finish releases the open line without adding a line end.
    buffer.Finish();
    EXPECT_EQ(buffer.Take(), "unfinished");
}

TEST(cdiLogStreamBuf, FlushHandsOverAnOpenLine)
{
    cdiLogStreamBuf buffer;
    std::ostream stream(&buffer);
    // std::flush makes the stream sync its buffer, which hands over the open line as it stands.
    stream << "Computing Jz..." << std::flush;
    EXPECT_EQ(buffer.Take(), "Computing Jz...");
    stream << "Done." << std::endl;
    EXPECT_EQ(buffer.Take(), "Done.\n");
}

TEST(cdiLogStreamBuf, TellsOncePerBatchThatTextIsReady)
{
    int calls = 0;
    // The callback marks the start of a batch: it runs when text first becomes ready, and more
    // lines before the next Take join that batch without another call.
    cdiLogStreamBuf buffer([&] { ++calls; });
    std::ostream stream(&buffer);
    stream << "open line";
    EXPECT_EQ(calls, 0);
    // The first call comes only now, when "open line" gets its line end.
    stream << "\nsecond\n";
    stream << "third\n";
    EXPECT_EQ(calls, 1) << "the text was not taken in between";
    EXPECT_EQ(buffer.Take(), "open line\nsecond\nthird\n");
    // After a Take, the next line starts a new batch.
    stream << "fourth\n";
    EXPECT_EQ(calls, 2);
    buffer.Take();
    buffer.Finish();
    EXPECT_EQ(calls, 2) << "nothing was left to hand over";
}

TEST(cdiLogStreamBuf, ManyLinesArriveInOrder)
{
    cdiLogStreamBuf buffer;
    std::ostream stream(&buffer);
    std::ostringstream expected;
    std::string taken;
    for (int i = 0; i < 500; ++i) {
        stream << "slice " << i << " of 500...";
        // Only "Done.\n" lines already ended come out here; the half line "slice i of 500..."
        // waits for its end.
        taken += buffer.Take();
        stream << "Done.\n";
        expected << "slice " << i << " of 500...Done.\n";
    }
    taken += buffer.Take();
    EXPECT_EQ(taken, expected.str());
}

TEST(cdiLogStreamBuf, LinesWrittenOnOneThreadAndTakenOnAnotherArriveWholeAndInOrder)
{
    // A writer thread and a taker that takes whenever told, as the window does.
    std::atomic<int> told{0};
    // The callback runs on the writer thread, so the count is atomic.
    cdiLogStreamBuf buffer([&] { ++told; });
    std::ostringstream expected;
    for (int i = 0; i < 2000; ++i)
        expected << "line " << i << " of the run...Done.\n";
    std::thread writer([&] {
        std::ostream stream(&buffer);
        for (int i = 0; i < 2000; ++i)
            stream << "line " << i << " of the run..."
                   << "Done.\n";
        buffer.Finish();
    });
    std::string taken;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline keeps a stuck writer from hanging the test.
    while (taken.size() < expected.str().size() && std::chrono::steady_clock::now() < deadline) {
        std::string piece = buffer.Take();
        if (!piece.empty()) {
            EXPECT_EQ(piece.back(), '\n') << "half a line was handed over";
            taken += piece;
        }
        std::this_thread::yield();
    }
    writer.join();
    // After join, Finish has run; this Take collects whatever the loop left.
    taken += buffer.Take();
    EXPECT_EQ(taken, expected.str());
    EXPECT_GE(told.load(), 1);
}

TEST(cdiLogStreamBuf, KeepsBytesThatAreNotUtf8)
{
    // A line in Latin-1 does not spoil the UTF-8 of the lines around it.
    EXPECT_EQ(cdiLogStreamBuf::ToText("Working Directory:  /data/M\xfcller\n"
                                      "Selected CDI File:  M\xc3\xbcller.cdi\n")
                  .utf8_string(),
              "Working Directory:  /data/M\xc3\xbcller\n"
              "Selected CDI File:  M\xc3\xbcller.cdi\n");
    EXPECT_EQ(cdiLogStreamBuf::ToText("").utf8_string(), "");
    EXPECT_EQ(cdiLogStreamBuf::ToText("no line end").utf8_string(), "no line end");
}
