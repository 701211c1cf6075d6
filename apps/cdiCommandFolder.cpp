// The folder's lock and the clearing of stale temporary files, for commands other than process.
#include "cdiCommandFolder.h"

#include <iostream>

#include "cdiAtomicFile.h"
#include "cdiFolderLock.h"
#include "cdiRunControl.h"

bool cdiLockCommandFolder(cdiFolderLock& lock, const std::string& command,
                          const std::string& folder, bool noWait, const cdiRunControl& control)
{
    // An empty folder name means the current folder.
    const std::string where = folder.empty() ? std::string(".") : folder;
    cdiFolderLock::Result result = cdiFolderLock::Result::Busy;
    // TryLock returns at once, and Busy means someone else holds the lock.
    if (noWait) {
        result = lock.TryLock(where);
        if (result == cdiFolderLock::Result::Busy) {
            std::cerr << command
                      << ": another run is using this folder; stopping without waiting (--no-wait)."
                      << std::endl;
            return false;
        }
    } else {
        // Lock waits for the lock. The first callback prints the waiting line, and the second is
        // polled for a stop request. Busy on return means the wait ended because of a stop.
        result = lock.Lock(
            where,
            [&] {
                std::cerr << command << ": waiting for the other run in this folder to finish..."
                          << std::endl;
            },
            [&] { return control.StopRequested(); });
        if (result == cdiFolderLock::Result::Busy) {
            std::cerr << command << ": stopped while waiting for the other run in this folder."
                      << std::endl;
            return false;
        }
    }
    // Failed can come from either path and means the lock could not be taken at all. The lock's
    // own error text is printed with it.
    if (result == cdiFolderLock::Result::Failed) {
        std::cerr << command << ": cannot lock the folder '" << where << "': " << lock.Error()
                  << "." << std::endl;
        return false;
    }
    // Stale temporary files are removed only with the lock held, so no other holder of this
    // folder's lock can be writing them at the same time.
    cdiAtomicFile::RemoveStale(where);
    return true;
}

std::string cdiStoppedBySignal(const std::string& command)
{
    return command + ": stopped by a signal; the files not yet in place keep their earlier "
                     "contents.";
}
