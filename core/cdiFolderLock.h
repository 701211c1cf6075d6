// An advisory lock on a working folder, so that two runs never share its files.
#pragma once

#include <functional>
#include <string>

// Held by a run for its whole length: it writes intermediate files into its
// folder and reads them back later, so a second run in the same folder must wait
// for it. The lock is flock(2) on the hidden file LockFileName in the folder (or,
// where no file can be made there, on the folder itself); the kernel drops it when
// the holder ends, however it ends. The holder removes the file when it lets go,
// so a finished run leaves no trace; one killed leaves an empty file, which the
// next run takes over. Runs in different folders never meet.
class cdiFolderLock {
  public:
    static constexpr const char* LockFileName = ".cdi.lock";

    enum class Result {
        Locked, // the lock is held now
        Busy,   // another holder has it (only from TryLock, or a wait that was stopped)
        Failed  // the folder cannot be locked; Error() says why
    };

    cdiFolderLock() = default;
    ~cdiFolderLock() { Unlock(); }
    cdiFolderLock(const cdiFolderLock&) = delete;
    cdiFolderLock& operator=(const cdiFolderLock&) = delete;

    // Takes the lock of folder if it is free, without waiting.
    Result TryLock(const std::string& folder);
    // Takes the lock of folder, waiting for its holder to let go. When it has to
    // wait, onWait is called once first (to say so). stop, when given, is asked
    // while waiting; when it returns true the wait ends with Busy.
    Result Lock(const std::string& folder, const std::function<void()>& onWait,
                const std::function<bool()>& stop = nullptr);
    void Unlock();

    bool Held() const { return descriptor >= 0; }
    // Why the last TryLock or Lock failed, as the system says it.
    const std::string& Error() const { return error; }

  private:
    // Opens what is locked: the lock file, or the folder where none can be made.
    bool Open(const std::string& folder);
    // True when the locked file is still the one at its name: a holder that let
    // go may have removed it while this one waited on it.
    bool StillInPlace() const;

    int descriptor = -1;
    std::string lockFile; // empty when the folder itself is locked
    std::string error;
};
