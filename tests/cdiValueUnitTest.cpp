// The unit of a volume file's values: sidecar, run record and file name, and
// their failures, which pass on to the next source.
#include "cdiValueUnit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cdiRunSizes.h"
#include "cdiTestUtil.h"

namespace {

void Write(const TempDir& dir, const std::string& name, const std::string& text)
{
    std::ofstream(dir.File(name), std::ios::binary) << text;
}

const char* const SquareMetres = "A/m\u00b2";

} // namespace

TEST(cdiValueUnit, SidecarThenRunRecordThenName)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // written beside the volume
        const char* volume;
        std::string unit;
    };
    const std::string record =
        R"j({"status": "completed", "outputs": ["magBxc1.dat", {"name": "Jz.dat", "unit": "A/(m*mm)"},)j"
        R"j( {"name": "phasBxc1.dat", "Units": "rad"}, {"name": "odd.dat", "unit": 3}]})j";
    const Case cases[] = {
        {"NIfTI with its sidecar",
         {{"Jz.json", R"j({"Quantity": "current density Jz", "Units": "A/(m*mm)"})j"}},
         "Jz.nii.gz",
         "A/(m*mm)"},
        {"uncompressed NIfTI", {{"magBxc1.json", R"j({"Units": "a.u."})j"}}, "magBxc1.nii", "a.u."},
        {"squares shown as such",
         {{"Jz.json", R"j({"Units": "A/m^2"})j"}},
         "Jz.nii.gz",
         SquareMetres},
        {"a ratio shows no unit", {{"bmaskBx.json", R"j({"Units": "1"})j"}}, "bmaskBx.nii.gz", ""},
        {"NIfTI without sidecar: the name", {}, "Jz.nii.gz", SquareMetres},
        {"NIfTI without sidecar, other name", {}, "magBxc1.nii.gz", ""},
        {"broken sidecar: the name",
         {{"Jz.json", R"j({"Units": "A/(m*cm)")j"}},
         "Jz.nii.gz",
         SquareMetres},
        {"sidecar without Units",
         {{"phasBxc1.json", R"j({"Quantity": "phase"})j"}},
         "phasBxc1.nii.gz",
         ""},
        {"sidecar with a number for Units",
         {{"Jz.json", R"j({"Units": 2})j"}},
         "Jz.nii.gz",
         SquareMetres},
        {"sidecar that is an array", {{"Jz.json", R"j(["A/(m*cm)"])j"}}, "Jz.nii.gz", SquareMetres},
        {"empty sidecar", {{"Jz.json", ""}}, "Jz.nii.gz", SquareMetres},
        {".dat with a sidecar beside it",
         {{"phasBxc1.json", R"j({"Units": "rad"})j"}},
         "phasBxc1.dat",
         "rad"},
        {".dat in a run's folder", {{"run.json", record}}, "Jz.dat", "A/(m*mm)"},
        {".dat named with Units in the record", {{"run.json", record}}, "phasBxc1.dat", "rad"},
        {".dat named without a unit", {{"run.json", record}}, "magBxc1.dat", ""},
        {".dat with a number as unit", {{"run.json", record}}, "odd.dat", ""},
        {".dat not among the outputs", {{"run.json", record}}, "Jz_true.dat", SquareMetres},
        {"sidecar before run record",
         {{"run.json", record}, {"Jz.json", R"j({"Units": "A/m^2"})j"}},
         "Jz.dat",
         SquareMetres},
        {"broken run record", {{"run.json", R"j({"outputs": [)j"}}, "Jz.dat", SquareMetres},
        {"run record without outputs",
         {{"run.json", R"j({"status": "stopped"})j"}},
         "Jz.dat",
         SquareMetres},
        {"the record's outputUnits",
         {{"run.json",
           R"j({"outputs": ["phasBxc1.dat"], "outputUnits": {"phasBxc1.dat": "rad"}})j"}},
         "phasBxc1.dat",
         "rad"},
        {"outputUnits without the file: its outputs",
         {{"run.json",
           R"j({"outputUnits": {"magBxc1.dat": "a.u."}, "outputs": [{"name": "Jz.dat", "unit": "A/(m*mm)"}]})j"}},
         "Jz.dat",
         "A/(m*mm)"},
        {"outputUnits that is no object",
         {{"run.json", R"j({"outputUnits": ["Jz.dat", "T"]})j"}},
         "Jz.dat",
         SquareMetres},
        {"run record does not name NIfTI units", {{"run.json", record}}, "phasBxc1.nii.gz", ""},
        {".vtk with its sidecar",
         {{"magBxc1.json", R"j({"Units": "a.u."})j"}},
         "magBxc1.vtk",
         "a.u."},
        {"no JSON at all", {}, "Jz_true.dat", SquareMetres},
        {"a folder named like the sidecar", {}, "dir.dat", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& [name, text] : c.files)
            Write(dir, name, text);
        if (std::string(c.volume) == "dir.dat")
            std::filesystem::create_directory(dir.Path() / "dir.json");
        EXPECT_EQ(cdiValueUnit(dir.File(c.volume)), c.unit);
    }
}

// What the viewer reads beside a volume (its sidecar, the run's parameter file) is
// read only from regular files: a named pipe in their place, with or without a
// process holding it open, is passed over at once instead of holding the viewer.
TEST(cdiValueUnit, OnlyRegularFilesAreReadBesideAVolume)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("Jz.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.File("a.cdi").c_str(), 0600), 0);
    std::ofstream(dir.File("b.cdi")) << "B_Nx 16\nB_Ny 8\nB_Nz 2\n";
    std::ofstream(dir.File("big.json")) << std::string(100, ' ') << "{}";
    // A writer that keeps the pipe open and sends nothing.
    const int writer = ::open(dir.File("Jz.json").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cdiValueUnit(dir.File("Jz.dat")), "A/m\u00b2"); // from the name
    cdiRunSizes sizes;
    ASSERT_TRUE(cdiFindRunSizes(dir.Path().string(), sizes));
    EXPECT_EQ(sizes.parameterFile, dir.File("b.cdi"));
    EXPECT_EQ(sizes.nx, 16);
    std::string text;
    EXPECT_FALSE(cdiReadRegularFile(dir.File("Jz.json"), 1000, text));
    EXPECT_FALSE(cdiReadRegularFile("/dev/zero", 1000, text));
    EXPECT_FALSE(cdiReadRegularFile(dir.File("big.json"), 101, text));
    EXPECT_TRUE(cdiReadRegularFile(dir.File("big.json"), 102, text));
    EXPECT_EQ(text, std::string(100, ' ') + "{}");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    ::close(writer);
}

// The viewer lists a folder's parameter files, then reads them one by one: a named
// pipe put in place of one after the listing (while the files before it are read)
// must be passed over when it is opened, not wait there for a writer. Likewise a
// sidecar or run record that is looked at, then opened. A reading that does not end
// in time is released by opening the pipe for writing, and fails the test.
TEST(cdiValueUnit, PipeSwappedInAfterTheLookDoesNotHoldTheViewer)
{
    using Clock = std::chrono::steady_clock;
    TempDir dir;
    // Parameter files without sizes, read before the last one and passed over; long
    // enough that their reading outlasts the swap below.
    const std::string comments(32000, '#');
    for (int i = 100; i < 350; ++i)
        Write(dir, "a" + std::to_string(i) + ".cdi", "B_FOV 0.1 " + comments + "\n");
    Write(dir, "z.cdi", "B_Nx 16\nB_Ny 8\nB_Nz 2\n");
    ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);

    // Runs read on a thread; false when it had not ended after 5 s (it is released).
    const auto endsInTime = [](const std::function<void()>& read,
                               const std::function<void()>& during, const std::string& release) {
        std::atomic<bool> ended{false};
        std::thread reader([&] {
            read();
            ended = true;
        });
        during();
        const auto start = Clock::now();
        while (!ended && Clock::now() - start < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool inTime = ended;
        while (!ended) {
            const int writer = ::open(release.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        reader.join();
        return inTime;
    };

    // The parameter files: z.cdi becomes the pipe as soon as the first file is opened.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(), IN_OPEN), 0);
    cdiRunSizes sizes;
    bool found = true;
    bool swapped = false;
    const bool sizesInTime = endsInTime(
        [&] { found = cdiFindRunSizes(dir.Path().string(), sizes); },
        [&] {
            alignas(inotify_event) char events[4096];
            const auto start = Clock::now();
            while (!swapped && Clock::now() - start < std::chrono::seconds(5)) {
                pollfd ready{watch, POLLIN, 0};
                if (::poll(&ready, 1, 100) <= 0)
                    continue;
                const ssize_t got = ::read(watch, events, sizeof events);
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    const std::string name = event->len > 0 ? event->name : "";
                    if (!swapped && name.size() > 4 && name.substr(name.size() - 4) == ".cdi")
                        swapped =
                            std::rename(dir.File("pipe").c_str(), dir.File("z.cdi").c_str()) == 0;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
        },
        dir.File("z.cdi"));
    ::close(watch);
    EXPECT_TRUE(swapped);
    EXPECT_TRUE(sizesInTime) << "reading the sizes waited on a named pipe put in place of z.cdi";
    // (Read before the swap, z.cdi would give its sizes: that is no fault.)
    EXPECT_TRUE(!found || sizes.parameterFile == dir.File("z.cdi")) << sizes.parameterFile;

    // The sidecar and the run record: each switched between a file and a pipe while the
    // unit is read again and again (a pipe between the look and the open is met by
    // chance, often enough within half a second).
    ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
    Write(dir, "plain", "{\"Units\": \"V\"}");
    std::atomic<bool> stop{false};
    const bool unitInTime = endsInTime(
        [&] {
            const auto start = Clock::now();
            while (Clock::now() - start < std::chrono::milliseconds(500))
                cdiValueUnit(dir.File("B.dat"));
            stop = true;
        },
        [&] {
            std::thread swapper([&] {
                for (bool pipe = false; !stop; pipe = !pipe)
                    for (const char* name : {"B.json", "run.json"}) {
                        ::link(dir.File(pipe ? "pipe" : "plain").c_str(), dir.File("next").c_str());
                        std::rename(dir.File("next").c_str(), dir.File(name).c_str());
                    }
            });
            const auto start = Clock::now();
            while (!stop && Clock::now() - start < std::chrono::seconds(3))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stop = true;
            swapper.join();
        },
        dir.File("pipe"));
    EXPECT_TRUE(unitInTime) << "reading the unit waited on a named pipe put in place of a sidecar";
}

TEST(cdiValueUnit, DisplayFormOfUnits)
{
    const std::pair<const char*, const char*> cases[] = {
        {"A/m^2", "A/m\u00b2"},
        {"m^3", "m\u00b3"},
        {"A/(m*mm)", "A/(m*mm)"},
        {"1", ""},
        {"", ""},
        {"a.u.", "a.u."},
        {"s^-1", "s^-1"},
        {"x^", "x^"},
    };
    for (const auto& [unit, shown] : cases)
        EXPECT_EQ(cdiUnitForDisplay(unit), shown) << unit;
}

TEST(cdiValueUnit, UnitsOfARealRunsFiles)
{
    // The files of cdi process --nifti, with the length unit in millimetres.
    TempDir dir;
    const std::string run = std::string(CDI_EXE) + " phantom " + dir.File("run") +
                            " --size 32x32x4 >/dev/null && " + CDI_EXE + " process --nifti " +
                            "--length-unit mm " + dir.File("run/phantom.cdi") + " >/dev/null";
    ASSERT_EQ(std::system(run.c_str()), 0) << run;
    const std::pair<const char*, const char*> files[] = {
        {"Jz.nii.gz", "A/(m*mm)"}, {"Jz.dat", "A/(m*mm)"}, {"phasBxc1.nii.gz", "rad"},
        {"magBxc1.dat", "a.u."},   {"bmaskBx.nii.gz", ""}, {"Jz_true.dat", SquareMetres},
    };
    for (const auto& [name, unit] : files)
        EXPECT_EQ(cdiValueUnit(dir.File("run/" + std::string(name))), unit) << name;

    // Without NIfTI files there are no sidecars: the units come from run.json.
    const std::string plain = std::string(CDI_EXE) + " phantom " + dir.File("plain") +
                              " --size 32x32x4 -q && " + CDI_EXE + " process -q --noise-maps " +
                              dir.File("plain/phantom.cdi");
    ASSERT_EQ(std::system(plain.c_str()), 0) << plain;
    const std::pair<const char*, const char*> dats[] = {
        {"Jz.dat", SquareMetres},      {"phasByc2.dat", "rad"}, {"sigmaBx.dat", "T"},
        {"sigmaJz.dat", SquareMetres}, {"bmaskBy.dat", ""},
    };
    for (const auto& [name, unit] : dats)
        EXPECT_EQ(cdiValueUnit(dir.File("plain/" + std::string(name))), unit) << name;
}
