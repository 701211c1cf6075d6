// Output files appear whole or not at all: a failed write keeps the earlier file.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cdiAtomicFile.h"
#include "cdiTestUtil.h"
#include "cdiVTKWriter.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // Truncates first, so the file holds exactly these bytes afterwards.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Names in the folder, so that a left-over temporary file shows.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted, so the listings compare equal whatever order the directory yields.
    std::sort(names.begin(), names.end());
    return names;
}

cdiScalarDataset Ramp(int nx, int ny, int nz)
{
    cdiScalarDataset volume(nx, ny, nz);
    for (std::size_t i = 0; i < volume.Size(); ++i)
        volume.Data()[i] = static_cast<double>(i) * 0.25;
    return volume;
}

// Caps the size of files this process writes while it lives; a write past the
// cap then fails with EFBIG (the signal it would raise is ignored), even for root.
class FileSizeCap {
  public:
    explicit FileSizeCap(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        // With SIGXFSZ ignored, a write past the limit returns EFBIG instead of ending the
        // process.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Copies the hard limit unchanged, so only the soft limit is lowered. A soft limit above
        // the hard one would make setrlimit fail.
        rlimit cap = old;
        cap.rlim_cur = bytes;
        // Active is false when setrlimit refuses. Each test asserts it before relying on the cap.
        active = setrlimit(RLIMIT_FSIZE, &cap) == 0;
    }
    ~FileSizeCap()
    {
        // Restored in the destructor, so the cap ends with its scope even when an assertion
        // returns early.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    bool Active() const { return active; }

  private:
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
    bool active = false;
};

} // namespace

TEST(cdiAtomicFile, CommitReplacesTheFileAndKeepsItsPermissions)
{
    TempDir dir;
    const std::string name = dir.File("out.dat");
    WriteBytes(name, "old contents");
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    {
        cdiAtomicFile file(name);
        ASSERT_TRUE(file.IsOpen());
        file.Stream() << "new";
        // Nothing shows at the name before the commit.
        EXPECT_EQ(ReadBytes(name), "old contents");
        // Two names, out.dat and the temporary file being written beside it.
        EXPECT_EQ(Names(dir.Path()).size(), 2u);
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(ReadBytes(name), "new");
    // After the commit the temporary file is gone and only out.dat is left.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.dat"});
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    // 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // Without a commit the temporary file goes and nothing else changes.
    {
        // No Commit here: leaving the scope must discard the write.
        cdiAtomicFile file(name);
        file.Stream() << "abandoned";
    }
    EXPECT_EQ(ReadBytes(name), "new");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.dat"});
    {
        cdiAtomicFile file(dir.File("fresh.dat"));
        file.Stream() << "x";
    }
    // An abandoned write to a name that did not exist leaves no file behind.
    EXPECT_FALSE(fs::exists(dir.File("fresh.dat")));
}

TEST(cdiAtomicFile, LinksAreWrittenThroughAndDevicesInPlace)
{
    TempDir dir;
    const std::string target = dir.File("real.dat");
    const std::string link = dir.File("link.dat");
    WriteBytes(target, "old");
    fs::create_symlink("real.dat", link);
    cdiAtomicFile file(link);
    file.Stream() << "through the link";
    ASSERT_TRUE(file.Commit());
    // The link stays a link, and the target receives the bytes.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(target), "through the link");

    cdiAtomicFile device("/dev/null");
    ASSERT_TRUE(device.IsOpen());
    // A device is written in place, so no temporary path is used.
    EXPECT_TRUE(device.TemporaryPath().empty());
    device.Stream() << "discarded";
    EXPECT_TRUE(device.Commit());
    // The commit leaves /dev/null a device and does not replace it with a regular file.
    EXPECT_TRUE(fs::exists("/dev/null") && !fs::is_regular_file("/dev/null"));
}

TEST(cdiAtomicFile, LinksToNothingYetAreWrittenThroughAndStay)
{
    TempDir dir;
    fs::create_directory(dir.File("results"));
    // Relative links are taken from the link's own folder; a chain is followed to its end.
    fs::create_symlink("results/Jz.dat", dir.File("relative.dat"));
    fs::create_symlink(dir.File("results/abs.dat"), dir.File("absolute.dat"));
    fs::create_symlink("relative.dat", dir.File("chain.dat"));
    const struct {
        std::string link;
        std::string target;
    } cases[] = {{"relative.dat", "results/Jz.dat"},
                 {"absolute.dat", "results/abs.dat"},
                 {"chain.dat", "results/Jz.dat"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Each case starts with the target absent, so the write must create it through the link.
        fs::remove(dir.File(c.target));
        cdiVTKWriter writer;
        ASSERT_TRUE(writer.SetSize(3, 2, 1));
        writer.SetFilename(dir.File(c.link).c_str());
        // 3 × 2 × 1 = 6 values written.
        ASSERT_EQ(writer.WriteRawBinary(Ramp(3, 2, 1)), 6) << writer.LastError();
        EXPECT_TRUE(fs::is_symlink(dir.File(c.link)));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.File(c.target))));
        // 6 values of 8 bytes each, so 48 bytes.
        EXPECT_EQ(fs::file_size(dir.File(c.target)), 6u * 8u);
    }
    // No temporary file is left, and every link stays a link.
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{"absolute.dat", "chain.dat", "relative.dat", "results"}));
    EXPECT_EQ(Names(dir.File("results")), (std::vector<std::string>{"Jz.dat", "abs.dat"}));

    // A link into a folder that does not exist, and a loop of links: the write fails
    // with the system's reason and the links stay as they were.
    fs::create_symlink("missing/Jz.dat", dir.File("nowhere.dat"));
    fs::create_symlink("loop2.dat", dir.File("loop1.dat"));
    fs::create_symlink("loop1.dat", dir.File("loop2.dat"));
    const struct {
        const char* link;
        const char* reason;
    } failures[] = {{"nowhere.dat", "No such file or directory"},
                    {"loop1.dat", "Too many levels of symbolic links"}};
    for (const auto& f : failures) {
        cdiAtomicFile file(dir.File(f.link));
        // Opening fails, and the reason is the system's own text for the error.
        EXPECT_FALSE(file.IsOpen()) << f.link;
        EXPECT_EQ(file.Error(), f.reason) << f.link;
        EXPECT_TRUE(fs::is_symlink(dir.File(f.link))) << f.link;
    }
}

// Whether opening an atomic file on path returns within a few seconds, run in a child
// process so that an open that waits for ever fails the test instead of hanging it;
// reason receives the file's Error().
bool OpensWithoutWaiting(const std::string& path, std::string& reason)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return false;
    const pid_t child = ::fork();
    // The child reports its outcome down the pipe. _exit ends it without running exit handlers or
    // flushing stdio buffers copied from the parent.
    if (child == 0) {
        ::close(channel[0]);
        cdiAtomicFile file(path);
        const std::string text = (file.IsOpen() ? "open:" : "refused:") + file.Error();
        const ssize_t ignored = ::write(channel[1], text.data(), text.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(channel[1]);
    int status = 0;
    bool ended = false;
    // 100 ticks of 50 ms give the child 5 seconds to end.
    for (int tick = 0; tick < 100 && !ended; ++tick) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            ::usleep(50 * 1000);
    }
    // A child still waiting is killed and reaped, so no zombie is left.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    // One byte short of the buffer. The string is built from got, so no terminator is relied on.
    char text[256] = {};
    const ssize_t got = ::read(channel[0], text, sizeof text - 1);
    ::close(channel[0]);
    // The reason stays empty when the child wrote nothing, for example when it was killed.
    reason = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
    return ended;
}

TEST(cdiAtomicFile, NamedPipeIsNeverWaitedFor)
{
    TempDir dir;
    const std::string fifo = dir.File("Jz.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nothing reads it: refused at once, with a reason that says so.
    std::string outcome;
    ASSERT_TRUE(OpensWithoutWaiting(fifo, outcome)) << "opening a FIFO without a reader waited";
    // The prefix records that the file was refused, not opened.
    EXPECT_EQ(outcome, "refused:Is a named pipe (FIFO) that nothing reads");
    cdiVTKWriter writer;
    ASSERT_TRUE(writer.SetSize(3, 2, 1));
    writer.SetFilename(fifo.c_str());
    // The writer reports 0 values written and passes on the file's reason.
    EXPECT_EQ(writer.WriteRawBinary(Ramp(3, 2, 1)), 0);
    EXPECT_EQ(writer.LastError(), "Is a named pipe (FIFO) that nothing reads");

    // A reader is there: the data goes down the pipe, which stays a pipe.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        cdiAtomicFile file(fifo);
        ASSERT_TRUE(file.IsOpen()) << file.Error();
        // A pipe with a reader is written in place, like a device.
        EXPECT_TRUE(file.TemporaryPath().empty());
        file.Stream() << "down the pipe";
        EXPECT_TRUE(file.Commit());
    }
    char text[64] = {};
    // 13 is the length of "down the pipe".
    EXPECT_EQ(::read(reader, text, sizeof text), 13);
    EXPECT_EQ(std::string(text), "down the pipe");
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Jz.dat"});
}

TEST(cdiAtomicFile, WriteThatFailsHalfWayKeepsTheEarlierFile)
{
    TempDir dir;
    const std::string name = dir.File("Jz.dat");
    cdiVTKWriter writer;
    // 256 × 256 × 2 = 131072 values of 8 bytes, so 1 MiB.
    ASSERT_TRUE(writer.SetSize(256, 256, 2)); // 1 MiB of values
    writer.SetFilename(name.c_str());
    const cdiScalarDataset earlier = Ramp(256, 256, 2);
    ASSERT_EQ(writer.WriteRawBinary(earlier), 256 * 256 * 2);
    const std::string before = ReadBytes(name);
    ASSERT_EQ(before.size(), 256u * 256u * 2u * 8u);

    // Tripled values, so a replaced file would differ from before.
    cdiScalarDataset later = Ramp(256, 256, 2) * 3.0;
    // Both the raw and the VTK writer paths are tried under the cap.
    for (bool vtk : {false, true}) {
        int written = 0;
        {
            // The cap of 300 KiB is below the 1 MiB file, so the write fails part-way.
            FileSizeCap cap(300 * 1024);
            ASSERT_TRUE(cap.Active());
            written = vtk ? writer.WriteFile(later) : writer.WriteRawBinary(later);
        }
        // Some values got out before the failure, but not all of them.
        EXPECT_GT(written, 0) << vtk;
        EXPECT_LT(written, 256 * 256 * 2) << vtk;
        EXPECT_EQ(writer.LastError(), "File too large") << vtk;
        // The earlier file is byte for byte unchanged despite the partial write.
        EXPECT_TRUE(ReadBytes(name) == before) << "the earlier file was changed, vtk " << vtk;
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Jz.dat"});
    }

    // The same write without the cap goes through.
    EXPECT_EQ(writer.WriteRawBinary(later), 256 * 256 * 2);
    // A successful write clears the earlier error.
    EXPECT_EQ(writer.LastError(), "");
    EXPECT_NE(ReadBytes(name), before);
}

TEST(cdiAtomicFile, FailureCarriesTheSystemsReason)
{
    TempDir dir;
    fs::create_directory(dir.File("folder"));
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {{dir.File("missing/Jz.dat"), "No such file or directory"},
                 {dir.File("folder"), "Is a directory"}};
    for (const auto& c : cases) {
        cdiAtomicFile file(c.path);
        EXPECT_FALSE(file.IsOpen()) << c.path;
        EXPECT_EQ(file.Error(), c.reason) << c.path;
        cdiVTKWriter writer;
        ASSERT_TRUE(writer.SetSize(3, 2, 1));
        writer.SetFilename(c.path.c_str());
        EXPECT_EQ(writer.WriteRawBinary(Ramp(3, 2, 1)), 0);
        EXPECT_EQ(writer.LastError(), c.reason) << c.path;
    }

    // A stream that fails at its commit: the file size cap.
    const std::string name = dir.File("big.dat");
    {
        FileSizeCap cap(64 * 1024);
        ASSERT_TRUE(cap.Active());
        cdiAtomicFile file(name);
        ASSERT_TRUE(file.IsOpen());
        file.Stream() << std::string(100 * 1024, 'x');
        // The data overflows the 64 KiB cap, and the failure shows at the commit.
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(file.Error(), "File too large");
    }
    // The failed commit leaves no file at the name.
    EXPECT_FALSE(fs::exists(name));
    // Outside the cap the same name commits, and the error is empty.
    cdiAtomicFile good(name);
    good.Stream() << "whole";
    EXPECT_TRUE(good.Commit());
    EXPECT_EQ(good.Error(), "");
}

// The id of a process that has ended.
pid_t EndedProcess()
{
    // The child exits at once and is reaped, so its id belongs to an ended process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(cdiAtomicFile, RemoveStaleTakesOnlyTheFilesOfEndedProcesses)
{
    TempDir dir;
    const std::string dead = std::to_string(EndedProcess());
    // The test's own process, which is alive while the files are checked.
    const std::string alive = std::to_string(::getpid());
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {".Jz.dat.tmp-" + dead + "-0", true},
        {".magBxc1.vtk.tmp-" + dead + "-17", true},
        {".a.tmp-b.dat.tmp-" + dead + "-3", true},
        {".Jz.dat.tmp-" + alive + "-0", false}, // a live process is still writing it
        {".Jz.dat.tmp-1-0", false},             // init never ends
        {"Jz.dat.tmp-" + dead + "-0", false},   // not hidden: none of ours
        {".Jz.dat.tmp-" + dead + "-x", false},
        {".Jz.dat.tmp-" + dead, false},
        {".Jz.dat.tmp--0", false},
        {".tmp-" + dead + "-0", false}, // no name before the mark
        {"Jz.dat", false},
    };
    // Every case is written as a regular file before RemoveStale runs.
    for (const auto& c : cases)
        WriteBytes(dir.File(c.name), "part");
    // A folder of such a name is no temporary file.
    const std::string folder = ".kept.tmp-" + dead + "-1";
    // Its name matches the removed pattern, but it is a directory and must stay.
    fs::create_directory(dir.File(folder));

    std::vector<std::string> removed = cdiAtomicFile::RemoveStale(dir.Path().string());
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // Each file must exist exactly when it was not expected to be removed.
        EXPECT_EQ(fs::exists(dir.File(c.name)), !c.removed) << c.name;
        if (c.removed)
            expected.push_back(c.name);
    }
    std::sort(expected.begin(), expected.end());
    // The returned list names exactly the files removed.
    EXPECT_EQ(removed, expected);
    EXPECT_TRUE(fs::is_directory(dir.File(folder)));
    // A folder that does not exist gives an empty list rather than failing.
    EXPECT_TRUE(cdiAtomicFile::RemoveStale(dir.File("no-such-folder")).empty());
}

TEST(cdiAtomicFile, NameThatIsAFolderIsLeftAlone)
{
    TempDir dir;
    cdiVTKWriter writer;
    ASSERT_TRUE(writer.SetSize(3, 2, 1));
    const std::string folder = dir.File("Jz.dat");
    fs::create_directory(folder);
    WriteBytes(folder + "/inside", "kept");
    writer.SetFilename(folder.c_str());
    // Both the raw and the VTK paths refuse a directory and write nothing.
    EXPECT_EQ(writer.WriteRawBinary(Ramp(3, 2, 1)), 0);
    EXPECT_EQ(writer.WriteFile(Ramp(3, 2, 1)), 0);
    EXPECT_TRUE(fs::is_directory(folder));
    // The directory's contents are untouched.
    EXPECT_EQ(ReadBytes(folder + "/inside"), "kept");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Jz.dat"});
}

TEST(cdiAtomicFile, FolderWithoutWriteAccessKeepsTheEarlierFile)
{
    // Root is not bound by directory permissions, so the refusal cannot be shown.
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind root; the size cap test covers root";
    TempDir dir;
    cdiVTKWriter writer;
    ASSERT_TRUE(writer.SetSize(3, 2, 1));
    const std::string locked = dir.File("locked");
    fs::create_directory(locked);
    const std::string name = locked + "/Jz.dat";
    WriteBytes(name, "earlier result");
    // Read and search only: no temporary file can be created inside the folder.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    writer.SetFilename(name.c_str());
    EXPECT_EQ(writer.WriteRawBinary(Ramp(3, 2, 1)), 0);
    // Write access is restored before the check, so the folder can be used and removed afterwards.
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(ReadBytes(name), "earlier result");
}
