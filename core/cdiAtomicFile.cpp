// An output file that appears whole or not at all: temporary file, sync, rename.
#include "cdiAtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Distinguishes the temporary files of one process.
std::atomic<unsigned> counter{0};

// Creates a new, empty, uniquely named file next to target, with the usual
// permissions (0666 less the umask). Returns its name, or "" when none could be made.
std::string CreateTemporary(const fs::path& target)
{
    const fs::path folder = target.parent_path();
    const std::string base = "." + target.filename().string() + ".tmp-" + std::to_string(getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path name = folder / (base + "-" + std::to_string(counter++));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name.string();
        }
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

// Writes the file's data to the disk, so that the rename cannot come first.
bool SyncFile(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

} // namespace

cdiAtomicFile::cdiAtomicFile(const std::string& path)
{
    std::error_code error;
    fs::path where(path);
    if (fs::is_symlink(where, error)) {
        const fs::path resolved = fs::canonical(where, error);
        if (!error)
            where = resolved;
    }
    const fs::file_status status = fs::status(where, error);
    if (fs::is_directory(status))
        return;
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        out.open(where, std::ios::binary | std::ios::out | std::ios::trunc);
        return;
    }
    target = where.string();
    temporary = CreateTemporary(where);
    if (temporary.empty())
        return;
    // A file that is replaced keeps its permissions.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0)
        ::chmod(temporary.c_str(), old.st_mode & 07777);
    out.open(temporary, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out.is_open())
        Discard();
}

cdiAtomicFile::~cdiAtomicFile()
{
    if (!done)
        Discard();
}

void cdiAtomicFile::Discard()
{
    if (out.is_open())
        out.close();
    if (!temporary.empty())
        std::remove(temporary.c_str());
    temporary.clear();
}

bool cdiAtomicFile::Commit()
{
    if (done || !out.is_open())
        return false;
    out.flush();
    const bool written = static_cast<bool>(out);
    out.close();
    if (temporary.empty()) { // written in place
        done = true;
        return written && !out.fail();
    }
    if (!written || out.fail() || !SyncFile(temporary) ||
        std::rename(temporary.c_str(), target.c_str()) != 0) {
        Discard();
        return false;
    }
    temporary.clear();
    done = true;
    return true;
}
