// An output file that appears whole or not at all.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Writes to a temporary file in the target's folder and renames it over the
// target only when everything reached the disk, so that a write that fails or a
// program that stops half-way leaves the earlier file as it was. The temporary
// file is removed when the object goes without a successful Commit.
//
// A target that is a symbolic link is written where the link points, also when
// nothing is there yet, and the link stays. A target that exists but is no
// regular file (a device such as /dev/null, a pipe that a process reads) is
// written in place, since it cannot be replaced; opening it never waits, so a
// named pipe that nothing reads is refused at once. A folder cannot be written
// at all.
class cdiAtomicFile {
  public:
    explicit cdiAtomicFile(const std::string& path);
    ~cdiAtomicFile();
    cdiAtomicFile(const cdiAtomicFile&) = delete;
    cdiAtomicFile& operator=(const cdiAtomicFile&) = delete;

    // False when no file could be created for writing.
    bool IsOpen() const { return out.is_open(); }
    std::ofstream& Stream() { return out; }

    // Flushes, syncs and closes the file and puts it in place. False (and the
    // target untouched) when any of that fails or the stream has failed.
    // The same as Close followed by Place (which a file written in place needs not).
    bool Commit();
    // The two halves of Commit, for a writer that leaves the wait for the disk
    // to another thread: Close flushes and closes the stream (false when a
    // write failed); Place then syncs the closed file and renames it over the
    // target. A file closed but never placed is removed with the object. Place
    // returns false for a file written in place, which is done once closed.
    bool Close();
    bool Place();
    // For writers that count what they wrote: commits when written reached
    // expected and returns written (0 when the commit fails). A short count, from
    // a write that failed half-way, is returned as it is and the file is dropped;
    // Error() then holds the system's reason of that write (errno as it stands).
    long long Finish(long long written, long long expected);

    // The name the data goes to before Commit; empty when writing in place.
    const std::string& TemporaryPath() const { return temporary; }

    // The system's reason ("No space left on device", "Permission denied") when
    // the file could not be created or Commit failed; empty otherwise or when
    // the system gave none.
    const std::string& Error() const { return reason; }

    // Removes the temporary files ".NAME.tmp-PID-N" in folder that a process
    // left behind when it was killed: those whose process no longer exists. The
    // files of live processes stay. Returns the names removed.
    static std::vector<std::string> RemoveStale(const std::string& folder);

  private:
    void OpenInPlace(const std::filesystem::path& where);
    void Discard();

    std::string target;
    std::string temporary;
    std::ofstream out;
    std::string reason;
    bool done = false;
    bool closed = false;
};
