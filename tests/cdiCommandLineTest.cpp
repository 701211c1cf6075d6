// The command line: each command's arguments parsed into its options (without running it),
// the usage errors, and the program's exit statuses, streams and --quiet, run for real.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>

#include "cdiCommandLine.h"
#include "cdiCommands.h"
#include "cdiTestUtil.h"

namespace {

// argv of a command: its name, then the arguments.
class Arguments {
  public:
    // texts is filled before any pointer is taken: the insert at the front can move every string,
    // so a c_str taken earlier could point into freed storage. The final nullptr ends the array as
    // argv's does, and Count leaves it out.
    Arguments(const char* command, std::initializer_list<const char*> arguments)
        : texts(arguments.begin(), arguments.end())
    {
        texts.insert(texts.begin(), command);
        for (const std::string& text : texts)
            pointers.push_back(text.c_str());
        pointers.push_back(nullptr);
    }
    // Counts the command name too, as argc does.
    int Count() const { return static_cast<int>(texts.size()); }
    const char* const* Values() const { return pointers.data(); }
    // Joins the words with single spaces for SCOPED_TRACE and messages; an argument that holds
    // spaces shows unquoted.
    std::string Text() const
    {
        std::string all;
        for (const std::string& text : texts)
            all += (all.empty() ? "" : " ") + text;
        return all;
    }

  private:
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
};

// The shape every cdiParse...Arguments function shares: argc, argv and the options struct it
// fills, returning the outcome with any help or error text.
template <typename Options> using Parser = cdiParseResult (*)(int, const char* const*, Options&);

template <typename Options>
cdiParseResult Parse(Parser<Options> parse, const Arguments& arguments, Options& options)
{
    // The parser gets an argv whose first entry is the command name, as a real main would pass it
    // on.
    return parse(arguments.Count(), arguments.Values(), options);
}

// A usage error case: the arguments and the line expected, whole or in some words of it.
struct ErrorCase {
    // message is looked for as a piece of the error line, so a case can check the whole line or
    // just the words that matter.
    std::initializer_list<const char*> arguments;
    const char* message;
};

// Every case must be a usage error whose one line starts "cdi COMMAND: ", holds the case's message
// and ends with the hint to that command's help.
template <typename Options>
void ExpectUsageErrors(const char* command, Parser<Options> parse,
                       std::initializer_list<ErrorCase> cases)
{
    for (const ErrorCase& c : cases) {
        const Arguments arguments(command, c.arguments);
        // Each failure is labelled with the whole command line of its case.
        SCOPED_TRACE(arguments.Text());
        // A fresh options struct for each case, so what one case set cannot leak into the next.
        Options options;
        const cdiParseResult result = Parse(parse, arguments, options);
        EXPECT_EQ(result.outcome, cdiParseResult::Outcome::UsageError);
        EXPECT_NE(result.text.find(c.message), std::string::npos) << result.text;
        // One line, naming the command and its help.
        const std::string program = std::string("cdi ") + command + ": ";
        // rfind at position 0 is a starts-with test: the line must begin "cdi COMMAND: ".
        EXPECT_EQ(result.text.rfind(program, 0), 0u) << result.text;
        const std::string hint = std::string(" (try 'cdi ") + command + " --help')";
        // Asserted first because substr with a start past the end would throw instead of failing
        // the case.
        ASSERT_GE(result.text.size(), hint.size());
        EXPECT_EQ(result.text.substr(result.text.size() - hint.size()), hint);
        // The text has no newline of its own; Report adds the one that ends the line, as a later
        // test checks.
        EXPECT_EQ(result.text.find('\n'), std::string::npos) << result.text;
    }
}

bool SameRun(const cdiRunOptions& a, const cdiRunOptions& b)
{
    // Only these seven fields are compared; a field added to cdiRunOptions goes unchecked in every
    // process case until it is added here.
    return a.nifti == b.nifti && a.niftiCompressed == b.niftiCompressed && a.noWait == b.noWait &&
           a.quiet == b.quiet && a.unit == b.unit && a.noiseMaps == b.noiseMaps &&
           a.report == b.report;
}

} // namespace

TEST(cdiCommandLine, ProcessOptions)
{
    // expect edits a default-built struct into the result wanted, so a case lists only what its
    // own arguments change.
    struct Case {
        std::initializer_list<const char*> arguments;
        std::function<void(cdiProcessOptions&)> expect; // changes from the defaults
    };
    const Case cases[] = {
        {{"a.cdi"}, [](cdiProcessOptions&) {}},
        {{"--threads", "4", "dir/a.cdi", "--nifti", "--length-unit", "mm", "--no-wait", "-q"},
         [](cdiProcessOptions& o) {
             // Options may stand before or after the file, and -q sets quiet as --quiet does;
             // threads and all three run flags land in one struct.
             o.parameterFile = "dir/a.cdi";
             o.threads = 4;
             o.run.nifti = o.run.noWait = o.run.quiet = true;
             o.run.unit = cdiLengthUnit::Millimetre;
         }},
        {{"--noise-maps", "a.cdi", "--nifti"},
         [](cdiProcessOptions& o) { o.run.noiseMaps = o.run.nifti = true; }},
        {{"a.cdi", "--report"}, [](cdiProcessOptions& o) { o.run.report = true; }},
        {{"a.cdi", "--quiet", "--length-unit=cm"},
         [](cdiProcessOptions& o) {
             // --length-unit takes its value after '=' as well as in the next word; in the
             // following case, m gives the default unit, so only --threads=1 changes anything.
             o.run.quiet = true;
             o.run.unit = cdiLengthUnit::Centimetre;
         }},
        {{"--length-unit", "m", "a.cdi", "--threads=1"},
         [](cdiProcessOptions& o) { o.threads = 1; }},
        // The last of an option given twice counts.
        {{"--threads", "2", "a.cdi", "--threads", "256"},
         [](cdiProcessOptions& o) { o.threads = 256; }},
        // --nifti takes a value only after '=', never the next argument.
        {{"--nifti=nii", "a.cdi"},
         [](cdiProcessOptions& o) {
             // --nifti=nii asks for an uncompressed copy, so niftiCompressed is false; --nifti=gz
             // in the next case is expected to leave the struct as a plain --nifti does.
             o.run.nifti = true;
             o.run.niftiCompressed = false;
         }},
        {{"--nifti", "a.cdi", "--nifti=gz"}, [](cdiProcessOptions& o) { o.run.nifti = true; }},
        // After "--" a name that starts with a dash is the file.
        {{"--nifti", "--", "-a.cdi"},
         [](cdiProcessOptions& o) {
             // "--" ends the options, so -a.cdi is the parameter file, and --nifti given before it
             // still counts.
             o.parameterFile = "-a.cdi";
             o.run.nifti = true;
         }},
    };
    for (const Case& c : cases) {
        const Arguments arguments("process", c.arguments);
        SCOPED_TRACE(arguments.Text());
        cdiProcessOptions expected;
        // Every case names a.cdi unless its expect says otherwise, so parameterFile is set before
        // expect runs.
        expected.parameterFile = "a.cdi";
        c.expect(expected);
        cdiProcessOptions options;
        const cdiParseResult result = Parse(cdiParseProcessArguments, arguments, options);
        // A failed parse stops this case and prints the parser's text, so options are never
        // compared after a failure.
        ASSERT_TRUE(result.Run()) << result.text;
        EXPECT_EQ(options.parameterFile, expected.parameterFile);
        EXPECT_EQ(options.threads, expected.threads);
        EXPECT_TRUE(SameRun(options.run, expected.run));
    }
}

TEST(cdiCommandLine, ProcessUsageErrors)
{
    // The first case matches the whole line, showing its form: prefix, message, help hint. An
    // empty value after '=' counts as a missing one for --threads ("needs"), but as a wrong one
    // for --nifti ("must be ... not ''"), at either end of the line. --strict belongs to check and
    // is unknown to process.
    ExpectUsageErrors<cdiProcessOptions>(
        "process", cdiParseProcessArguments,
        {
            {{}, "missing the parameter file FILE.cdi"},
            {{"--nifti"}, "missing the parameter file FILE.cdi"},
            {{"a.cdi", "b.cdi"}, "unexpected argument 'b.cdi'"},
            {{"--threads", "x", "a.cdi"},
             "cdi process: --threads must be a whole number from 1 to 256, not 'x' (try 'cdi "
             "process --help')"},
            {{"--threads", "0", "a.cdi"},
             "--threads must be a whole number from 1 to 256, not '0'"},
            {{"--threads", "257", "a.cdi"}, "not '257'"},
            {{"--threads", "-1", "a.cdi"}, "not '-1'"},
            {{"--threads", "2.5", "a.cdi"}, "not '2.5'"},
            {{"a.cdi", "--threads="}, "--threads needs a whole number from 1 to 256"},
            {{"a.cdi", "--threads"}, "--threads needs a whole number from 1 to 256"},
            {{"a.cdi", "--length-unit", "km"}, "--length-unit must be m, cm or mm, not 'km'"},
            {{"a.cdi", "--length-unit"}, "--length-unit needs m, cm or mm"},
            {{"--bogus", "a.cdi"}, "unknown option '--bogus'"},
            {{"a.cdi", "-x"}, "unknown option '-x'"},
            {{"a.cdi", "--nifti=1"}, "--nifti must be gz or nii, not '1'"},
            {{"a.cdi", "--nifti="}, "--nifti must be gz or nii, not ''"},
            {{"--nifti=", "a.cdi"}, "--nifti must be gz or nii, not ''"},
            {{"--strict", "a.cdi"}, "unknown option '--strict'"},
        });
}

TEST(cdiCommandLine, CheckAndExportOptions)
{
    struct CheckCase {
        std::initializer_list<const char*> arguments;
        bool strict;
        bool quiet;
        // noiseMaps has a default so the cases without it can leave it out.
        bool noiseMaps = false;
    };
    // -q and --quiet, before or after the file, are read alike by check, and --strict may come on
    // either side of the file.
    for (const CheckCase& c :
         {CheckCase{{"a.cdi"}, false, false}, CheckCase{{"--strict", "a.cdi"}, true, false},
          CheckCase{{"a.cdi", "-q", "--strict"}, true, true},
          CheckCase{{"--quiet", "a.cdi"}, false, true},
          CheckCase{{"a.cdi", "--noise-maps"}, false, false, true}}) {
        const Arguments arguments("check", c.arguments);
        SCOPED_TRACE(arguments.Text());
        cdiCheckOptions options;
        ASSERT_TRUE(Parse(cdiParseCheckArguments, arguments, options).Run());
        EXPECT_EQ(options.parameterFile, "a.cdi");
        EXPECT_EQ(options.strict, c.strict);
        EXPECT_EQ(options.quiet, c.quiet);
        EXPECT_EQ(options.noiseMaps, c.noiseMaps);
    }
    struct ExportCase {
        std::initializer_list<const char*> arguments;
        cdiLengthUnit unit;
        bool quiet;
        bool noWait = false;
    };
    // The default length unit of export is metre; cm and mm are taken before or after the file.
    for (const ExportCase& c :
         {ExportCase{{"a.cdi"}, cdiLengthUnit::Metre, false},
          ExportCase{{"--length-unit", "cm", "a.cdi"}, cdiLengthUnit::Centimetre, false},
          ExportCase{{"a.cdi", "--length-unit", "mm", "--quiet"}, cdiLengthUnit::Millimetre, true},
          ExportCase{{"-q", "a.cdi"}, cdiLengthUnit::Metre, true},
          ExportCase{{"a.cdi", "--no-wait"}, cdiLengthUnit::Metre, false, true}}) {
        const Arguments arguments("export", c.arguments);
        SCOPED_TRACE(arguments.Text());
        cdiExportOptions options;
        ASSERT_TRUE(Parse(cdiParseExportArguments, arguments, options).Run());
        EXPECT_EQ(options.parameterFile, "a.cdi");
        EXPECT_EQ(options.unit, c.unit);
        EXPECT_EQ(options.quiet, c.quiet);
        EXPECT_EQ(options.noWait, c.noWait);
    }
    // check takes no --nifti, which process accepts, and its flag --strict refuses a value after
    // '='.
    ExpectUsageErrors<cdiCheckOptions>("check", cdiParseCheckArguments,
                                       {
                                           {{}, "missing the parameter file FILE.cdi"},
                                           {{"a.cdi", "b.cdi"}, "unexpected argument 'b.cdi'"},
                                           {{"a.cdi", "--nifti"}, "unknown option '--nifti'"},
                                           {{"a.cdi", "--strict=yes"}, "--strict takes no value"},
                                       });
    // export still needs the parameter file when other options are given, and refuses a second
    // file.
    ExpectUsageErrors<cdiExportOptions>(
        "export", cdiParseExportArguments,
        {
            {{"--length-unit", "mm"}, "missing the parameter file FILE.cdi"},
            {{"a.cdi", "--nifti"}, "unknown option '--nifti'"},
            {{"a.cdi", "--length-unit", "inch"}, "--length-unit must be m, cm or mm, not 'inch'"},
            {{"a.cdi", "b.cdi"}, "unexpected argument 'b.cdi'"},
        });
}

TEST(cdiCommandLine, PhantomOptions)
{
    struct Case {
        std::initializer_list<const char*> arguments;
        // As in the process cases, expect edits a default-built result; the folder is "d" unless a
        // case clears it.
        std::function<void(cdiPhantomArguments&)> expect; // changes from the defaults
    };
    const Case cases[] = {
        {{"d"}, [](cdiPhantomArguments&) {}},
        {{"d", "--size", "64x32x2"},
         [](cdiPhantomArguments& o) {
             // The size in one word, NXxNYxNZ, after --size.
             o.phantom.nx = 64;
             o.phantom.ny = 32;
             o.phantom.nz = 2;
         }},
        // Any sizes from 8, odd or even.
        {{"d", "--size", "100x96x3", "--fov-y", "0.08"},
         [](cdiPhantomArguments& o) {
             // A size may be odd or even and need not be square; --fov-y sets only fovY.
             o.phantom.nx = 100;
             o.phantom.ny = 96;
             o.phantom.nz = 3;
             o.phantom.fovY = 0.08;
         }},
        {{"d", "--size", "9x17x1"},
         [](cdiPhantomArguments& o) {
             // 9x17x1 is accepted: both in-plane sizes are at least 8 and NZ is at least 1.
             o.phantom.nx = 9;
             o.phantom.ny = 17;
             o.phantom.nz = 1;
         }},
        // The older spelling of a size, three numbers.
        {{"--size", "64", "32", "2", "d"},
         [](cdiPhantomArguments& o) {
             // The three numbers in separate words, before the folder: exactly three words after
             // --size are taken, so d is still the folder.
             o.phantom.nx = 64;
             o.phantom.ny = 32;
             o.phantom.nz = 2;
         }},
        {{"d",
          "--noise",
          "0",
          "--seed",
          "7",
          "--header-size",
          "1024",
          "--byte-swap",
          "--interleaved",
          "--alternate",
          "--dimensions",
          "3",
          "--level",
          "n",
          "--unwrap",
          "1",
          "--rotate-by",
          "--translate-bx",
          "3,-2,1",
          "--translate-by",
          "-1.6,2.5,0",
          "--quiet"},
         [](cdiPhantomArguments& o) {
             // --interleaved sets sortSlices, --alternate alternateSlices, --level takes one
             // character and --rotate-by is a flag. The Z of --translate-by is 0 and is left out
             // of expected, so it must equal the default there.
             o.phantom.noise = 0.0;
             o.phantom.seed = 7;
             o.phantom.headerSize = 1024;
             o.phantom.byteSwap = o.phantom.sortSlices = o.phantom.alternateSlices = true;
             o.phantom.dimensions = 3;
             o.phantom.messageLevel = 'n';
             o.phantom.unwrapDimension = 1;
             o.phantom.rotateBy = true;
             o.phantom.translateBx[0] = 3.0;
             o.phantom.translateBx[1] = -2.0;
             o.phantom.translateBx[2] = 1.0;
             o.phantom.translateBy[0] = -1.6;
             o.phantom.translateBy[1] = 2.5;
             o.quiet = true;
         }},
        {{"-q", "d", "--platform", "11.x", "--noise", "0.2"},
         [](cdiPhantomArguments& o) {
             // --platform keeps its value as text; -q may come before the folder.
             o.phantom.platformVersion = "11.x";
             o.phantom.noise = 0.2;
             o.quiet = true;
         }},
        {{"--compare", "run"},
         [](cdiPhantomArguments& o) {
             // With --compare no folder is parsed: expected clears the default "d" and the
             // compared folder goes to compareFolder.
             o.folder.clear();
             o.compareFolder = "run";
         }},
        {{"d", "--format", "ismrmrd", "--coils", "8", "--interleaved"},
         [](cdiPhantomArguments& o) {
             // --coils is taken here only because --format ismrmrd is given; the errors test
             // refuses it otherwise. --format raw, in the next case, changes nothing, so raw is
             // the default.
             o.phantom.format = cdiPhantom::Options::Format::Ismrmrd;
             o.phantom.coils = 8;
             o.phantom.sortSlices = true;
         }},
        {{"d", "--format", "raw"}, [](cdiPhantomArguments&) {}},
        {{"d", "--conductivity"},
         [](cdiPhantomArguments& o) {
             // --conductivity alone turns the default 128x128x4 into 64x64x2.
             o.conductivity = true;
             o.phantom.nx = o.phantom.ny = 64;
             o.phantom.nz = 2;
         }},
        {{"d", "--conductivity", "--size", "48x40x1", "--noise", "0.05"},
         [](cdiPhantomArguments& o) {
             // With --size given, --conductivity keeps that size instead of its own, and --noise
             // still applies.
             o.conductivity = true;
             o.phantom.nx = 48;
             o.phantom.ny = 40;
             o.phantom.nz = 1;
             o.phantom.noise = 0.05;
         }},
        {{"d", "--bz-only", "--leads", "--drift", "--inclusion", "2.5", "--size", "64x64x2"},
         [](cdiPhantomArguments& o) {
             // --leads sets bzLeads and --drift sets bzBackground; each, like --inclusion, is
             // taken here only with --bz-only.
             o.phantom.bzOnly = o.phantom.bzLeads = o.phantom.bzBackground = true;
             o.phantom.bzInclusion = 2.5;
             o.phantom.nx = o.phantom.ny = 64;
             o.phantom.nz = 2;
         }},
        // Many echoes are written as ISMRMRD, the one format that carries them.
        {{"d", "--bz-only", "--echoes", "4"},
         [](cdiPhantomArguments& o) {
             // More than one echo switches the format to ISMRMRD with no --format given; one echo,
             // in the next case, keeps the default format.
             o.phantom.bzOnly = true;
             o.phantom.echoes.count = 4;
             o.phantom.format = cdiPhantom::Options::Format::Ismrmrd;
         }},
        {{"d", "--echoes", "1"}, [](cdiPhantomArguments& o) { o.phantom.echoes.count = 1; }},
    };
    for (const Case& c : cases) {
        const Arguments arguments("phantom", c.arguments);
        SCOPED_TRACE(arguments.Text());
        cdiPhantomArguments expected;
        expected.folder = "d";
        c.expect(expected);
        cdiPhantomArguments options;
        const cdiParseResult result = Parse(cdiParsePhantomArguments, arguments, options);
        ASSERT_TRUE(result.Run()) << result.text;
        // The fields below are compared one by one; a case that changes a field its arguments
        // should not touch fails here.
        const cdiPhantom::Options& a = options.phantom;
        const cdiPhantom::Options& b = expected.phantom;
        EXPECT_EQ(options.folder, expected.folder);
        EXPECT_EQ(options.compareFolder, expected.compareFolder);
        EXPECT_EQ(options.quiet, expected.quiet);
        EXPECT_EQ(options.conductivity, expected.conductivity);
        EXPECT_EQ(a.nx, b.nx);
        EXPECT_EQ(a.ny, b.ny);
        EXPECT_EQ(a.nz, b.nz);
        EXPECT_EQ(a.noise, b.noise);
        EXPECT_EQ(a.seed, b.seed);
        EXPECT_EQ(a.headerSize, b.headerSize);
        EXPECT_EQ(a.platformVersion, b.platformVersion);
        EXPECT_EQ(a.byteSwap, b.byteSwap);
        EXPECT_EQ(a.sortSlices, b.sortSlices);
        EXPECT_EQ(a.alternateSlices, b.alternateSlices);
        EXPECT_EQ(a.dimensions, b.dimensions);
        EXPECT_EQ(a.messageLevel, b.messageLevel);
        EXPECT_EQ(a.unwrapDimension, b.unwrapDimension);
        EXPECT_EQ(a.rotateBy, b.rotateBy);
        EXPECT_EQ(a.format, b.format);
        EXPECT_EQ(a.coils, b.coils);
        EXPECT_EQ(a.fovY, b.fovY);
        EXPECT_EQ(a.bzOnly, b.bzOnly);
        EXPECT_EQ(a.bzLeads, b.bzLeads);
        EXPECT_EQ(a.bzBackground, b.bzBackground);
        EXPECT_EQ(a.bzInclusion, b.bzInclusion);
        EXPECT_EQ(a.echoes.count, b.echoes.count);
        // translateBx and translateBy hold three values each, X, Y and Z.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(a.translateBx[k], b.translateBx[k]) << k;
            EXPECT_EQ(a.translateBy[k], b.translateBy[k]) << k;
        }
    }
    // The defaults of the help: 128x128x4, noise 0.01.
    cdiPhantomArguments defaults;
    // These defaults are also the starting point of expected in every case above.
    EXPECT_EQ(defaults.phantom.nx, 128);
    EXPECT_EQ(defaults.phantom.nz, 4);
    EXPECT_EQ(defaults.phantom.noise, 0.01);
}

TEST(cdiCommandLine, PhantomUsageErrors)
{
    // For text that is not three whole numbers of at least 1 joined by x: "8x8", "8x8x0", a sign,
    // a decimal point, a fourth number or a value too large for an int.
    const char* const sizeMessage =
        "--size must be NXxNYxNZ, three whole numbers of at least 1 (e.g. 128x128x8), not '";
    // For three numbers that parse but make no phantom: NX or NY below 8, NX above 512, or too
    // many voxels in all.
    const char* const phantomSizeMessage =
        "--size must be NXxNYxNZ with NX and NY from 8, NX at most 512, NZ at least 1 and "
        "at most 2147483647 voxels in all, not '";
    // The three-word form is reported joined with x, as '8x8x0'; "--size 8 8 --noise 0" fails
    // because an option word ends the values. 512x512x8193 passes each bound on its own, but 512 *
    // 512 * 8193 = 2,147,745,792 voxels is above 2147483647. --rotate-by needs NX equal to NY and
    // a square field of view; --bz-only needs at least 48x32 voxels per slice.
    ExpectUsageErrors<cdiPhantomArguments>(
        "phantom", cdiParsePhantomArguments,
        {
            {{}, "missing the folder DIR"},
            {{"--size", "64x64x4"}, "missing the folder DIR"},
            {{"d", "--conductivity", "--bz-only"},
             "--conductivity makes two Bz datasets of its own: --bz-only does not apply"},
            {{"d", "--conductivity", "--dimensions", "3"},
             "--conductivity makes two Bz datasets of its own: --dimensions does not apply"},
            {{"a", "b"}, "unexpected argument 'b'"},
            {{"d", "--size", "8x8"}, sizeMessage},
            {{"d", "--size", "8x8x0"}, "not '8x8x0'"},
            {{"d", "--size", "8x-8x1"}, "not '8x-8x1'"},
            {{"d", "--size", "1.5x8x8"}, "not '1.5x8x8'"},
            {{"d", "--size", "8x8x8x8"}, "not '8x8x8x8'"},
            {{"d", "--size", "8x8x"}, "not '8x8x'"},
            {{"d", "--size", "+8x8x8"}, "not '+8x8x8'"},
            {{"d", "--size", "2147483648x8x8"}, "not '2147483648x8x8'"},
            {{"d", "--size", "8", "8", "0"}, "not '8x8x0'"},
            {{"d", "--size", "8", "8"}, "--size needs 3 values, NX NY NZ, or one NXxNYxNZ"},
            {{"d", "--size", "8", "8", "--noise", "0"}, "--size needs 3 values"},
            {{"d", "--size"}, "--size needs NXxNYxNZ"},
            {{"d", "--noise", "x"}, "--noise must be a number of at least 0, not 'x'"},
            {{"d", "--noise", "-0.1"}, "not '-0.1'"},
            {{"d", "--noise", "nan"}, "not 'nan'"},
            {{"d", "--seed", "-1"}, "--seed must be a whole number of at least 0, not '-1'"},
            {{"d", "--header-size", "1k"}, "--header-size must be a whole number of at least 0"},
            {{"d", "--dimensions", "4"}, "--dimensions must be 2 or 3, not '4'"},
            {{"d", "--level", "ab"}, "--level must be one character, not 'ab'"},
            {{"d", "--unwrap", "3"}, "--unwrap must be 0, 1 or 2, not '3'"},
            // Sizes that no phantom can have: slices from 8, NX at most 512.
            {{"d", "--size", "7x128x8"}, phantomSizeMessage},
            {{"d", "--size", "128x6x8"}, phantomSizeMessage},
            {{"d", "--size", "4x4x1"}, phantomSizeMessage},
            {{"d", "--size", "513x8x1"}, phantomSizeMessage},
            {{"d", "--fov-y", "0"}, "--fov-y must be a number above 0 and at most 10, not '0'"},
            {{"d", "--fov-y", "-0.1"}, "not '-0.1'"},
            {{"d", "--fov-y", "inf"}, "not 'inf'"},
            {{"d", "--fov-y", "11"}, "not '11'"},
            {{"d", "--size", "64x64x2", "--rotate-by", "--fov-y", "0.08"},
             "--rotate-by needs a square field of view"},
            {{"d", "--leads"}, "--leads needs --bz-only"},
            {{"d", "--drift"}, "--drift needs --bz-only"},
            {{"d", "--inclusion", "2"}, "--inclusion needs --bz-only"},
            {{"d", "--bz-only", "--inclusion", "0"},
             "--inclusion must be a number above 0, not '0'"},
            {{"d", "--bz-only", "--tilt", "30"}, "--bz-only makes a Bz dataset alone"},
            {{"d", "--bz-only", "--format", "ismrmrd", "--coils", "2"},
             "--bz-only makes a Bz dataset alone"},
            {{"d", "--echoes", "3", "--format", "raw"}, "--echoes needs --format ismrmrd"},
            {{"d", "--bz-only", "--size", "32x32x1"},
             "--bz-only needs at least 48x32 voxels per slice"},
            {{"d", "--size", "1024x1024x1"}, phantomSizeMessage},
            {{"d", "--size", "99999x99999x99999"}, phantomSizeMessage},
            {{"d", "--size", "512x512x8193"}, "voxels in all, not '512x512x8193'"},
            {{"d", "--size", "64x32x2", "--rotate-by"},
             "--rotate-by needs square slices, NX equal to NY, not 64x32"},
            {{"d", "--translate-bx", "1,2"},
             "--translate-bx must be three finite numbers X,Y,Z, not '1,2'"},
            {{"d", "--translate-by", "1,2,z"}, "--translate-by must be three finite numbers X,Y,Z"},
            {{"d", "--translate-bx", "nan,0,0"}, "not 'nan,0,0'"},
            {{"d", "--translate-bx", "0,inf,0"}, "not '0,inf,0'"},
            {{"d", "--translate-by", "0,0,-1e400"}, "not '0,0,-1e400'"},
            {{"d", "--translate-by", "1,2,3,"}, "not '1,2,3,'"},
            {{"d", "--platform"}, "--platform needs 5.x, 8.x, 11.x or 12.x"},
            {{"d", "--platform", "7.x"}, "--platform must be 5.x, 8.x, 11.x or 12.x, not '7.x'"},
            {{"d", "--platform", "11.0"}, "not '11.0'"},
            {{"--compare"}, "--compare needs a folder"},
            {{"--compare", "a", "b"}, "--compare takes no other folder"},
            {{"d", "--frobnicate"}, "unknown option '--frobnicate'"},
            {{"d", "--format", "hdf5"}, "--format must be raw or ismrmrd, not 'hdf5'"},
            {{"d", "--coils", "4"}, "--coils needs --format ismrmrd"},
            {{"d", "--format", "ismrmrd", "--coils", "0"},
             "--coils must be a whole number from 1 to 64, not '0'"},
            {{"d", "--format", "ismrmrd", "--coils", "65"}, "not '65'"},
            {{"d", "--format", "ismrmrd", "--byte-swap"},
             "--byte-swap applies to raw files, not to --format ismrmrd"},
            {{"d", "--format", "ismrmrd", "--platform", "11.x"}, "--platform applies to raw files"},
        });
}

TEST(cdiCommandLine, ConvertOptions)
{
    struct Case {
        std::initializer_list<const char*> arguments;
        // Without --cdi the new parameter file is the output's name with its extension replaced by
        // .cdi: out.h5 gives out.cdi and dir/scan.hdf5 gives dir/scan.cdi.
        const char* output;
        const char* parameters;
        cdiLengthUnit unit;
        bool quiet;
        bool noWait = false;
    };
    for (const Case& c : {
             // --output is the long form of -o, and --cdi names the new parameter file outright.
             Case{{"a.cdi", "-o", "out.h5"}, "out.h5", "out.cdi", cdiLengthUnit::Metre, false},
             Case{{"-o", "dir/scan.hdf5", "a.cdi", "-q"},
                  "dir/scan.hdf5",
                  "dir/scan.cdi",
                  cdiLengthUnit::Metre,
                  true},
             Case{{"a.cdi", "--output", "x", "--cdi", "y.cdi", "--length-unit", "mm"},
                  "x",
                  "y.cdi",
                  cdiLengthUnit::Millimetre,
                  false},
             Case{{"a.cdi", "-o", "o.h5", "--no-wait"},
                  "o.h5",
                  "o.cdi",
                  cdiLengthUnit::Metre,
                  false,
                  true},
         }) {
        // The parameter file is a.cdi in every case, wherever it stands among the options.
        const Arguments arguments("convert", c.arguments);
        SCOPED_TRACE(arguments.Text());
        cdiConvertOptions options;
        const cdiParseResult result = Parse(cdiParseConvertArguments, arguments, options);
        ASSERT_TRUE(result.Run()) << result.text;
        EXPECT_EQ(options.parameterFile, "a.cdi");
        EXPECT_EQ(options.output, c.output);
        EXPECT_EQ(options.newParameters, c.parameters);
        EXPECT_EQ(options.unit, c.unit);
        EXPECT_EQ(options.quiet, c.quiet);
        EXPECT_EQ(options.noWait, c.noWait);
    }
    // -o out.cdi makes the derived parameter file out.cdi too, so both would be one file and the
    // line is refused, as is --cdi naming the output itself.
    ExpectUsageErrors<cdiConvertOptions>(
        "convert", cdiParseConvertArguments,
        {
            {{"-o", "out.h5"}, "missing the parameter file FILE.cdi"},
            {{"a.cdi"}, "missing the ISMRMRD file to write, -o OUT.h5"},
            {{"a.cdi", "-o"}, "--output needs a file name"},
            {{"a.cdi", "-o", "out.cdi"}, "the ISMRMRD file and the new parameter file are both"},
            {{"a.cdi", "-o", "o.h5", "--cdi", "o.h5"}, "are both 'o.h5'"},
            {{"a.cdi", "-o", "o.h5", "--length-unit", "km"}, "--length-unit must be m, cm or mm"},
            {{"a.cdi", "b.cdi", "-o", "o.h5"}, "unexpected argument 'b.cdi'"},
        });
}

TEST(cdiCommandLine, RenderOptions)
{
    struct Case {
        std::initializer_list<const char*> arguments;
        std::function<void(cdiRenderOptions&)> expect; // changes from the defaults
    };
    // The three spellings of --size below must all give this result: 6x5x3 with haveSize set.
    auto size653 = [](cdiRenderOptions& o) {
        o.haveSize = true;
        o.size[0] = 6;
        o.size[1] = 5;
        o.size[2] = 3;
    };
    // A one-word --size takes only that word, so v.vtk after it is still the volume, while the
    // three-word form takes exactly three.
    const Case cases[] = {
        {{"v.vtk", "-o", "x.png"}, [](cdiRenderOptions&) {}},
        {{"v.vtk", "--size", "6", "5", "3", "-o", "x.png"}, size653},
        {{"v.vtk", "--size", "6x5x3", "-o", "x.png"}, size653},
        {{"--size=6x5x3", "v.vtk", "-o", "x.png"}, size653},
        // A size in one word leaves the volume after it alone.
        {{"--size", "6x5x3", "v.vtk", "-o", "x.png"}, size653},
        {{"-o", "x.png", "--slice", "3", "--zero-level", "--clip", "100", "--zoom", "4", "--center",
          "0", "7", "--montage", "--quiet", "v.vtk"},
         [](cdiRenderOptions& o) {
             // --center takes two words, X and Y; haveCenter marks that they were given, as
             // haveSize does for the size.
             o.slice = 3;
             o.zeroLevel = true;
             o.clip = 100;
             o.zoom = 4;
             o.haveCenter = true;
             o.center[0] = 0;
             o.center[1] = 7;
             o.montage = true;
             o.quiet = true;
         }},
        {{"v.vtk", "-ox.png", "-q", "--clip", "1"},
         [](cdiRenderOptions& o) {
             // -ox.png is -o with its value attached to it.
             o.quiet = true;
             o.clip = 1;
         }},
        {{"v.vtk", "--colour-bar", "--title", "Jz, slice 3", "--slice-labels", "-o", "x.png",
          "--unit", "A/m^2", "--range", "-1.5e2", "150"},
         [](cdiRenderOptions& o) {
             // --range reads -1.5e2 as a number rather than an option and stores -150; --title
             // keeps its comma and spaces as one word.
             o.colourBar = o.sliceLabels = o.haveUnit = o.haveRange = true;
             o.title = "Jz, slice 3";
             o.unit = "A/m^2";
             o.range[0] = -150.0;
             o.range[1] = 150.0;
         }},
        // The American spelling; an empty unit shows none.
        {{"v.vtk", "--color-bar", "--unit", "", "-o", "x.png"},
         [](cdiRenderOptions& o) { o.colourBar = o.haveUnit = true; }},
        {{"v.vtk", "--arrows", "jx.vtk", "jy.vtk", "-o", "x.png"},
         [](cdiRenderOptions& o) {
             // --arrows takes the next two words as its volume files.
             o.arrows = {"jx.vtk", "jy.vtk"};
         }},
        // An overlay with its own sizes, opacity, threshold and mapping.
        {{"v.vtk", "--overlay", "jz.dat", "--overlay-size", "4x4x2", "--opacity", "1",
          "--threshold", "2.5e1", "--overlay-grey", "-o", "x.png"},
         [](cdiRenderOptions& o) {
             // --threshold 2.5e1 is stored as 25; --overlay-size takes the one-word form.
             o.overlay = "jz.dat";
             o.haveOverlaySize = true;
             o.overlaySize[0] = o.overlaySize[1] = 4;
             o.overlaySize[2] = 2;
             o.opacity = 1.0;
             o.threshold = 25.0;
             o.overlayGrey = true;
         }},
    };
    for (const Case& c : cases) {
        const Arguments arguments("render", c.arguments);
        SCOPED_TRACE(arguments.Text());
        cdiRenderOptions expected;
        // Every case renders v.vtk into x.png, so expected starts from these two.
        expected.volume = "v.vtk";
        expected.output = "x.png";
        c.expect(expected);
        cdiRenderOptions options;
        const cdiParseResult result = Parse(cdiParseRenderArguments, arguments, options);
        ASSERT_TRUE(result.Run()) << result.text;
        EXPECT_EQ(options.volume, expected.volume);
        EXPECT_EQ(options.output, expected.output);
        EXPECT_EQ(options.haveSize, expected.haveSize);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(options.size[k], expected.size[k]) << k;
        EXPECT_EQ(options.slice, expected.slice);
        EXPECT_EQ(options.zeroLevel, expected.zeroLevel);
        EXPECT_EQ(options.clip, expected.clip);
        EXPECT_EQ(options.zoom, expected.zoom);
        EXPECT_EQ(options.haveCenter, expected.haveCenter);
        EXPECT_EQ(options.center[0], expected.center[0]);
        EXPECT_EQ(options.center[1], expected.center[1]);
        EXPECT_EQ(options.montage, expected.montage);
        EXPECT_EQ(options.quiet, expected.quiet);
        EXPECT_EQ(options.colourBar, expected.colourBar);
        EXPECT_EQ(options.title, expected.title);
        EXPECT_EQ(options.sliceLabels, expected.sliceLabels);
        EXPECT_EQ(options.haveUnit, expected.haveUnit);
        EXPECT_EQ(options.unit, expected.unit);
        EXPECT_EQ(options.haveRange, expected.haveRange);
        EXPECT_EQ(options.range[0], expected.range[0]);
        EXPECT_EQ(options.range[1], expected.range[1]);
        EXPECT_EQ(options.arrows, expected.arrows);
        EXPECT_EQ(options.overlay, expected.overlay);
        EXPECT_EQ(options.haveOverlaySize, expected.haveOverlaySize);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(options.overlaySize[k], expected.overlaySize[k]) << k;
        EXPECT_EQ(options.opacity, expected.opacity);
        EXPECT_EQ(options.threshold, expected.threshold);
        EXPECT_EQ(options.overlayGrey, expected.overlayGrey);
    }
}

TEST(cdiCommandLine, RenderUsageErrors)
{
    // A missing volume is named before a missing -o. "--size 6 5 x" is reported joined as '6x5xx'.
    // --range needs LO below HI, so 2 1 and 0 0 fail, and inf is refused as an end. --threshold
    // without --overlay is refused before its value matters.
    ExpectUsageErrors<cdiRenderOptions>(
        "render", cdiParseRenderArguments,
        {
            {{"-o", "x.png"}, "missing VOLUME"},
            {{"v.dat", "--size", "6", "5", "3"}, "missing -o OUT.png"},
            {{"v.dat", "w.dat", "-o", "x.png"}, "unexpected argument 'w.dat'"},
            {{"v.dat", "--size", "6", "5", "-o", "x.png"}, "--size needs 3 values"},
            {{"v.dat", "--overlay", "j.dat", "--opacity", "-0.1", "-o", "x.png"},
             "--opacity must be a number from 0 to 1, not '-0.1'"},
            {{"v.dat", "--overlay", "j.dat", "--threshold", "x", "-o", "x.png"},
             "--threshold must be a number of 0 or more, not 'x'"},
            {{"v.dat", "--overlay", "j.dat", "--overlay-size", "4x4", "-o", "x.png"},
             "--overlay-size must be"},
            {{"v.dat", "--threshold", "1", "-o", "x.png"}, "--threshold needs --overlay FILE"},
            {{"v.dat", "--size", "0", "5", "3", "-o", "x.png"}, "--size must be NXxNYxNZ"},
            {{"v.dat", "--size", "6x5", "-o", "x.png"}, "not '6x5'"},
            {{"v.dat", "--size", "6", "5", "x", "-o", "x.png"}, "not '6x5xx'"},
            {{"v.dat", "-o", "x.png", "--slice", "-1"},
             "--slice must be a whole number of at least 0, not '-1'"},
            {{"v.dat", "-o", "x.png", "--slice", "x"}, "--slice must be a whole number"},
            {{"v.dat", "-o", "x.png", "--clip", "0"},
             "--clip must be a whole number from 1 to 255, not '0'"},
            {{"v.dat", "-o", "x.png", "--clip", "256"}, "not '256'"},
            {{"v.dat", "-o", "x.png", "--zoom", "0"},
             "--zoom must be a whole number from 1 to 1000000, not '0'"},
            {{"v.dat", "-o", "x.png", "--center", "1"}, "--center needs two whole numbers X Y"},
            {{"v.dat", "-o", "x.png", "--center", "-1", "2"}, "--center must be"},
            {{"v.dat", "-o"}, "-o needs a file name"},
            {{"v.dat", "-o", "x.png", "--frobnicate"}, "unknown option '--frobnicate'"},
            {{"v.dat", "-o", "x.png", "--range", "1"}, "--range needs two numbers LO HI"},
            {{"v.dat", "-o", "x.png", "--arrows", "jx.dat"}, "--arrows needs two volume files"},
            {{"v.dat", "-o", "x.png", "--range", "2", "1"},
             "--range must be two numbers LO HI with LO less than HI, not '2 1'"},
            {{"v.dat", "-o", "x.png", "--range", "0", "0"}, "not '0 0'"},
            {{"v.dat", "-o", "x.png", "--range", "0", "inf"}, "not '0 inf'"},
            {{"v.dat", "-o", "x.png", "--range", "a", "1"}, "not 'a 1'"},
            {{"v.dat", "-o", "x.png", "--title"}, "--title needs a text"},
        });
}

TEST(cdiCommandLine, ReportOptions)
{
    const struct {
        std::initializer_list<const char*> arguments;
        const char* file;
        bool quiet;
        // noWait has a default so the cases without --no-wait can leave it out.
        bool noWait = false;
    } cases[] = {
        {{"run/a.cdi"}, "run/a.cdi", false},
        {{"-q", "a.cdi"}, "a.cdi", true},
        {{"a.cdi", "--quiet"}, "a.cdi", true},
        {{"--no-wait", "a.cdi"}, "a.cdi", false, true},
    };
    for (const auto& c : cases) {
        const Arguments arguments("report", c.arguments);
        SCOPED_TRACE(arguments.Text());
        cdiReportOptions options;
        const cdiParseResult result = Parse(cdiParseReportArguments, arguments, options);
        ASSERT_TRUE(result.Run()) << result.text;
        EXPECT_EQ(options.parameterFile, c.file);
        EXPECT_EQ(options.quiet, c.quiet);
        EXPECT_EQ(options.noWait, c.noWait);
    }
    // --no-wait is a flag and refuses a value after '='.
    ExpectUsageErrors<cdiReportOptions>("report", cdiParseReportArguments,
                                        {
                                            {{}, "missing the parameter file FILE.cdi"},
                                            {{"a.cdi", "b.cdi"}, "unexpected argument 'b.cdi'"},
                                            {{"a.cdi", "--nifti"}, "unknown option '--nifti'"},
                                            {{"a.cdi", "--no-wait=1"}, "--no-wait takes no value"},
                                        });
}

TEST(cdiCommandLine, AlignOptions)
{
    // An empty output means none was given; --output=b.cdi is read as -o b.cdi.
    const struct {
        std::initializer_list<const char*> arguments;
        const char* file;
        const char* output;
        bool inPlace;
        bool quiet;
    } cases[] = {
        {{"run/a.cdi"}, "run/a.cdi", "", false, false},
        {{"a.cdi", "-o", "b.cdi"}, "a.cdi", "b.cdi", false, false},
        {{"--output=b.cdi", "-q", "a.cdi"}, "a.cdi", "b.cdi", false, true},
        {{"a.cdi", "--in-place"}, "a.cdi", "", true, false},
    };
    for (const auto& c : cases) {
        const Arguments arguments("align", c.arguments);
        SCOPED_TRACE(arguments.Text());
        cdiAlignOptions options;
        const cdiParseResult result = Parse(cdiParseAlignArguments, arguments, options);
        ASSERT_TRUE(result.Run()) << result.text;
        EXPECT_EQ(options.parameterFile, c.file);
        EXPECT_EQ(options.output, c.output);
        EXPECT_EQ(options.inPlace, c.inPlace);
        EXPECT_EQ(options.quiet, c.quiet);
    }
    // -o with nothing after it: only the mention of -o in the message is checked. --in-place and
    // -o together are refused.
    ExpectUsageErrors<cdiAlignOptions>(
        "align", cdiParseAlignArguments,
        {
            {{}, "missing the parameter file FILE.cdi"},
            {{"a.cdi", "-o"}, "-o"},
            {{"a.cdi", "-o", "b.cdi", "--in-place"}, "--in-place and --output exclude each other"},
            {{"a.cdi", "--nifti"}, "unknown option '--nifti'"},
        });
}

TEST(cdiCommandLineProgram, AlignWritesTheKeysFoundIntoACopyOnly)
{
    // A phantom whose By is shifted by (-2, 5), on which the real program runs align.
    TempDir dir;
    cdiPhantom::Options options;
    options.nx = options.ny = 64;
    options.noise = 0.01;
    options.shiftBy[0] = -2;
    options.shiftBy[1] = 5;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(dir.Path().string(), error)) << error;
    const std::string parameters = dir.File(cdiPhantom::ParameterFile);
    const std::string original = ReadFileText(parameters);

    // Paths are single-quoted for the shell; -o writes the keys found into aligned.cdi.
    CommandResult run = RunCaptured(std::string(CDI_EXE) + " align '" + parameters + "' -o '" +
                                        dir.File("aligned.cdi") + "'",
                                    dir);
    EXPECT_EQ(run.status, 0) << run.err;
    // The keys printed undo the shift: -2 gives By1_translate_x 2.0 and 5 gives By1_translate_y
    // -5.0.
    EXPECT_NE(run.out.find("By1_translate_x 2.0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("By1_translate_y -5.0"), std::string::npos) << run.out;
    // The parameter file is byte for byte as before, because -o writes only the copy.
    EXPECT_EQ(ReadFileText(parameters), original);
    const std::string copy = ReadFileText(dir.File("aligned.cdi"));
    EXPECT_NE(copy.find("\nBy1_translate_x 2.0"), std::string::npos) << copy;

    // The original is rewritten only when asked, never through -o.
    run = RunCaptured(std::string(CDI_EXE) + " align '" + parameters + "' -o '" + parameters + "'",
                      dir);
    // -o naming the parameter file itself is a usage error, status 2, that points to --in-place,
    // and the file stays unchanged.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("give --in-place to rewrite it"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileText(parameters), original);
    // With -q --in-place nothing is printed and the keys go into the parameter file itself.
    run = RunCaptured(std::string(CDI_EXE) + " align -q --in-place '" + parameters + "'", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(ReadFileText(parameters).find("\nBy1_translate_y -5.0"), std::string::npos);

    // An empty By dataset: one line that says why, and the exit status of a failure.
    const std::string raw = dir.File("phantomBy.raw");
    // Zero bytes as many as the raw file holds, written over it, so the file keeps its size but
    // holds nothing but zeros.
    const std::string zeros(ReadFileText(raw).size(), '\0');
    std::ofstream(raw, std::ios::binary | std::ios::trunc) << zeros;
    run = RunCaptured(std::string(CDI_EXE) + " align '" + parameters + "'", dir);
    // Status 1, the work failing, with one line on standard error saying why rather than a usage
    // error.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "# By cannot be aligned with Bx: the volume to align is empty or the same "
                       "everywhere.\n");
}

TEST(cdiCommandLine, HelpOfEveryCommand)
{
    // exitLine is a piece of each command's help that names its exit statuses.
    const struct {
        const char* command;
        std::function<cdiParseResult(const Arguments&)> parse;
        const char* exitLine;
    } commands[] = {
        {"process",
         [](const Arguments& a) {
             cdiProcessOptions o;
             return Parse(cdiParseProcessArguments, a, o);
         },
         "Exit status: 0 \"Process completed.\", 1 \"Process stopped.\", 2 usage error."},
        {"check",
         [](const Arguments& a) {
             cdiCheckOptions o;
             return Parse(cdiParseCheckArguments, a, o);
         },
         "Exit status: 0 a run would go through"},
        {"export",
         [](const Arguments& a) {
             cdiExportOptions o;
             return Parse(cdiParseExportArguments, a, o);
         },
         "Exit status: 0 every output exported"},
        {"phantom",
         [](const Arguments& a) {
             cdiPhantomArguments o;
             return Parse(cdiParsePhantomArguments, a, o);
         },
         "Exit status: 0 success, 1 a file could not be written or read, 2 usage error."},
        {"render",
         [](const Arguments& a) {
             cdiRenderOptions o;
             return Parse(cdiParseRenderArguments, a, o);
         },
         "Exit status: 0 the picture is written"},
        {"report",
         [](const Arguments& a) {
             cdiReportOptions o;
             return Parse(cdiParseReportArguments, a, o);
         },
         "Exit status: 0 the report is written"},
        {"convert",
         [](const Arguments& a) {
             cdiConvertOptions o;
             return Parse(cdiParseConvertArguments, a, o);
         },
         "Exit status: 0 both files written"},
        {"align",
         [](const Arguments& a) {
             cdiAlignOptions o;
             return Parse(cdiParseAlignArguments, a, o);
         },
         "Exit status: 0 every dataset was aligned"},
    };
    // Both spellings of help, for every command.
    for (const auto& c : commands)
        for (const char* help : {"--help", "-h"}) {
            // Help wins over everything else on the line, even a bad value.
            const Arguments arguments(c.command, {"--quiet", help, "--bogus"});
            // --quiet before the help and --bogus after it: help must still be the outcome rather
            // than a usage error.
            SCOPED_TRACE(arguments.Text());
            const cdiParseResult result = c.parse(arguments);
            ASSERT_EQ(result.outcome, cdiParseResult::Outcome::Help) << result.text;
            // Help starts with "Usage: cdi COMMAND".
            EXPECT_EQ(result.text.rfind(std::string("Usage: cdi ") + c.command, 0), 0u)
                << result.text;
            EXPECT_NE(result.text.find(c.exitLine), std::string::npos) << result.text;
            EXPECT_NE(result.text.find("-q,--quiet"), std::string::npos) << result.text;
            // Every line of the help is at most 80 characters long.
            std::istringstream lines(result.text);
            for (std::string line; std::getline(lines, line);)
                EXPECT_LE(line.size(), 80u) << line;
        }
}

TEST(cdiCommandLine, ReportPrintsHelpOnStandardOutputAndErrorsOnStandardError)
{
    cdiProcessOptions options;
    // Both results are parsed first; only Report, below, prints anything.
    const cdiParseResult help =
        Parse(cdiParseProcessArguments, Arguments("process", {"-h"}), options);
    const cdiParseResult error =
        Parse(cdiParseProcessArguments, Arguments("process", {"--threads", "x"}), options);
    std::ostringstream errors;
    // Standard error goes into errors until rdbuf(old) puts the old buffer back, right after the
    // calls and before any check.
    std::streambuf* const old = std::cerr.rdbuf(errors.rdbuf());
    std::string printed;
    int helpStatus = -1, errorStatus = -1;
    {
        // CoutCapture takes standard output for the life of this block, so Text is read before the
        // block ends.
        CoutCapture capture;
        helpStatus = help.Report();
        errorStatus = error.Report();
        printed = capture.Text();
    }
    std::cerr.rdbuf(old);
    // Help reports success; a usage error returns the usage status.
    EXPECT_EQ(helpStatus, cdiExit::Success);
    EXPECT_EQ(errorStatus, cdiExit::Usage);
    // Help is printed as it is, with no newline added, on standard output; the error goes to
    // standard error with one newline after it.
    EXPECT_EQ(printed, help.text);
    EXPECT_EQ(errors.str(), error.text + "\n");
}

TEST(cdiCommandLine, SizesAndWholeNumbers)
{
    // A size is three whole numbers of at least 1 joined by a lowercase x, with no sign, space or
    // trailing part; each must fit an int, so 2147483647 is taken and 2147483648 is not.
    const struct {
        const char* text;
        bool valid;
        int nx, ny, nz;
    } sizes[] = {
        {"128x128x8", true, 128, 128, 8},
        {"1x2x3", true, 1, 2, 3},
        {"2147483647x1x1", true, 2147483647, 1, 1},
        {"2147483648x1x1", false, 0, 0, 0},
        {"8x8", false, 0, 0, 0},
        {"8x8x0", false, 0, 0, 0},
        {"8x8x8x", false, 0, 0, 0},
        {"x8x8", false, 0, 0, 0},
        {"8x8x8x8", false, 0, 0, 0},
        {"8X8X8", false, 0, 0, 0},
        {" 8x8x8", false, 0, 0, 0},
        {"+8x8x8", false, 0, 0, 0},
        {"8xx8", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : sizes) {
        int read[3] = {-1, -1, -1};
        // read starts at -1, so a failed parse can be seen to leave the array as it was.
        EXPECT_EQ(cdiParseSize(c.text, read), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(read[0], c.nx) << c.text;
            EXPECT_EQ(read[1], c.ny) << c.text;
            EXPECT_EQ(read[2], c.nz) << c.text;
        } else {
            EXPECT_EQ(read[0], -1) << c.text << ": changed on failure";
        }
    }
    // Bounds are inclusive: with 1 to 255, both 1 and 255 are taken and 0 and 256 are not.
    // Negative numbers within the bounds are taken; an exponent, empty text or a number beyond
    // long long is refused.
    const struct {
        const char* text;
        long long low, high;
        bool valid;
    } numbers[] = {
        {"1", 1, 255, true},    {"255", 1, 255, true}, {"0", 1, 255, false},
        {"256", 1, 255, false}, {"-3", -5, 5, true},   {"x", 0, 9, false},
        {"1e2", 0, 999, false}, {"", 0, 9, false},     {"99999999999999999999", 0, 9, false},
    };
    for (const auto& c : numbers) {
        // 42 is a value no case parses, so a failure must leave it untouched.
        long long value = 42;
        EXPECT_EQ(cdiParseWholeNumber(c.text, c.low, c.high, value), c.valid) << c.text;
        // stoll is called only for the valid cases, all of which it can read.
        if (c.valid)
            EXPECT_EQ(value, std::stoll(c.text)) << c.text;
        else
            EXPECT_EQ(value, 42) << c.text;
    }
}

// The program itself: exit statuses, what goes to which stream, --quiet.
namespace {

// Reads a whole file as bytes; a file that cannot be opened yields an empty string, which the
// checks below read as "nothing written".
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    // Stays -1 unless the shell reports that the program exited normally.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs cdi with the arguments, after prefix (a command such as "timeout 60 ").
Outcome RunCdi(const TempDir& folder, const std::string& arguments, const std::string& prefix = "")
{
    // Both streams go to files in the test folder, overwritten by every call and read back after
    // the run.
    const std::string out = folder.File("stdout.txt"), err = folder.File("stderr.txt");
    const std::string command =
        prefix + std::string(CDI_EXE) + " " + arguments + " >" + out + " 2>" + err;
    // std::system runs the line through the shell, so the redirections and the prefix take effect;
    // its return is a wait status, decoded below.
    const int raw = std::system(command.c_str());
    Outcome outcome;
    // WEXITSTATUS means something only after a normal exit; otherwise the status is -1.
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = ReadText(out);
    outcome.err = ReadText(err);
    return outcome;
}

} // namespace

TEST(cdiCommandLineProgram, ExitStatusesAndStreams)
{
    TempDir folder;
    // A parameter file that is never created.
    const std::string missing = folder.File("none.cdi");
    // output is only whether standard output is empty; error is matched at the start of standard
    // error, or must match all of it when it is "".
    const struct {
        std::string arguments;
        int status;
        bool output;       // something on standard output
        std::string error; // the start of standard error ("" for nothing)
    } cases[] = {
        {"--help", 0, true, ""},
        {"--version", 0, true, ""},
        {"--version extra", 2, false,
         "cdi: --version takes no command or argument, not 'extra' (try 'cdi --help')\n"},
        {"--version process", 2, false, "cdi: --version takes no command or argument"},
        {"process --help", 0, true, ""},
        {"render -h", 0, true, ""},
        {"", 2, false, "cdi: missing command (try 'cdi --help')\n"},
        {"frobnicate", 2, false, "cdi: unknown command 'frobnicate' (try 'cdi --help')\n"},
        {"--frobnicate", 2, false, "cdi: unknown option '--frobnicate'"},
        {"process", 2, false,
         "cdi process: missing the parameter file FILE.cdi (try 'cdi process --help')\n"},
        {"process --threads x " + missing, 2, false,
         "cdi process: --threads must be a whole number from 1 to 256, not 'x' (try 'cdi "
         "process --help')\n"},
        {"check " + missing + " --strict --bogus", 2, false,
         "cdi check: unknown option '--bogus' (try 'cdi check --help')\n"},
        {"export " + missing + " " + missing, 2, false, "cdi export: unexpected argument"},
        {"phantom " + folder.File("p") + " --size 8x8", 2, false, "cdi phantom: --size must be"},
        {"render " + folder.File("v.dat") + " --size 4 4 -o " + folder.File("x.png"), 2, false,
         "cdi render: --size needs 3 values"},
        // The work fails: status 1. A parameter file that is not there is no run of the
        // folder, whose record stays, as standard error says.
        {"process " + missing, 1, true,
         "cdi process: The parameter file cannot be opened; the folder's run.json stays as it "
         "is.\n"},
        // A folder given for the parameter file is named as given.
        {"process " + folder.Path().string() + "/", 1, false,
         "cdi process: '" + folder.Path().string() + "/' is a folder, not a parameter file.\n"},
        {"process /", 1, false, "cdi process: '/' is a folder, not a parameter file.\n"},
        {"check /", 1, true, ""},
        {"export " + folder.Path().string(), 1, false,
         "cdi export: '" + folder.Path().string() + "' is a folder, not a parameter file\n"},
        {"check " + missing, 1, true, ""},
        {"export " + missing, 1, false, "cdi export: cannot open the parameter file"},
        {"phantom --compare " + folder.File("nothing"), 1, false, "cdi phantom: cannot read"},
        {"render " + missing + " --size 4x4x1 -o " + folder.File("x.png"), 1, false,
         "cdi render: cannot open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("cdi " + c.arguments);
        const Outcome outcome = RunCdi(folder, c.arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
        // check prints its findings on standard output, so "check /" and a missing file fail with
        // status 1 and nothing on standard error.
        EXPECT_EQ(!outcome.out.empty(), c.output) << outcome.out;
        // "" means standard error must be wholly empty, not just start with nothing.
        if (c.error.empty())
            EXPECT_EQ(outcome.err, "");
        else
            EXPECT_EQ(outcome.err.rfind(c.error, 0), 0u) << outcome.err;
        // A usage error is one line on standard error, so exactly one newline.
        if (c.status == 2) {
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        }
    }
}

TEST(cdiCommandLineProgram, QuietPrintsOnlyErrorsAndResults)
{
    TempDir folder;
    // data is a folder phantom creates; cdi is the parameter file phantom writes into it.
    const std::string data = folder.File("data");
    const std::string cdi = folder.File("data/phantom.cdi");

    // With --quiet a successful phantom writes nothing to either stream.
    Outcome outcome = RunCdi(folder, "phantom " + data + " --size 64x64x2 --level m --quiet");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");

    outcome = RunCdi(folder, "process -q " + cdi);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    // A quiet process still writes its outputs and records itself as completed in run.json.
    EXPECT_TRUE(std::filesystem::exists(folder.File("data/Jz.dat")));
    EXPECT_NE(ReadText(folder.File("data/run.json")).find("\"status\": \"completed\""),
              std::string::npos);

    // The other commands: nothing on standard output when all is well...
    for (const std::string& arguments :
         {"check --quiet " + cdi, "export -q " + cdi,
          "render " + folder.File("data/Jz.dat") + " --size 64x64x2 -o " + folder.File("jz.png") +
              " --quiet"}) {
        // check, export and render with --quiet or -q must all print nothing and exit 0.
        SCOPED_TRACE(arguments);
        outcome = RunCdi(folder, arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
    }
    // export -q made the NIfTI copy and render --quiet the picture, though neither printed
    // anything.
    EXPECT_TRUE(std::filesystem::exists(folder.File("data/Jz.nii.gz")));
    EXPECT_TRUE(std::filesystem::exists(folder.File("jz.png")));
    // ...but the comparison asked for is printed.
    outcome = RunCdi(folder, "phantom --quiet --compare " + data);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // --compare prints its result even with --quiet; the line starts with the Jz error.
    EXPECT_EQ(outcome.out.rfind("Jz relative RMS error over ", 0), 0u) << outcome.out;

    // A run that stops says why on standard error; its record is as without --quiet.
    std::filesystem::resize_file(folder.File("data/phantomBy.raw"), 1000);
    // phantomBy.raw, cut to 1000 bytes, makes process stop; the same failing run goes once without
    // --quiet and once with it.
    const Outcome loud = RunCdi(folder, "process " + cdi);
    outcome = RunCdi(folder, "process --quiet " + cdi);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(loud.status, 1);
    EXPECT_EQ(outcome.out, "");
    std::string errorLines;
    // Each ERROR line of the loud run is kept from "ERROR: " on, dropping whatever stands before
    // it; the quiet run's standard error must be exactly these lines.
    std::istringstream lines(loud.out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("ERROR: ") != std::string::npos)
            errorLines += line.substr(line.find("ERROR: ")) + "\n";
    EXPECT_NE(errorLines.find("phantomBy.raw"), std::string::npos) << loud.out;
    EXPECT_EQ(outcome.err, errorLines);
    // The stopped run is recorded as stopped in run.json, quiet or not.
    EXPECT_NE(ReadText(folder.File("data/run.json")).find("\"status\": \"stopped\""),
              std::string::npos);

    // check --quiet still names the problem.
    outcome = RunCdi(folder, "check -q " + cdi);
    EXPECT_EQ(outcome.status, 1);
    // check -q starts with the problem on standard output and leaves out the notes.
    EXPECT_EQ(outcome.out.rfind("problem: The raw file 'phantomBy.raw'", 0), 0u) << outcome.out;
    EXPECT_EQ(outcome.out.find("note:"), std::string::npos) << outcome.out;
}

TEST(cdiCommandLineProgram, NoiseMapsAreWrittenCheckedAndExported)
{
    TempDir folder;
    const std::string cdi = folder.File("data/phantom.cdi");
    // 64x64x4 with noise, so there is noise for the run to measure.
    Outcome outcome =
        RunCdi(folder, "phantom " + folder.File("data") + " --size 64x64x4 --noise 0.01 -q");
    ASSERT_EQ(outcome.status, 0) << outcome.err;

    // Before any run: the check lists the maps among the files and has no noise to tell.
    outcome = RunCdi(folder, "check --noise-maps " + cdi);
    // Before any run, check --noise-maps lists the three maps among the files and has no noise
    // note to give.
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    for (const char* name : {" sigmaBx.dat ", " sigmaBy.dat ", " sigmaJz.dat "})
        EXPECT_NE(outcome.out.find(name), std::string::npos) << name << outcome.out;
    EXPECT_EQ(outcome.out.find("note: noise: "), std::string::npos) << outcome.out;

    outcome = RunCdi(folder, "process --noise-maps " + cdi);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // Each map holds one 8-byte value per voxel: 64 * 64 * 4 * 8 = 131072 bytes.
    for (const char* name : {"sigmaBx.dat", "sigmaBy.dat", "sigmaJz.dat"})
        EXPECT_EQ(std::filesystem::file_size(folder.File(std::string("data/") + name)),
                  64u * 64u * 4u * 8u)
            << name;

    // After the run the check tells the noise it measured, medians included.
    outcome = RunCdi(folder, "check " + cdi);
    // After the run, check even without --noise-maps reports the noise measured, per cycle and as
    // medians.
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_NE(outcome.out.find("note: noise: Bx cycle 1: sigma "), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("note: noise: field noise (median inside the masks): Bx "),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("note: noise: Jz noise (median inside the eroded masks): "),
              std::string::npos)
        << outcome.out;

    // Export copies the maps with the other outputs.
    outcome = RunCdi(folder, "export " + cdi);
    // export copies the noise maps too, and the sidecar of a map names its unit as T.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("sigmaJz.nii.gz"), std::string::npos) << outcome.out;
    EXPECT_NE(ReadText(folder.File("data/sigmaBx.json")).find("\"T\""), std::string::npos);
}

// The field maps are exported with the other outputs; the folder of an earlier run, which
// wrote none, exports the rest without calling them missing. One cut short is still named.
TEST(cdiCommandLineProgram, ExportTakesTheFieldMapsAndPassesOverThoseARunDidNotWrite)
{
    TempDir folder;
    const std::string cdi = folder.File("data/phantom.cdi");
    // 32x32x2 keeps the run small; the field maps come from process, not from phantom.
    Outcome outcome = RunCdi(folder, "phantom " + folder.File("data") + " --size 32x32x2 -q");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    ASSERT_EQ(RunCdi(folder, "process -q " + cdi).status, 0);
    outcome = RunCdi(folder, "export " + cdi);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // export lists the field maps and their sidecars among what it wrote.
    for (const char* name : {"fieldBx.nii.gz", "fieldBy.nii.gz", "fieldBx.json"})
        EXPECT_NE(outcome.out.find(name), std::string::npos) << name << outcome.out;
    EXPECT_NE(ReadText(folder.File("data/fieldBy.json")).find("\"Units\": \"T\""),
              std::string::npos);

    // With the field maps gone, as after a run that wrote none, export must succeed with nothing
    // on standard error.
    std::filesystem::remove(folder.File("data/fieldBx.dat"));
    std::filesystem::remove(folder.File("data/fieldBy.dat"));
    outcome = RunCdi(folder, "export " + cdi);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_NE(outcome.out.find("Jz.nii.gz"), std::string::npos) << outcome.out;

    // Five bytes is less than one 8-byte value, so the file holds 0 values, and a field map that
    // is there but short fails export with status 1.
    std::ofstream(folder.File("data/fieldBx.dat"), std::ios::binary) << "short";
    outcome = RunCdi(folder, "export " + cdi);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("cdi export: fieldBx.dat holds 0 values"), std::string::npos)
        << outcome.err;
}

namespace {

// Replaces only the first occurrence of from; a missing from fails the test, but the ASSERT
// returns only from this helper and the caller goes on.
void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to)
{
    std::string text = ReadText(path);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    // The file is rewritten whole, truncated first.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

nlohmann::json ReadJson(const std::string& path)
{
    // Parsing with exceptions off gives a discarded value on bad text instead of throwing, so the
    // is_object checks fail with the text shown.
    return nlohmann::json::parse(ReadText(path), nullptr, false);
}

} // namespace

TEST(cdiCommandLineProgram, TextThatIsNotUtf8IsRecordedAsLatin1AndCheckAgrees)
{
    TempDir folder;
    // A quiet phantom of 64x64x4 whose files are then given Latin-1 names below.
    ASSERT_EQ(RunCdi(folder, "phantom " + folder.File("data") + " --size 64x64x4 -q").status, 0);
    // Latin-1 bytes in the description, in a raw file's name and in the parameter
    // file's own name.
    const std::string cdi = folder.File("data/ph\xE4ntom.cdi");
    // The parameter file and one raw file are renamed, and the parameter file is edited to match,
    // so every name still resolves.
    std::filesystem::rename(folder.File("data/phantom.cdi"), cdi);
    std::filesystem::rename(folder.File("data/phantomBx.raw"),
                            folder.File("data/phant\xF6mBx.raw"));
    ReplaceInFile(cdi, "cdi_description  Phantom", "cdi_description  Phant\xF6m");
    ReplaceInFile(cdi, "Bx1_filename phantomBx.raw", "Bx1_filename phant\xF6mBx.raw");

    Outcome outcome = RunCdi(folder, "check " + cdi);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    // check notes that the description is not UTF-8 and shows it read as Latin-1, the single byte
    // \xF6 as \xC3\xB6, yet counts no problems and no warnings.
    EXPECT_NE(outcome.out.find("note: line 4: the value of cdi_description is not UTF-8; run.json "
                               "records it read as Latin-1: '  Phant\xC3\xB6m 64x64x4, noise"),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("A run would go through: 0 problems, 0 warnings."),
              std::string::npos)
        << outcome.out;

    outcome = RunCdi(folder, "process --nifti " + cdi);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const nlohmann::json record = ReadJson(folder.File("data/run.json"));
    ASSERT_TRUE(record.is_object()) << ReadText(folder.File("data/run.json"));
    EXPECT_EQ(record["status"], "completed");
    // run.json stores the names converted to UTF-8: the \xE4 of the file name appears as \xC3\xA4.
    EXPECT_EQ(record["parameterFile"]["name"], "ph\xC3\xA4ntom.cdi");
    // The description is the rest of its line, the spaces after the key too.
    EXPECT_EQ(
        record["parameters"]["cdi_description"].get<std::string>().rfind("  Phant\xC3\xB6m", 0),
        0u);
    // The description in run.json starts with the two spaces that followed the key, as the comment
    // above says.
    EXPECT_EQ(record["parameters"]["Bx1_filename"], "phant\xC3\xB6mBx.raw");
    EXPECT_EQ(record["inputs"][0]["name"], "phant\xC3\xB6mBx.raw");
    // The raw file, read under its Latin-1 name, still gets its sha256 in the record.
    EXPECT_TRUE(record["inputs"][0].contains("sha256")) << record["inputs"][0];
    const nlohmann::json sidecar = ReadJson(folder.File("data/Jz.json"));
    ASSERT_TRUE(sidecar.is_object());
    // The sidecar names its sources, the parameter file and the raw files among them.
    const auto& sources = sidecar["Sources"];
    // Sources entries carry bids:: before the converted names of the parameter file and the raw
    // file.
    EXPECT_NE(std::find(sources.begin(), sources.end(), "bids::ph\xC3\xA4ntom.cdi"), sources.end())
        << sources;
    EXPECT_NE(std::find(sources.begin(), sources.end(), "bids::phant\xC3\xB6mBx.raw"),
              sources.end())
        << sources;
}

TEST(cdiCommandLineProgram, OutputTakenByAPipeOrADeviceStopsTheRunBeforeItStarts)
{
    TempDir folder;
    const std::string data = folder.File("data");
    const std::string cdi = folder.File("data/phantom.cdi");
    ASSERT_EQ(RunCdi(folder, "phantom " + data + " --size 64x64x4 -q").status, 0);
    const struct {
        const char* name;
        // fifo chooses between a named pipe and a link to /dev/null; options is what makes the run
        // write that output, and kind is how the message names it.
        bool fifo; // else a link to /dev/null
        const char* options;
        const char* kind;
    } cases[] = {
        {"Jz.dat", true, "", "a named pipe (FIFO)"},
        {"kspcBxr1.dat", false, "", "a character device"},
        {"run.json", true, "", "a named pipe (FIFO)"},
        {"sigmaJz.dat", true, "--noise-maps", "a named pipe (FIFO)"},
        {"magBxc1.nii.gz", true, "--nifti", "a named pipe (FIFO)"},
        {"Jz.json", false, "--nifti", "a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.options);
        const std::string place = folder.File(std::string("data/") + c.name);
        // Whatever phantom or an earlier case left at this name goes first, so mkfifo and
        // create_symlink do not meet an existing file.
        std::filesystem::remove(place);
        if (c.fifo)
            ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink("/dev/null", place);
        // The text that both check and process must print for this output.
        const std::string blocked = std::string("The output ") + c.name + " is " + c.kind +
                                    ", not a regular file: move it away first.";
        // The check finds it (a NIfTI copy's as a warning, since only --nifti writes it).
        const Outcome check = RunCdi(folder, std::string("check ") + cdi, "timeout 60 ");
        // Only the cases with no option or --nifti are checked: a plain output is a problem,
        // status 1; a NIfTI copy only a warning, status 0. The --noise-maps case skips check.
        if (*c.options == '\0' || std::string(c.options) == "--nifti") {
            const bool nifti = *c.options != '\0';
            EXPECT_EQ(check.status, nifti ? 0 : 1) << check.out;
            EXPECT_NE(
                check.out.find((nifti ? "warning: a run with --nifti would stop: " : "problem: ") +
                               blocked),
                std::string::npos)
                << check.out;
        }
        // Under a timeout that only a run waiting in open() reaches.
        const Outcome run =
            RunCdi(folder, "process " + std::string(c.options) + " " + cdi, "timeout 60 ");
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        // process stops with status 1, printing the ERROR and "Process stopped." on standard
        // output, before reading any raw file.
        EXPECT_NE(run.out.find("ERROR: " + blocked + "\nProcess stopped.\n"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("Reading raw"), std::string::npos) << run.out;
        // Nothing was read or written; the pipe or link is still there.
        EXPECT_FALSE(std::filesystem::exists(folder.File("data/kspcByr1.dat")));
        // symlink_status looks at the name itself, not at what a link points to, so the pipe or
        // link must still be in place.
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(place)));
        // Removed so no later case meets this pipe or link.
        std::filesystem::remove(place);
    }
    // A FIFO of a NIfTI copy leaves a run without --nifti alone.
    const std::string nifti = folder.File("data/Jz.nii.gz");
    // A pipe where only a run with --nifti would write.
    ASSERT_EQ(::mkfifo(nifti.c_str(), 0600), 0);
    const Outcome run = RunCdi(folder, "process " + cdi, "timeout 60 ");
    // The run without --nifti completes and leaves the pipe as it was.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(std::filesystem::is_fifo(nifti));
}

TEST(cdiCommandLineProgram, OutputThatIsALinkToNothingYetIsWrittenThrough)
{
    TempDir folder;
    const std::string cdi = folder.File("data/phantom.cdi");
    ASSERT_EQ(RunCdi(folder, "phantom " + folder.File("data") + " --size 64x64x4 -q").status, 0);
    std::filesystem::create_directory(folder.File("results"));
    // A relative link to a file not yet made, in a sibling folder; the run must write through it.
    std::filesystem::create_symlink("../results/Jz.dat", folder.File("data/Jz.dat"));
    const Outcome run = RunCdi(folder, "process " + cdi);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The link is kept, not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("data/Jz.dat")));
    // The target holds the whole Jz, one 8-byte value per voxel: 64 * 64 * 4 * 8 = 131072 bytes.
    EXPECT_EQ(std::filesystem::file_size(folder.File("results/Jz.dat")), 64u * 64u * 4u * 8u);
}

TEST(cdiCommandLineProgram, ExportGoesOnPastBadFilesAndNamesEachOne)
{
    TempDir folder;
    const std::string cdi = folder.File("data/phantom.cdi");
    ASSERT_EQ(RunCdi(folder, "phantom " + folder.File("data") + " --size 64x64x4 -q").status, 0);
    ASSERT_EQ(RunCdi(folder, "process -q " + cdi).status, 0);
    // One short, one too long, one gone.
    std::filesystem::resize_file(folder.File("data/magBxc1.dat"), 1000 * 8 + 3);
    // magBxc1.dat becomes 1000 * 8 + 3 = 8003 bytes, read as 1000 whole values; phasByc2.dat
    // becomes 2 * 64 * 64 * 4 * 8 bytes, 32768 values, twice the 64 * 64 * 4 = 16384 needed.
    std::filesystem::resize_file(folder.File("data/phasByc2.dat"), 2 * 64 * 64 * 4 * 8);
    // A mask removed outright is the third kind of bad file.
    std::filesystem::remove(folder.File("data/bmaskBx.dat"));

    const Outcome outcome = RunCdi(folder, "export " + cdi);
    // Status 1 though export went on past each bad file.
    EXPECT_EQ(outcome.status, 1);
    // One line per bad file, in the order export reaches them, each marked as skipped.
    EXPECT_EQ(outcome.err, "cdi export: magBxc1.dat holds 1000 values, but 16384 are needed "
                           "(skipped)\n"
                           "cdi export: bmaskBx.dat is not there (skipped)\n"
                           "cdi export: phasByc2.dat holds 32768 values, but 16384 are needed "
                           "(skipped)\n");
    // Every other output, those after the bad ones too, is exported.
    for (const char* name : {"magBxc2", "phasBxc1", "magByc1", "bmaskBy", "Jz"}) {
        // Each good output, those after a bad one too, has its NIfTI copy and its sidecar named on
        // standard output.
        EXPECT_TRUE(std::filesystem::exists(folder.File(std::string("data/") + name + ".nii.gz")))
            << name;
        EXPECT_NE(outcome.out.find(std::string(name) + ".json\n"), std::string::npos) << name;
    }
    // No NIfTI copy is left for a skipped file.
    for (const char* name : {"magBxc1", "phasByc2", "bmaskBx"})
        EXPECT_FALSE(std::filesystem::exists(folder.File(std::string("data/") + name + ".nii.gz")))
            << name;
}
