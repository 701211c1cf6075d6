// Tests of 'cdi check' and of the key warnings of 'cdi process', on phantom datasets with one fault
// each.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "cdiPhantom.h"
#include "cdiTestUtil.h"

namespace {

// Reads the whole file in binary mode, so line endings stay as written. A file that cannot be
// opened yields an empty string rather than an error, which lets callers read reports that may
// never have been written.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of this statement, so a read right
    // after sees the new text. Binary mode and truncation replace the file byte for byte.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs cdi with stdout and stderr into files of their own; returns the exit status.
int RunCdi(const std::string& arguments, const std::string& out, const std::string& err,
           const std::string& environment = "")
{
    // The shell runs the command. An optional "env NAME=value" prefix sets variables such as
    // CDI_MEMORY_LIMIT_MB for this one run only. The redirections truncate out and err, so files
    // reused across calls hold only the latest run's output.
    const std::string command = (environment.empty() ? "" : "env " + environment + " ") +
                                std::string(CDI_EXE) + " " + arguments + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. A run ended by a signal maps to -1,
    // which no test expects, so a crash never passes for the statuses 0, 1 or 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Replaces the first occurrence of from in the file.
void Edit(const std::string& path, const std::string& from, const std::string& to)
{
    std::string text = ReadText(path);
    const std::size_t at = text.find(from);
    // An ASSERT in a void helper returns only from Edit, not from the test. The file is then left
    // unchanged, and the message names the missing text.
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
    // Only the top level of the folder is read. Keying by file name makes the before/after
    // comparison independent of the iterator's order.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadText(entry.path().string());
    return files;
}

} // namespace

// Each case writes a fresh 64x64x4 phantom, plants at most one fault, and runs 'cdi check'. It
// expects the exit status, one line of the report, and an unchanged folder.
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
         "problem: The raw file 'phantomBy.raw' of the By dataset is missing or short: "},
        {"missing raw file", "", "", "-phantomBx.raw", "", "", 1,
         "problem: The raw file 'phantomBx.raw' of the Bx dataset is missing or short: 0 of "
         "65536 values read."},
        {"size a run refuses", "B_Nx 64", "B_Nx 6", nullptr, "", "", 1,
         "problem: B_Nx is 6; it must be a whole number of at least 8."},
        {"no k-space files", "process01 1", "process01 0", nullptr, "", "", 1,
         "problem: The k-space file kspcBxr1.dat is missing or short: 0 of 16384 values read."},
        // One thread: each thread's slice scratch counts.
        {"not enough memory", "", "", nullptr, "CDI_MEMORY_LIMIT_MB=1 CDI_THREADS=1", "", 1,
         "problem: not enough memory: about 1.6 MiB is needed, but only"},
        {"not enough memory, 4 threads", "", "", nullptr, "CDI_MEMORY_LIMIT_MB=1 CDI_THREADS=4", "",
         1, "problem: not enough memory: about 2.8 MiB is needed, but only"},
        // The default header the run then reads with does not fit into the file.
        {"unknown platform", "raw_header_size 0", "raw_header_size -1", nullptr, "", "", 1,
         "warning: The header size is unknown"},
    };
    // The scoped trace names the case in every failure message inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        cdiPhantom::Options options;
        options.nx = options.ny = 64;
        options.nz = 4;
        std::string error;
        // An ASSERT here ends the whole test, not just the case, because without a phantom no
        // later case can run.
        ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
        if (!c.from.empty())
            Edit(folder.File(cdi), c.from, c.to);
        // A leading '-' means removal. The pointer is advanced one character past the dash to get
        // the file name, e.g. "-phantomBx.raw" removes phantomBx.raw.
        if (c.rawToCut && c.rawToCut[0] == '-')
            std::filesystem::remove(folder.File(c.rawToCut + 1));
        else if (c.rawToCut)
            std::filesystem::resize_file(folder.File(c.rawToCut), 1000);

        // Reports go to a separate folder so that out.txt and err.txt do not change the phantom
        // folder being compared.
        TempDir reports;
        const std::string out = reports.File("out.txt"), err = reports.File("err.txt");
        // Snapshots every file's bytes before the check, so that both added files and edited ones
        // are caught.
        const auto before = Contents(folder.Path());
        EXPECT_EQ(RunCdi(std::string("check ") + c.options + " " + folder.File(cdi), out, err,
                         c.environment),
                  c.status)
            << ReadText(out) << ReadText(err);
        const std::string report = ReadText(out);
        EXPECT_NE(report.find(c.expected), std::string::npos) << report;
        EXPECT_TRUE(Contents(folder.Path()) == before) << "the check changed the folder";
        // Only the two misspelt-key cases reach this. Their report must cite the line on which the
        // misspelt key stands in the edited file.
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
    // A missing or a second file argument is a usage error (2). An absent file is a problem of the
    // check (1), reported on standard output.
    EXPECT_EQ(RunCdi("check", out, err), 2);
    EXPECT_EQ(RunCdi("check a.cdi b.cdi", out, err), 2);
    EXPECT_EQ(RunCdi("check " + reports.File("absent.cdi"), out, err), 1);
    EXPECT_NE(ReadText(out).find("problem: cannot open the parameter file"), std::string::npos);
}

TEST(cdiCheckCommand, ProcessWarnsOnStandardErrorAndKeepsItsLog)
{
    // Two identical 32x32x4 phantoms, one with a misspelt key, so their logs can differ only by
    // what that key changes.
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
    // An unknown key does not stop the run: it still exits with 0.
    ASSERT_EQ(RunCdi("process " + misspelt.File(cdi), out2, err2), 0) << ReadText(out2);
    // The log says what the misspelt key changed, and nothing of the key itself.
    const std::string unwrapWarning =
        "WARNING: unwrap_dimension is 0: the phases will not be unwrapped.\n";
    std::string log2 = ReadText(out2);
    // The misspelt run's log must carry the unwrap warning exactly once in place.
    const std::size_t at = log2.find(unwrapWarning);
    ASSERT_NE(at, std::string::npos) << log2;
    // erase changes log2 in place. The misspelt log minus that one warning line must equal the
    // clean log byte for byte.
    EXPECT_EQ(ReadText(out1), log2.erase(at, unwrapWarning.size()));
    EXPECT_EQ(ReadText(err1), "");
    const std::string expected =
        "cdi process: warning: line " +
        std::to_string(LineOf(misspelt.File(cdi), "unwrap_dimensoin")) +
        ": unknown key 'unwrap_dimensoin' (did you mean 'unwrap_dimension'?)\n";
    // The key's own warning goes to standard error, prefixed with the command name, and it is the
    // only line there.
    EXPECT_EQ(ReadText(err2), expected);
}

namespace {

// The lines of text that begin with prefix, without it.
std::vector<std::string> LinesAfter(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // rfind with position 0 tests only for a match at the start, i.e. "begins with". A '\r' at the
    // end of a line would stay in the result.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

} // namespace

// Both commands read the plan's one list of findings: every problem 'cdi check' prints is an
// ERROR line of the run's log and the other way round, every warning a WARNING line (the
// header size's has the log's own two lines), and check fails exactly when the run stops.
TEST(cdiCheckCommand, CheckAndProcessAgreeOnWhatTheyFind)
{
    const std::string cdi = cdiPhantom::ParameterFile;
    const struct {
        const char* name;
        std::string from, to; // edit of the parameter file ("" for none)
        const char* appended; // lines added to the parameter file
        const char* cut;      // raw files cut to 1000 bytes, or removed when "-" is prefixed
        bool ismrmrd;
        bool stops;
    } cases[] = {
        {"clean", "", "", "", {}, false, false},
        {"size a run refuses", "B_Nx 64", "B_Nx 100", "", {}, false, true},
        {"gamma of 0", "", "", "gamma 0\n", {}, false, true},
        {"short raw file", "", "", "", "phantomBy.raw", false, true},
        {"missing raw file", "", "", "", "-phantomBx.raw", false, true},
        {"two bad raw files", "", "", "", "-phantomBx.raw phantomBy.raw", false, true},
        {"not unwrapped", "unwrap_dimension 2", "unwrap_dimension 0", "", {}, false, false},
        {"unknown platform", "raw_header_size 0", "raw_header_size -1", "", {}, false, true},
        {"no k-space files", "process01 1", "process01 0", "", {}, false, true},
        {"unknown cycle counter", "", "", "ismrmrd_cycle_index echo\n", {}, true, true},
        {"ISMRMRD sizes disagree", "B_Nz 4", "B_Nz 5", "", {}, true, true},
        {"ISMRMRD clean", "", "", "", {}, true, false},
    };
    // Each case runs both commands on the same faulty folder and compares their findings line by
    // line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        cdiPhantom::Options options;
        options.nx = options.ny = 64;
        options.nz = 4;
        // These cases write the ISMRMRD form of the phantom instead of raw files.
        if (c.ismrmrd)
            options.format = cdiPhantom::Options::Format::Ismrmrd;
        std::string error;
        ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
        if (!c.from.empty())
            Edit(folder.File(cdi), c.from, c.to);
        // Always opened for appending; an empty string adds nothing. Appended keys come after all
        // of the file's own lines.
        std::ofstream(folder.File(cdi), std::ios::app) << c.appended;
        // A cut given as {} is a null pointer, hence the fallback. The list is split on
        // whitespace, so "-phantomBx.raw phantomBy.raw" removes one file and shortens the other.
        std::istringstream cuts(c.cut ? c.cut : "");
        for (std::string raw; cuts >> raw;)
            if (raw[0] == '-')
                std::filesystem::remove(folder.File(raw.substr(1)));
            else
                std::filesystem::resize_file(folder.File(raw), 1000);

        TempDir reports;
        const std::string out = reports.File("out.txt"), err = reports.File("err.txt");
        const int checked = RunCdi("check " + folder.File(cdi), out, err);
        // The check's report must be read now, because the run that follows truncates the same out
        // file.
        const std::string check = ReadText(out);
        const int processed = RunCdi("process " + folder.File(cdi), out, err);
        const std::string log = ReadText(out);
        EXPECT_EQ(checked, c.stops ? 1 : 0) << check;
        EXPECT_EQ(processed, c.stops ? 1 : 0) << log;

        std::vector<std::string> errors = LinesAfter(log, "ERROR: ");
        // The run's log keeps a legacy ERROR line for an unknown header size that check reports as
        // a warning instead. It is removed so that the problem lists can match.
        const auto legacy = std::find(errors.begin(), errors.end(), "Header size is unknown.");
        const bool headerUnknown = legacy != errors.end();
        if (headerUnknown)
            errors.erase(legacy);
        // The vectors are compared in order, so both commands must list the problems in the same
        // order.
        EXPECT_EQ(LinesAfter(check, "problem: "), errors) << check << log;
        // The keys' own warnings ("line 12: ...") go to standard error, not into the log.
        std::vector<std::string> checkWarnings;
        // Warnings that start with "line " are the keys' own; the run writes them to standard
        // error, so they are left out.
        for (const std::string& warning : LinesAfter(check, "warning: "))
            if (warning.rfind("line ", 0) != 0)
                checkWarnings.push_back(warning);
        std::vector<std::string> warnings = LinesAfter(log, "WARNING: ");
        for (const std::string& warning : checkWarnings) {
            // The check's header-size warning stands for the legacy ERROR line removed above, not
            // for a WARNING of the log.
            if (warning.rfind("The header size is unknown", 0) == 0)
                EXPECT_TRUE(headerUnknown) << log;
            else
                EXPECT_NE(std::find(warnings.begin(), warnings.end(), warning), warnings.end())
                    << warning << "\n"
                    << log;
        }
        // Each check warning was found in the log. Equal counts, with the header-size warning
        // counted once on the log side, also rule out extra warnings in the log.
        EXPECT_EQ(warnings.size() + (headerUnknown ? 1 : 0), checkWarnings.size()) << check << log;
        // The run stops exactly when its log has at least one ERROR line left after the legacy one
        // is removed.
        EXPECT_EQ(!errors.empty(), c.stops) << log;
    }
}

// Tc is the current's duration in both cycles together: check notes it with the file's value
// (not when the value is refused, nor with --quiet); the run's log stays as it always read.
TEST(cdiCheckCommand, NotesWhatTcIsAndTheRunsLogDoesNot)
{
    const std::string cdi = cdiPhantom::ParameterFile;
    // Only the opening of the note is matched; the rest of the sentence is free.
    const std::string note = "note: Tc is 0.01 s; Tc is the current's duration in both phase "
                             "cycles together (twice one cycle's";
    const struct {
        const char* name;
        const char* appended;
        const char* options;
        bool noted;
    } cases[] = {
        {"one cycle's duration", "Tc 0.01\n", "", true},
        {"quiet", "Tc 0.01\n", "--quiet", false},
        {"refused", "Tc 0\n", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder, reports;
        cdiPhantom::Options options;
        options.nx = options.ny = 32;
        options.nz = 2;
        options.messageLevel = 'a';
        std::string error;
        ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
        std::ofstream(folder.File(cdi), std::ios::app) << c.appended;
        const std::string out = reports.File("out.txt"), err = reports.File("err.txt");
        // The exit status is ignored here. Only whether the note appears matters, and a refused Tc
        // of 0 may also make the check fail.
        RunCdi(std::string("check ") + c.options + " " + folder.File(cdi), out, err);
        const std::string check = ReadText(out);
        EXPECT_EQ(check.find(note) != std::string::npos, c.noted) << check;
        // The appended value is the one a report may show; the failure message states that a later
        // key wins.
        EXPECT_EQ(check.find("Tc is 0.02"), std::string::npos) << "a later key wins";
    }
    // The run on an unedited phantom must finish without any Tc text.
    TempDir folder, reports;
    cdiPhantom::Options options;
    options.nx = options.ny = 32;
    options.nz = 2;
    options.messageLevel = 'a';
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
    const std::string out = reports.File("out.txt"), err = reports.File("err.txt");
    ASSERT_EQ(RunCdi("process " + folder.File(cdi), out, err), 0) << ReadText(out);
    // Standard output and standard error are joined, so "Tc is" is looked for in both at once.
    const std::string log = ReadText(out) + ReadText(err);
    EXPECT_EQ(log.find("Tc is"), std::string::npos) << log;
    EXPECT_NE(log.find("Process completed."), std::string::npos) << log;
}
