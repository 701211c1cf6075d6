// An advisory lock on a working folder: flock on a hidden file in it.
#include "cdiFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// How often a waiting run looks whether the lock is free, and whether it is asked
// to stop. A blocking flock could not be stopped by a request from another thread.
constexpr std::chrono::milliseconds WaitStep{50};

} // namespace

bool cdiFolderLock::Open(const std::string& folder)
{
    const std::string base = folder.empty() ? std::string(".") : folder;
    lockFile = base + "/" + LockFileName;
    descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor >= 0)
        return true;
    const int fileError = errno;
    // A folder where no file can be made (read-only) is locked itself; a run
    // there stops at its first write anyway, but must not mix with another first.
    lockFile.clear();
    descriptor = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0)
        return true;
    error = std::strerror(fileError);
    return false;
}

bool cdiFolderLock::StillInPlace() const
{
    if (lockFile.empty())
        return true;
    struct stat held {};
    struct stat named {};
    return ::fstat(descriptor, &held) == 0 && ::stat(lockFile.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

cdiFolderLock::Result cdiFolderLock::TryLock(const std::string& folder)
{
    Unlock();
    error.clear();
    // A lock file removed by the holder that let go is no lock: try the new one.
    constexpr int Attempts = 100;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (!Open(folder))
            return Result::Failed;
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            if (StillInPlace())
                return Result::Locked;
            ::close(descriptor);
            descriptor = -1;
            continue;
        }
        const int lockError = errno;
        ::close(descriptor);
        descriptor = -1;
        if (lockError == EWOULDBLOCK)
            return Result::Busy;
        error = std::strerror(lockError);
        return Result::Failed;
    }
    return Result::Busy;
}

cdiFolderLock::Result cdiFolderLock::Lock(const std::string& folder,
                                          const std::function<void()>& onWait,
                                          const std::function<bool()>& stop)
{
    Result result = TryLock(folder);
    if (result != Result::Busy)
        return result;
    if (onWait)
        onWait();
    for (;;) {
        if (stop && stop())
            return Result::Busy;
        std::this_thread::sleep_for(WaitStep);
        result = TryLock(folder);
        if (result != Result::Busy)
            return result;
    }
}

void cdiFolderLock::Unlock()
{
    if (descriptor < 0)
        return;
    // Removed while still held, so that a waiter that then gets the lock sees
    // that its file is gone (StillInPlace) and takes the next one instead.
    if (!lockFile.empty())
        ::unlink(lockFile.c_str());
    ::close(descriptor);
    descriptor = -1;
}
