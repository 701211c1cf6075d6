// An advisory lock on a working folder: flock on a hidden file in it.
#include "cdiFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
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
    descriptor = ::open((base + "/" + LockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor >= 0)
        return true;
    const int fileError = errno;
    // A folder where no file can be made (read-only) is locked itself; a run
    // there stops at its first write anyway, but must not mix with another first.
    if (fileError == EACCES || fileError == EROFS || fileError == EPERM) {
        descriptor = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor >= 0)
            return true;
    }
    error = std::strerror(fileError);
    return false;
}

cdiFolderLock::Result cdiFolderLock::TryLock(const std::string& folder)
{
    Unlock();
    error.clear();
    if (!Open(folder))
        return Result::Failed;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        return Result::Locked;
    const int lockError = errno;
    ::close(descriptor);
    descriptor = -1;
    if (lockError == EWOULDBLOCK)
        return Result::Busy;
    error = std::strerror(lockError);
    return Result::Failed;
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
    // Closing the last descriptor of the open file releases the lock; the file
    // stays, since removing it could let two runs lock two different files.
    ::close(descriptor);
    descriptor = -1;
}
