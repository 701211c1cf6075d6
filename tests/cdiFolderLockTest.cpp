// The working folder's lock: one holder at a time, a wait that says so, no trace left.
#include "cdiFolderLock.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cdiTestUtil.h"

namespace fs = std::filesystem;

using Result = cdiFolderLock::Result;

TEST(cdiFolderLock, OneHolderAtATimeAndNoTraceAfterwards)
{
    TempDir folder;
    const std::string path = folder.Path().string();
    const std::string lockFile = folder.File(cdiFolderLock::LockFileName);
    cdiFolderLock first, second;
    ASSERT_EQ(first.TryLock(path), Result::Locked);
    EXPECT_TRUE(first.Held());
    EXPECT_TRUE(fs::exists(lockFile));
    // flock belongs to the open file, so a second lock in this process is refused too.
    EXPECT_EQ(second.TryLock(path), Result::Busy);
    EXPECT_FALSE(second.Held());

    // Another folder is free.
    TempDir other;
    cdiFolderLock elsewhere;
    EXPECT_EQ(elsewhere.TryLock(other.Path().string()), Result::Locked);

    first.Unlock();
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_EQ(second.TryLock(path), Result::Locked);
    second.Unlock();
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

TEST(cdiFolderLock, LockFileOfAKilledHolderIsTakenOver)
{
    TempDir folder;
    // What a holder killed with SIGKILL leaves: the file, but no lock on it.
    std::ofstream(folder.File(cdiFolderLock::LockFileName)).put('\0');
    cdiFolderLock lock;
    EXPECT_EQ(lock.TryLock(folder.Path().string()), Result::Locked);
}

TEST(cdiFolderLock, WaitSaysSoOnceAndEndsWhenTheHolderLetsGo)
{
    TempDir folder;
    const std::string path = folder.Path().string();
    cdiFolderLock holder;
    ASSERT_EQ(holder.TryLock(path), Result::Locked);

    std::promise<void> waiting;
    int waitCalls = 0;
    Result result = Result::Failed;
    std::thread waiter([&] {
        cdiFolderLock lock;
        result = lock.Lock(path, [&] {
            ++waitCalls;
            waiting.set_value();
        });
        // Still held by this thread's lock here; the holder has let go.
        EXPECT_TRUE(lock.Held());
    });
    waiting.get_future().wait();
    holder.Unlock();
    waiter.join();
    EXPECT_EQ(result, Result::Locked);
    EXPECT_EQ(waitCalls, 1);

    // A free folder is taken without a word.
    cdiFolderLock free;
    bool said = false;
    EXPECT_EQ(free.Lock(path, [&] { said = true; }), Result::Locked);
    EXPECT_FALSE(said);
}

TEST(cdiFolderLock, WaitEndsWhenAskedToStop)
{
    TempDir folder;
    const std::string path = folder.Path().string();
    cdiFolderLock holder;
    ASSERT_EQ(holder.TryLock(path), Result::Locked);
    cdiFolderLock lock;
    int asked = 0;
    EXPECT_EQ(lock.Lock(path, nullptr, [&] { return ++asked == 3; }), Result::Busy);
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(lock.Held());
    EXPECT_TRUE(holder.Held());
}

TEST(cdiFolderLock, FolderThatDoesNotExistFailsWithTheReason)
{
    TempDir folder;
    cdiFolderLock lock;
    EXPECT_EQ(lock.TryLock(folder.File("missing")), Result::Failed);
    EXPECT_EQ(lock.Error(), "No such file or directory");
    EXPECT_EQ(lock.Lock(folder.File("missing"), nullptr), Result::Failed);
}
