// An output file that appears whole or not at all: temporary file, sync, rename.
#include "cdiAtomicFile.h"
#include "cdiParse.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Distinguishes the temporary files of one process.
std::atomic<unsigned> counter{0};

// The reason given for a named pipe that no process has open for reading.
constexpr const char* NoReaderReason = "Is a named pipe (FIFO) that nothing reads";

// What a temporary file's name carries after ".NAME": ".tmp-", the process id,
// "-" and the counter.
constexpr const char* TemporaryMark = ".tmp-";

// The system's words for errno, or "" when there is no error number.
std::string Reason(int number)
{
    return number != 0 ? std::strerror(number) : std::string();
}

// The process id in a temporary file's name, or 0 when the name is none of ours.
pid_t TemporaryOwner(const std::string& name)
{
    if (name.size() < 2 || name[0] != '.')
        return 0;
    const std::size_t mark = name.rfind(TemporaryMark);
    if (mark == std::string::npos || mark < 2)
        return 0;
    const std::string rest = name.substr(mark + std::strlen(TemporaryMark));
    const std::size_t dash = rest.find('-');
    if (dash == std::string::npos)
        return 0;
    const std::string pid = rest.substr(0, dash);
    long long number = 0, sequence = 0;
    if (pid.size() > 9 || !cdiParseInteger(pid, number, true) ||
        !cdiParseInteger(rest.substr(dash + 1), sequence, true))
        return 0;
    return static_cast<pid_t>(number);
}

// True unless the process surely no longer exists. One that belongs to another
// user still exists (EPERM).
bool ProcessExists(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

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
    errno = EEXIST;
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

// Where writing to path ends up: path itself, or the final target of the
// symbolic links it is, whether or not that target exists. A relative link is
// taken from the folder of the link, as the system does.
fs::path FollowLinks(const fs::path& path, std::error_code& error)
{
    // The system's own limit on links followed in one lookup (ELOOP after it).
    constexpr int MaxLinks = 40;
    fs::path where = path;
    for (int links = 0; links <= MaxLinks; ++links) {
        const fs::file_status status = fs::symlink_status(where, error);
        if (error) {
            // Nothing there, or a folder on the way that is missing: the write
            // itself tells why.
            error.clear();
            return where;
        }
        if (!fs::is_symlink(status))
            return where;
        const fs::path next = fs::read_symlink(where, error);
        if (error)
            return where;
        where = next.is_absolute() ? next : where.parent_path() / next;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return where;
}

} // namespace

cdiAtomicFile::cdiAtomicFile(const std::string& path)
{
    std::error_code error;
    // A link is followed to where it points, also when nothing is there yet: the
    // new file goes beside the final target and the links stay as they are.
    const fs::path where = FollowLinks(path, error);
    if (error) {
        reason = error.message();
        return;
    }
    const fs::file_status status = fs::status(where, error);
    if (fs::is_directory(status)) {
        reason = std::strerror(EISDIR);
        return;
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        OpenInPlace(where);
        return;
    }
    target = where.string();
    temporary = CreateTemporary(where);
    if (temporary.empty()) {
        reason = Reason(errno);
        return;
    }
    // A file that is replaced keeps its permissions.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0)
        ::chmod(temporary.c_str(), old.st_mode & 07777);
    errno = 0;
    out.open(temporary, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        reason = Reason(errno);
        Discard();
    }
}

void cdiAtomicFile::OpenInPlace(const fs::path& where)
{
    // Opened without blocking first: a FIFO that nothing reads would otherwise hold
    // the program in open() for ever. That descriptor stays open while the stream
    // opens the same file through it, so a reader that is there cannot see the end
    // of its data in between.
    const int probe = ::open(where.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) {
        reason = errno == ENXIO ? std::string(NoReaderReason) : Reason(errno);
        return;
    }
    errno = 0;
    out.open("/proc/self/fd/" + std::to_string(probe),
             std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out.is_open()) { // no /proc: by its name, while the probe still holds it open
        errno = 0;
        out.open(where, std::ios::binary | std::ios::out | std::ios::trunc);
    }
    if (!out.is_open())
        reason = Reason(errno);
    ::close(probe);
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

long long cdiAtomicFile::Finish(long long written, long long expected)
{
    if (written < expected) {
        reason = Reason(errno);
        return written;
    }
    return Commit() ? written : 0;
}

bool cdiAtomicFile::Commit()
{
    // A file written in place is done once closed.
    return Close() && (!closed || Place());
}

bool cdiAtomicFile::Close()
{
    if (done || closed || !out.is_open())
        return false;
    // A write that failed earlier left its errno; nothing since has made a call
    // that would change it.
    out.flush();
    const bool written = static_cast<bool>(out);
    if (!written)
        reason = Reason(errno);
    errno = 0;
    out.close();
    if (written && out.fail())
        reason = Reason(errno);
    const bool good = written && !out.fail();
    if (temporary.empty()) { // written in place: nothing to sync or rename
        done = true;
        return good;
    }
    if (!good) {
        Discard();
        return false;
    }
    closed = true;
    return true;
}

bool cdiAtomicFile::Place()
{
    if (done || !closed)
        return false;
    errno = 0;
    if (!SyncFile(temporary) || std::rename(temporary.c_str(), target.c_str()) != 0) {
        reason = Reason(errno);
        Discard();
        return false;
    }
    temporary.clear();
    done = true;
    return true;
}

std::vector<std::string> cdiAtomicFile::RemoveStale(const std::string& folder)
{
    std::vector<std::string> removed;
    std::error_code error;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : fs::path(folder), error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        const pid_t owner = TemporaryOwner(name);
        if (owner == 0 || ProcessExists(owner))
            continue;
        std::error_code statusError;
        if (!fs::is_regular_file(entries->symlink_status(statusError)) || statusError)
            continue;
        if (fs::remove(entries->path(), statusError))
            removed.push_back(name);
    }
    return removed;
}
