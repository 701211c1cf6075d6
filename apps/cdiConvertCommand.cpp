// The 'convert' subcommand: a run's raw files written as ISMRMRD, with a parameter file.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

#include "cdiAtomicFile.h"
#include "cdiCommandFolder.h"
#include "cdiCommands.h"
#include "cdiConversion.h"
#include "cdiFolderLock.h"
#include "cdiPFileLayout.h"
#include "cdiRunControl.h"
#include "cdiRunPlan.h"
#include "cdiStopOnSignals.h"

namespace fs = std::filesystem;

namespace {

// The text under the usage lines of 'cdi convert --help'; the footer with the exit statuses
// follows it at the end of the help.
const char* const ConvertDescription =
    "Writes the raw files of a run (Bx1_filename, By1_filename and, with dimensions\n"
    "3, Bz1_filename) as one ISMRMRD file, the community's open raw-data format:\n"
    "the groups Bx, By (and Bz), each with an XML header filled from the parameter\n"
    "file (matrix, field of view, slice thickness, the phase cycles as sets 0 and 1)\n"
    "and its lines in spatial order. Beside it goes a parameter file that names it\n"
    "(OUT.cdi unless --cdi says otherwise): a copy of FILE.cdi with the raw file\n"
    "names and groups changed. A run of that file gives the same outputs, byte for\n"
    "byte, as a run of FILE.cdi. The raw files are only read.\n"
    "While a run works in the folder of OUT.h5, the conversion waits for it to\n"
    "finish (with --no-wait it stops at once).";

const char* const ConvertFooter =
    "Ctrl-C (SIGINT) or SIGTERM stops it; neither file is then put in place.\n"
    "\n"
    "Exit status: 0 both files written, 1 a file could not be read or written,\n"
    "another run holds the folder (--no-wait) or it was stopped, 2 usage error.";

// Reads the whole file as bytes, in binary mode so that line ends stay as they are; a file that
// cannot be opened gives an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Values come in as text and are checked only after a parse that returned Run, in this order: the
// length unit, whether -o was given, an empty -o, an empty --cdi, the default --cdi, and last a
// clash of the two names. The first check that fails decides the message.
cdiParseResult cdiParseConvertArguments(int argc, const char* const* argv,
                                        cdiConvertOptions& options)
{
    cdiCommandLine line("cdi convert",
                        "cdi convert FILE.cdi -o OUT.h5 [--cdi NEW.cdi]\n"
                        "       [--length-unit m|cm|mm] [--no-wait] [--quiet]",
                        ConvertDescription);
    line.Footer(ConvertFooter);
    line.Argument("FILE.cdi", options.parameterFile, "the parameter file of the run",
                  "missing the parameter file FILE.cdi");
    line.Option("-o,--output", options.output, "OUT.h5", "a file name",
                "the ISMRMRD file to write");
    line.Option("--cdi", options.newParameters, "NEW.cdi", "a file name",
                "the parameter file to write (default: OUT.cdi)");
    // Stays as text until it is checked below; without --length-unit, options.unit keeps its
    // default, metres.
    std::string unit;
    line.Option("--length-unit", unit, "m|cm|mm", "m, cm or mm",
                "unit of B_FOV and B_slice_thickness, for the\n"
                "header's millimetres: m (default), cm or mm");
    line.Flag("--no-wait", options.noWait,
              "when a run is working in the folder of OUT.h5, stop\n"
              "at once instead of waiting for it to finish");
    line.Flag("-q,--quiet", options.quiet, "print nothing when the files are written");
    const cdiParseResult parsed = line.Parse(argc, argv);
    if (!parsed.Run())
        return parsed;
    if (line.Given("--length-unit") && !cdiParseLengthUnit(unit, options.unit))
        return line.BadValue("--length-unit", unit);
    // -o is an option, not an argument, so the parser does not require it; its absence is caught
    // here.
    if (!line.Given("--output"))
        return line.Error("missing the ISMRMRD file to write, -o OUT.h5");
    // Catches '-o ""', which is given but names no file; BadValue then says the value must be a
    // file name.
    if (options.output.empty())
        return line.BadValue("--output", options.output);
    if (line.Given("--cdi") && options.newParameters.empty())
        return line.BadValue("--cdi", options.newParameters);
    // The default replaces or adds the extension: -o out/run.h5 gives out/run.cdi, and -o run
    // gives run.cdi.
    if (!line.Given("--cdi"))
        options.newParameters = fs::path(options.output).replace_extension(".cdi").string();
    // Compared as written after lexical normalisation, so 'a/./x.h5' equals 'a/x.h5' but links are
    // not followed. -o x.cdi without --cdi lands here, since the default is then x.cdi too.
    if (fs::path(options.newParameters).lexically_normal() ==
        fs::path(options.output).lexically_normal())
        return line.Error("the ISMRMRD file and the new parameter file are both '" +
                          options.output + "'; name the parameter file with --cdi");
    return parsed;
}

// Parses, enters the parameter file's folder and reads the file, checks the raw files through a
// run plan, locks the output folder, then converts. Every failure after parsing prints one line
// and exits with Failure.
int cdiConvertCommand(int argc, char** argv)
{
    cdiConvertOptions options;
    const cdiParseResult parsed = cdiParseConvertArguments(argc, argv, options);
    if (!parsed.Run())
        return parsed.Report();

    // The run's files are named from its parameter file's folder; the outputs from here.
    std::error_code error;
    // Made absolute before the current folder changes below, so that relative output names still
    // mean the folder the command was started in.
    const std::string output = fs::absolute(options.output, error).string();
    const std::string newParameters = fs::absolute(options.newParameters, error).string();
    const fs::path file(options.parameterFile);
    // A bare file name has no parent, and the current folder is then already the run's folder.
    if (!file.parent_path().empty()) {
        fs::current_path(file.parent_path(), error);
        if (error) {
            std::cerr << "cdi convert: cannot enter the folder '" << file.parent_path().string()
                      << "': " << error.message() << std::endl;
            return cdiExit::Failure;
        }
    }
    // Opened by its bare name now that its folder is the current one.
    const std::string name = file.filename().string();
    cdiVariables vars;
    if (!cdiReadParametersQuietly(name, vars)) {
        std::cerr << "cdi convert: cannot open the parameter file '" << options.parameterFile << "'"
                  << std::endl;
        return cdiExit::Failure;
    }
    // The raw files are converted whatever process01 says: the plan checks them as a
    // run that reads them would.
    cdiVariables reading = vars;
    // The copy only steers the plan's checks; vars itself, unchanged, is what the conversion is
    // handed.
    reading.process01 = 1;
    const cdiRunPlan plan =
        cdiRunPlan::Make(reading, false, false, fs::current_path(error).string());
    // Every problem is printed before the command fails, so that one attempt names all of them.
    const std::vector<std::string> problems = plan.Problems();
    for (const std::string& problem : problems)
        std::cerr << "cdi convert: " << problem << std::endl;
    if (!problems.empty())
        return cdiExit::Failure;
    // Only a warning: the conversion goes on with the default header size.
    if (plan.headerSizeUnknown)
        std::cerr << "cdi convert: warning: the header size is unknown (mri_platform_version '"
                  << vars.mri_platform_version << "'); the raw files are read with the default of "
                  << cdiPFileLayout::DefaultHeaderSize << " bytes" << std::endl;

    // The outputs' folder is used as a run uses its own: one at a time, and what a
    // killed conversion left there is cleared.
    cdiRunControl control;
    // Held until the function returns; a signal sets the stop request in control, which is handed
    // to the lock and polled by the conversion.
    const cdiStopOnSignals stopOnSignals(control);
    cdiFolderLock lock;
    const std::string outputFolder = fs::path(output).parent_path().string();
    // A folder that is not there has no run to wait for; the write says what is wrong.
    if (fs::is_directory(outputFolder.empty() ? "." : outputFolder, error) &&
        !cdiLockCommandFolder(lock, "cdi convert", outputFolder, options.noWait, control))
        return cdiExit::Failure;
    // The lock covers only the output folder; when the new parameter file goes elsewhere,
    // RemoveStale clears what an interrupted write left in that folder too.
    const std::string parameterFolder = fs::path(newParameters).parent_path().string();
    if (parameterFolder != outputFolder)
        cdiAtomicFile::RemoveStale(parameterFolder);
    cdiConversion::Result result;
    std::string why;
    // The parameter text is read again by its bare name from the current folder; the lambda lets
    // the conversion see a stop request.
    if (!cdiConversion::ToIsmrmrd(vars, plan, ReadText(name), output, newParameters, options.unit,
                                  result, why, [&] { return control.StopRequested(); })) {
        // A stop request replaces the conversion's own reason with the signal message.
        std::cerr << (control.StopRequested() ? cdiStoppedBySignal("cdi convert")
                                              : "cdi convert: " + why)
                  << std::endl;
        return cdiExit::Failure;
    }
    if (!options.quiet) {
        // Joined with ", ", for example "Bx, By" or "Bx, By, Bz".
        std::string groups;
        for (const std::string& group : result.groups)
            groups += (groups.empty() ? "" : ", ") + group;
        // The names as given on the command line, not the absolute paths used for writing.
        std::cout << "Written: " << options.output << " (groups " << groups << ") and "
                  << options.newParameters << std::endl;
    }
    return cdiExit::Success;
}
