// The thread count, its sources and the block loop of the slice-wise kernels.
#include "cdiThreads.h"
#include "cdiLog.h"

#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Sets or clears CDI_THREADS and the explicit count for one test, and restores both.
class ThreadSettings {
  public:
    ThreadSettings()
    {
        // Any value already in the environment is saved before it is cleared, and Set(0) removes
        // an explicit count, so each test starts from the default whatever the shell or an earlier
        // test left.
        const char* old = std::getenv(cdiThreads::CountVariable);
        hadOld = old != nullptr;
        if (old)
            oldValue = old;
        unsetenv(cdiThreads::CountVariable);
        cdiThreads::Set(0);
    }
    ~ThreadSettings()
    {
        // The saved value is put back, or the variable cleared if there was none, and the explicit
        // count is reset again so later tests see no leftover Set.
        if (hadOld)
            setenv(cdiThreads::CountVariable, oldValue.c_str(), 1);
        else
            unsetenv(cdiThreads::CountVariable);
        cdiThreads::Set(0);
    }
    void Environment(const char* value) { setenv(cdiThreads::CountVariable, value, 1); }

  private:
    // hadOld tells an unset variable from one set to the empty string, which oldValue alone
    // cannot.
    bool hadOld = false;
    std::string oldValue;
};

} // namespace

TEST(cdiThreads, ParseCountTakesOnlyAPlainPositiveNumber)
{
    // The rows expect only unsigned decimal digits with no space or other character, valued 1 to
    // 256, to be accepted. n starts at -7 so the second check also proves that a rejected text
    // leaves n untouched.
    const struct {
        const char* text;
        bool ok;
        int n;
    } cases[] = {{"1", true, 1},     {"3", true, 3},
                 {"256", true, 256}, {"257", false, 0},
                 {"0", false, 0},    {"-2", false, 0},
                 {"+2", false, 0},   {"", false, 0},
                 {" 2", false, 0},   {"2 ", false, 0},
                 {"2x", false, 0},   {"1.5", false, 0},
                 {"two", false, 0},  {"99999999999999999999", false, 0}};
    for (const auto& c : cases) {
        int n = -7;
        EXPECT_EQ(cdiThreads::ParseCount(c.text, n), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(n, c.ok ? c.n : -7) << '"' << c.text << '"';
    }
}

TEST(cdiThreads, CpuQuotaRoundsUpToWholeCores)
{
    // A cpu.max text is "quota period"; the expected core count is quota / period rounded up, e.g.
    // 150000 / 100000 = 1.5 gives 2 and 1 / 100000 gives 1. "max", a missing or zero period, a
    // negative quota or text that is not numbers give 0; a trailing newline is accepted.
    const struct {
        const char* text;
        int cores;
    } cpuMax[] = {{"max 100000", 0},
                  {"100000 100000", 1},
                  {"150000 100000", 2},
                  {"50000 100000", 1},
                  {"400000 100000", 4},
                  {"200000 50000\n", 4},
                  {"", 0},
                  {"garbage", 0},
                  {"100000", 0},
                  {"-1 100000", 0},
                  {"100000 0", 0},
                  {"1 100000", 1}};
    for (const auto& c : cpuMax)
        EXPECT_EQ(cdiThreads::CoresFromCpuMax(c.text), c.cores) << '"' << c.text << '"';

    // The separate quota and period pair is read the same way: 250000 / 100000 = 2.5 gives 3,
    // while a quota of -1 or 0, an empty period or a non-numeric one gives 0.
    const struct {
        const char* quota;
        const char* period;
        int cores;
    } cfs[] = {{"-1", "100000", 0}, {"100000", "100000", 1}, {"250000", "100000", 3},
               {"0", "100000", 0},  {"100000", "", 0},       {"", "", 0},
               {"300000", "x", 0}};
    for (const auto& c : cfs)
        EXPECT_EQ(cdiThreads::CoresFromCfs(c.quota, c.period), c.cores)
            << c.quota << " / " << c.period;
}

TEST(cdiThreads, AvailableIsWithinTheAffinityMask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask is read only to bound Available: it must be at least 1 and no more than
    // the CPUs this process may run on.
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_GE(cdiThreads::Available(), 1);
    EXPECT_LE(cdiThreads::Available(), CPU_COUNT(&set));
}

TEST(cdiThreads, SetterOverridesEnvironmentWhichOverridesDefault)
{
    ThreadSettings settings;
    // With neither variable nor explicit count set, Count falls back to Available.
    EXPECT_EQ(cdiThreads::Count(), cdiThreads::Available());

    settings.Environment("3");
    EXPECT_EQ(cdiThreads::Count(), 3);
    EXPECT_TRUE(cdiThreads::Set(5));
    EXPECT_EQ(cdiThreads::Count(), 5);
    // Out-of-range values leave the count alone.
    EXPECT_FALSE(cdiThreads::Set(-1));
    EXPECT_FALSE(cdiThreads::Set(cdiThreads::MaxCount + 1));
    EXPECT_EQ(cdiThreads::Count(), 5);
    // Set(0) clears the explicit count, so the environment's 3 applies again.
    EXPECT_TRUE(cdiThreads::Set(0));
    EXPECT_EQ(cdiThreads::Count(), 3);

    // An unusable setting is ignored and the default applies.
    for (const char* bad : {"0", "-4", "many", "", "3.5", "100000"}) {
        // Each bad value makes Count go back to Available rather than keep the 3 set earlier;
        // "100000" is a plain number that is only too large.
        settings.Environment(bad);
        EXPECT_EQ(cdiThreads::Count(), cdiThreads::Available()) << '"' << bad << '"';
    }
}

TEST(cdiThreads, BlocksCoverEveryIndexOnceInThreadOrder)
{
    // Block splits n indexes over count threads into half-open ranges [first, last). Each range
    // must start where the previous one ended and hold n / count or n / count + 1 indexes: 7 over
    // 3 gives sizes of 2 or 3 that add up to 7, and 7 over 200 gives mostly empty ranges.
    for (int n : {1, 2, 3, 7, 16, 100})
        for (int count : {1, 2, 3, 4, 16, 200}) {
            int expectedFirst = 0;
            for (int t = 0; t < count; ++t) {
                int first = -1, last = -1;
                cdiThreads::Block(n, count, t, first, last);
                EXPECT_EQ(first, expectedFirst) << n << " over " << count << ", thread " << t;
                const int size = last - first;
                EXPECT_TRUE(size == n / count || size == n / count + 1)
                    << n << " over " << count << ", thread " << t;
                expectedFirst = last;
            }
            // After the last thread the ranges must end exactly at n, so no index is skipped or
            // repeated.
            EXPECT_EQ(expectedFirst, n) << n << " over " << count;
        }
}

TEST(cdiThreads, ForBlocksVisitsEveryIndexExactlyOnce)
{
    ThreadSettings settings;
    for (int threads : {1, 2, 3, 5})
        for (int n : {0, 1, 2, 3, 7, 100}) {
            cdiThreads::Set(threads);
            // The counters are atomic because the callback may run on several threads at once.
            std::vector<std::atomic<int>> visits(static_cast<std::size_t>(n));
            std::atomic<int> calls{0};
            cdiThreads::ForBlocks(n, [&](int first, int last) {
                ++calls;
                for (int i = first; i < last; ++i)
                    ++visits[static_cast<std::size_t>(i)];
            });
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(visits[static_cast<std::size_t>(i)].load(), 1)
                    << "index " << i << " of " << n << " with " << threads << " threads";
            // No more calls than threads or indexes; n = 0 may make no call, n > 0 at least one.
            EXPECT_LE(calls.load(), std::min(threads, n));
            EXPECT_GE(calls.load(), n > 0 ? 1 : 0);
        }
}

TEST(cdiThreads, OneThreadRunsOnTheCallingThread)
{
    ThreadSettings settings;
    cdiThreads::Set(1);
    const std::thread::id caller = std::this_thread::get_id();
    int calls = 0;
    bool sameThread = true;
    // With one thread the whole range 0..50 is a single block, run on the calling thread itself.
    cdiThreads::ForBlocks(50, [&](int first, int last) {
        ++calls;
        sameThread = sameThread && std::this_thread::get_id() == caller;
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, 50);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sameThread);
}

TEST(cdiThreads, LinesFromEveryThreadGoToTheCallersLog)
{
    ThreadSettings settings;
    for (int threads : {1, 2, 4}) {
        cdiThreads::Set(threads);
        std::ostringstream text;
        cdiLog log(text);
        // The scope makes log the caller's current log; the lines written from worker threads must
        // reach it too, and standard output is captured to show that none fall through there.
        const cdiLogScope scope(log);
        testing::internal::CaptureStdout();
        cdiThreads::ForBlocks(4, [](int first, int last) {
            for (int i = first; i < last; ++i)
                cdiLog::Current().Error("block " + std::to_string(i));
        });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << threads << " threads";
        for (int i = 0; i < 4; ++i)
            EXPECT_NE(text.str().find("ERROR: block " + std::to_string(i) + "\n"),
                      std::string::npos)
                << threads << " threads: " << text.str();
    }
}
