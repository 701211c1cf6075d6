// The conductivity stage of a Bz-only run with two injections: what check and process
// refuse, the keys of the regularisation and the reference, and the run's record.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiConductivityKeys.h"
#include "cdiConductivityPhantom.h"
#include "cdiConductivityPhantoms.h"
#include "cdiPhantom.h"
#include "cdiTestUtil.h"
#include "cdiVariables.h"

namespace {

// Collects, in order, the rest of each line that starts with the prefix; the rfind at position 0
// is a starts-with test. For example, "problem: x" with the prefix "problem: " gives "x". Lines
// without the prefix are skipped, and empty text gives an empty vector.
std::vector<std::string> LinesAfter(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

// Replaces the key's line in the parameter file (or adds it); an empty value drops it.
void SetKey(const std::string& path, const std::string& key, const std::string& value)
{
    std::istringstream in(ReadFileText(path));
    std::ostringstream out;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        // A match is either the key followed by a space or the bare key alone, so a longer key
        // that merely starts with the same letters is left untouched.
        if (line.rfind(key + " ", 0) == 0 || line == key) {
            // Only the first matching line is replaced, and every later duplicate is dropped, so
            // the key ends up on one line; with an empty value, all of its lines go.
            if (!found && !value.empty())
                out << key << " " << value << "\n";
            found = true;
            continue;
        }
        out << line << "\n";
    }
    if (!found && !value.empty())
        out << key << " " << value << "\n";
    // The file is written back in binary mode so the "\n" endings are not translated; every line
    // now ends in "\n", even if the last one had none before.
    std::ofstream(path, std::ios::binary) << out.str();
}

// Gives the text after "key " on the first line that has it. A missing key, or a bare key with no
// value, gives an empty string.
std::string KeyOf(const std::string& path, const std::string& key)
{
    std::istringstream in(ReadFileText(path));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + " ", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

} // namespace

// What a run with two injections would refuse, check refuses too, with the same one line;
// an electrode outside the object (known only from the images) stops the run alone.
TEST(cdiConductivityRun, CheckAndProcessRefuseTheSameInputs)
{
    const cdiConductivityPhantom& phantom = cdiSolvedConductivityPhantom(true);
    TempDir written;
    std::string error;
    ASSERT_TRUE(phantom.Write(written.Path().string(), 0.01, 1, error)) << error;
    const std::string original = written.File(cdiPhantom::ParameterFile);
    // These are the first pair's electrodes, reused in swapped order as the second pair in the
    // parallel-currents case.
    const std::string a = KeyOf(original, "electrode_a"), b = KeyOf(original, "electrode_b");
    ASSERT_FALSE(a.empty());
    // Each case's keys are applied in order with SetKey, so an empty value removes the key; "one
    // injection only", for example, drops injection2_filename.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> keys;
        const char* problem; // the start of the one line; empty: none
        bool checkSees;      // check finds it too (false: only the run's images show it)
    } cases[] = {
        {"clean", {}, "", true},
        {"one injection only",
         {{"injection2_filename", ""}},
         "The conductivity needs two injections: injection2_electrode_a",
         true},
        {"parallel currents",
         {{"injection2_electrode_a", b}, {"injection2_electrode_b", a}},
         "The two injections' currents run along one line",
         true},
        {"electrode off the images",
         {{"injection2_electrode_a", "900 10 0"}},
         "injection2_electrode_a (900 10 0 mm) lies outside the images",
         true},
        {"no second current", {{"injection2_current", "0"}}, "injection2_current is 0;", true},
        {"negative smoothing",
         {{"conductivity_smoothing_mm", "-1"}},
         "conductivity_smoothing_mm is '-1'; it must be empty (2.5)",
         true},
        {"two references",
         {{"conductivity_reference_voltage", "0.5"}, {"conductivity_object_mean", "1"}},
         "conductivity_reference_voltage and conductivity_object_mean are both given",
         true},
        {"electrode outside the object",
         {{"injection2_electrode_a", "1 1 0"}},
         "injection2_electrode_a (1 1 0 mm) lies outside the object in slice 0",
         false},
    };
    // Each case starts from a fresh copy of the written phantom, so one case's edits never reach
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        for (const auto& entry : std::filesystem::directory_iterator(written.Path()))
            std::filesystem::copy(entry.path(), folder.Path() / entry.path().filename());
        const std::string cdi = folder.File(cdiPhantom::ParameterFile);
        for (const auto& key : c.keys)
            SetKey(cdi, key.first, key.second);
        // Check runs before process on the same edited file. On failure, conductivity.dat must
        // still be absent after both, so check must not leave it behind either.
        const CommandResult checked = RunCaptured(std::string(CDI_EXE) + " check " + cdi, folder);
        const CommandResult processed =
            RunCaptured(std::string(CDI_EXE) + " process " + cdi, folder);
        const std::vector<std::string> problems = LinesAfter(checked.out, "problem: ");
        // ERROR lines are gathered from stdout and stderr together, so they count wherever the
        // program prints them.
        const std::vector<std::string> errors =
            LinesAfter(processed.out + processed.err, "ERROR: ");
        // An empty problem marks the clean case: both commands exit 0, process prints no ERROR
        // line, and the result file is written.
        if (!*c.problem) {
            EXPECT_EQ(checked.status, 0);
            EXPECT_EQ(processed.status, 0) << processed.out;
            EXPECT_TRUE(errors.empty());
            EXPECT_TRUE(std::filesystem::exists(folder.File("conductivity.dat")));
            continue;
        }
        EXPECT_EQ(processed.status, 1);
        ASSERT_EQ(errors.size(), 1u) << processed.out;
        // Only the start of the message is fixed, so the text after, for example,
        // "injection2_current is 0;" may say anything.
        EXPECT_EQ(errors[0].rfind(c.problem, 0), 0u) << errors[0];
        EXPECT_NE((processed.out + processed.err).find("Process stopped."), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(folder.File("conductivity.dat")));
        if (c.checkSees) {
            EXPECT_EQ(checked.status, 1);
            // Comparing the vectors also compares their count and order, so check must print the
            // very same lines, word for word.
            EXPECT_EQ(problems, errors);
        } else {
            // This problem is known only from the images, so check passes with status 0 and
            // reports nothing.
            EXPECT_EQ(checked.status, 0);
            EXPECT_TRUE(problems.empty());
        }
    }
}

// Two pairs along one line make the 2x2 system singular; pairs that cross do not.
TEST(cdiConductivityRun, PairsAlongOneLineAreFound)
{
    using P = cdiBzCurrent::Point;
    // With 1.0 as the third argument, the "shifted along the line" offset of 0.5 still counts as
    // one line, while the offset of 20 in "parallel but apart" does not. At 10 degrees the far end
    // rises 40 × tan 10° ≈ 7.05.
    const struct {
        const char* name;
        P second[2];
        bool alongOneLine;
    } cases[] = {
        {"the same pair", {{0, 0, 0}, {40, 0, 0}}, true},
        {"reversed", {{40, 0, 0}, {0, 0, 0}}, true},
        {"shifted along the line", {{10, 0.5, 0}, {50, 0.5, 0}}, true},
        {"parallel but apart", {{0, 20, 0}, {40, 20, 0}}, false},
        {"crossing", {{20, -20, 0}, {20, 20, 0}}, false},
        {"at 10 degrees", {{0, 0, 0}, {40, 7.05, 0}}, false},
    };
    // The first pair runs along x from 0 to 40; each case's second pair is compared against it.
    const P first[2] = {{0, 0, 0}, {40, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cdiConductivityKeys::AlongOneLine(first, c.second, 1.0), c.alongOneLine);
    }
}
