// Tests of 'cdi check' and of the key warnings of 'cdi process', on phantom datasets with one fault
// each.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "cdiPhantom.h"
#include "cdiTestUtil.h"

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Runs cdi with stdout and stderr into files of their own; returns the exit status.
int RunCdi(const std::string& arguments, const std::string& out, const std::string& err,
           const std::string& environment = "")
{
    const std::string command = (environment.empty() ? "" : "env " + environment + " ") +
                                std::string(CDI_EXE) + " " + arguments + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Replaces the first occurrence of from in the file.
void Edit(const std::string& path, const std::string& from, const std::string& to)
{
    std::string text = ReadText(path);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    WriteText(path, text);
}

// The line of the file on which text first stands, counted from 1.
int LineOf(const std::string& path, const std::string& text)
{
    const std::string all = ReadText(path);
    const std::size_t at = all.find(text);
    return at == std::string::npos
               ? 0
               : 1 + static_cast<int>(std::count(
                         all.begin(), all.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

std::map<std::string, std::string> Contents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadText(entry.path().string());
    return files;
}

} // namespace

TEST(cdiCheckCommand, FlagsWhatARunWouldMeetAndWritesNothing)
{
    const std::string cdi = cdiPhantom::ParameterFile;
    const struct {
        const char* name;
        std::string from, to;    // edit of the parameter file ("" for none)
        const char* rawToCut;    // raw file cut to 1000 bytes, or removed when "-" is prefixed
        const char* environment; // for the check
        const char* options;
        int status;
        const char* expected; // a line of the report
    } cases[] = {
        {"clean", "", "", nullptr, "", "", 0, "A run would go through: 0 problems, 0 warnings."},
        {"misspelt key", "unwrap_dimension", "unwrap_dimensoin", nullptr, "", "", 0,
         "unknown key 'unwrap_dimensoin' (did you mean 'unwrap_dimension'?)"},
        {"misspelt key, strict", "unwrap_dimension", "unwrap_dimensoin", nullptr, "", "--strict", 1,
         "warning: unwrap_dimension is 0: the phases will not be unwrapped"},
        {"key given twice", "B_Nz 4\n", "B_Nz 4\nB_Nz 4\n", nullptr, "", "", 0,
         "key 'B_Nz' given again"},
        {"value on the next line", "Bx1_filename phantomBx.raw", "Bx1_filename\nphantomBx.raw",
         nullptr, "", "", 0,
         "warning: line 10: key 'Bx1_filename' has no value on its line; 'phantomBx.raw' from "
         "line 11 is taken as its value"},
        {"short raw file", "", "", "phantomBy.raw", "", "", 1,
         "problem: raw file 'phantomBy.raw' of the By dataset is too short: 1000 bytes, 133120 "
         "needed for the sizes"},
        {"missing raw file", "", "", "-phantomBx.raw", "", "", 1,
         "problem: raw file 'phantomBx.raw' of the Bx dataset is missing"},
        {"size a run refuses", "B_Nx 64", "B_Nx 100", nullptr, "", "", 1,
         "problem: B_Nx is 100; it must be a power of two of at least 8."},
        {"no k-space files", "process01 1", "process01 0", nullptr, "", "", 1,
         "problem: k-space file 'kspcBxr1.dat' is missing"},
        // One thread: each thread's slice scratch counts.
        {"not enough memory", "", "", nullptr, "CDI_MEMORY_LIMIT_MB=1 CDI_THREADS=1", "", 1,
         "problem: not enough memory: about 1.6 MiB is needed, but only"},
        {"not enough memory, 4 threads", "", "", nullptr, "CDI_MEMORY_LIMIT_MB=1 CDI_THREADS=4", "",
         1, "problem: not enough memory: about 2.8 MiB is needed, but only"},
        // The default header the run then reads with does not fit into the file.
        {"unknown platform", "raw_header_size 0", "raw_header_size -1", nullptr, "", "", 1,
         "warning: the header size is unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        cdiPhantom::Options options;
        options.nx = options.ny = 64;
        options.nz = 4;
        std::string error;
        ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
        if (!c.from.empty())
            Edit(folder.File(cdi), c.from, c.to);
        if (c.rawToCut && c.rawToCut[0] == '-')
            std::filesystem::remove(folder.File(c.rawToCut + 1));
        else if (c.rawToCut)
            std::filesystem::resize_file(folder.File(c.rawToCut), 1000);

        TempDir reports;
        const std::string out = reports.File("out.txt"), err = reports.File("err.txt");
        const auto before = Contents(folder.Path());
        EXPECT_EQ(RunCdi(std::string("check ") + c.options + " " + folder.File(cdi), out, err,
                         c.environment),
                  c.status)
            << ReadText(out) << ReadText(err);
        const std::string report = ReadText(out);
        EXPECT_NE(report.find(c.expected), std::string::npos) << report;
        EXPECT_TRUE(Contents(folder.Path()) == before) << "the check changed the folder";
        if (c.from == "unwrap_dimension") {
            EXPECT_NE(report.find("line " +
                                  std::to_string(LineOf(folder.File(cdi), "unwrap_dimensoin")) +
                                  ": unknown key"),
                      std::string::npos)
                << report;
        }
    }
}

TEST(cdiCheckCommand, UsageErrorsAndAnUnreadableFile)
{
    TempDir reports;
    const std::string out = reports.File("out.txt"), err = reports.File("err.txt");
    EXPECT_EQ(RunCdi("check", out, err), 2);
    EXPECT_EQ(RunCdi("check a.cdi b.cdi", out, err), 2);
    EXPECT_EQ(RunCdi("check " + reports.File("absent.cdi"), out, err), 1);
    EXPECT_NE(ReadText(out).find("problem: cannot open the parameter file"), std::string::npos);
}

TEST(cdiCheckCommand, ProcessWarnsOnStandardErrorAndKeepsItsLog)
{
    TempDir clean, misspelt, reports;
    cdiPhantom::Options options;
    options.nx = options.ny = 32;
    options.nz = 4;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(clean.Path().string(), error)) << error;
    ASSERT_TRUE(cdiPhantom(options).Write(misspelt.Path().string(), error)) << error;
    const std::string cdi = cdiPhantom::ParameterFile;
    Edit(misspelt.File(cdi), "unwrap_dimension", "unwrap_dimensoin");

    const std::string out1 = reports.File("out1.txt"), err1 = reports.File("err1.txt");
    const std::string out2 = reports.File("out2.txt"), err2 = reports.File("err2.txt");
    ASSERT_EQ(RunCdi("process " + clean.File(cdi), out1, err1), 0) << ReadText(out1);
    ASSERT_EQ(RunCdi("process " + misspelt.File(cdi), out2, err2), 0) << ReadText(out2);
    EXPECT_EQ(ReadText(out1), ReadText(out2)) << "the warning changed the log";
    EXPECT_EQ(ReadText(err1), "");
    const std::string expected =
        "cdi process: warning: line " +
        std::to_string(LineOf(misspelt.File(cdi), "unwrap_dimensoin")) +
        ": unknown key 'unwrap_dimensoin' (did you mean 'unwrap_dimension'?)\n";
    EXPECT_EQ(ReadText(err2), expected);
}
