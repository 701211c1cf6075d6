// An output file that appears whole or not at all.
#pragma once

#include <fstream>
#include <string>

// Writes to a temporary file in the target's folder and renames it over the
// target only when everything reached the disk, so that a write that fails or a
// program that stops half-way leaves the earlier file as it was. The temporary
// file is removed when the object goes without a successful Commit.
//
// A target that is a symbolic link is written where the link points, and the
// link stays. A target that exists but is no regular file (a device such as
// /dev/null) is written in place, since it cannot be replaced; a folder cannot
// be written at all.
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
    bool Commit();

    // The name the data goes to before Commit; empty when writing in place.
    const std::string& TemporaryPath() const { return temporary; }

  private:
    void Discard();

    std::string target;
    std::string temporary;
    std::ofstream out;
    bool done = false;
};
