// The 'align' subcommand: finds the translate keys that align each dataset with Bx.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "cdiAlignment.h"
#include "cdiAtomicFile.h"
#include "cdiCommands.h"
#include "cdiParameterArgument.h"
#include "cdiRunPlan.h"
#include "cdiVariables.h"

namespace {

const char* const Description =
    "Finds the translation of each dataset (By, and Bz with dimensions 3) against\n"
    "the Bx dataset from their magnitudes, read as a run reads them (the raw files,\n"
    "or with process01 0 the k-space files), by phase correlation refined to a\n"
    "fraction of a voxel. Prints the translate keys that align them as parameter\n"
    "lines, each dataset with the confidence of its match (1 for exact copies), and\n"
    "says when a dataset cannot be aligned. Bx keeps its own keys. An axis the Bx\n"
    "magnitude does not change along (z for an object that is the same on every\n"
    "slice) keeps its key. With -o the keys found are written into a copy of the\n"
    "parameter file; the file itself is only rewritten with --in-place.";

const char* const Footer = "Exit status: 0 every dataset was aligned, 1 one or more could not\n"
                           "be (or a file could not be read or written), 2 usage error.";

// True only when both names lead to the same existing file. Any filesystem error gives false, for
// instance when the output does not exist yet, so a new output name never counts as the parameter
// file.
bool SamePath(const std::string& a, const std::string& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

} // namespace

cdiParseResult cdiParseAlignArguments(int argc, const char* const* argv, cdiAlignOptions& options)
{
    cdiCommandLine line("cdi align", "cdi align FILE.cdi [-o OUT.cdi | --in-place] [--quiet]",
                        Description);
    line.Footer(Footer);
    line.Argument("FILE.cdi", options.parameterFile, "the parameter file of the datasets",
                  "missing the parameter file FILE.cdi");
    line.Option("-o,--output", options.output, "OUT.cdi", "a file name",
                "write a copy of FILE.cdi with the keys found");
    line.Flag("--in-place", options.inPlace, "write the keys found into FILE.cdi itself");
    line.Flag("-q,--quiet", options.quiet, "print only the lines of problems");
    const cdiParseResult parsed = line.Parse(argc, argv);
    if (!parsed.Run())
        return parsed;
    // An explicitly empty value such as -o "" is refused, rather than being taken as no output.
    if (line.Given("--output") && options.output.empty())
        return line.BadValue("--output", options.output);
    if (options.inPlace && !options.output.empty())
        return line.Error("--in-place and --output exclude each other");
    // The comparison is by file identity, so another spelling of the same path is refused as well.
    if (!options.output.empty() && SamePath(options.output, options.parameterFile))
        return line.Error("--output names FILE.cdi itself; give --in-place to rewrite it");
    return parsed;
}

int cdiAlignCommand(int argc, char** argv)
{
    cdiAlignOptions options;
    const cdiParseResult parsed = cdiParseAlignArguments(argc, argv, options);
    if (!parsed.Run())
        return parsed.Report();

    const cdiParameterArgument argument = cdiLocateParameterFile(options.parameterFile);
    // A parameter file that comes as a stream has no file on disk to rewrite.
    if (options.inPlace && argument.stream) {
        std::cerr << "cdi align: --in-place needs a parameter file, not a stream" << std::endl;
        return cdiExit::Failure;
    }
    // Names on the command line are taken from the folder the command started in.
    std::error_code fsError;
    std::string output = options.output;
    // The output is made absolute before cdiEnterParameterFolder changes the working directory
    // below. After that change, a relative name would point into the parameter file's folder.
    if (!output.empty())
        output = std::filesystem::absolute(output, fsError).string();
    // --in-place makes the output the parameter file itself. The parse has already refused
    // --in-place together with -o.
    if (options.inPlace)
        output = std::filesystem::absolute(options.parameterFile, fsError).string();
    std::string error;
    cdiVariables vars;
    if (!cdiEnterParameterFolder(argument, error) ||
        !cdiReadParameterArgument(argument, vars, error)) {
        std::cerr << "cdi align: " << error << std::endl;
        return cdiExit::Failure;
    }
    // Plan problems stop the command before any alignment is attempted, and each problem is
    // printed on standard error.
    const cdiRunPlan plan = cdiRunPlan::Make(vars);
    const std::vector<std::string> problems = plan.Problems();
    if (!problems.empty()) {
        for (const std::string& problem : problems)
            std::cerr << "cdi align: " << problem << std::endl;
        return cdiExit::Failure;
    }
    const cdiAlignment alignment = cdiAlignment::Find(vars, plan);
    // Success needs no overall problem and every dataset found. With no datasets and no problem,
    // the result counts as success.
    bool allFound = alignment.problem.empty();
    for (const cdiDatasetAlignment& dataset : alignment.datasets)
        allFound = allFound && dataset.found;
    for (const std::string& text : alignment.Lines()) {
        // Lines are told apart by the word 'cannot' in their text. Problem lines go to standard
        // error and are printed even with --quiet.
        const bool isProblem = text.find("cannot") != std::string::npos;
        if (!options.quiet || isProblem)
            (isProblem ? std::cerr : std::cout) << text << '\n';
    }
    std::cout.flush();

    // The copy is written only when at least one dataset was found. Otherwise the output file is
    // left as it is.
    if (!output.empty() && alignment.AnyFound()) {
        std::ifstream in(argument.name, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        // This catches a file that could not be opened: its stream has failed without reaching end
        // of file.
        if (!in && !in.eof()) {
            std::cerr << "cdi align: cannot read " << options.parameterFile << std::endl;
            return cdiExit::Failure;
        }
        // The rewritten text goes into cdiAtomicFile and is put in place by Commit. When Commit
        // fails, an earlier file at that name keeps its contents.
        cdiAtomicFile file(output);
        file.Stream() << alignment.Rewrite(text);
        if (!file.Commit()) {
            std::cerr << "cdi align: cannot write " << output
                      << (file.Error().empty() ? "" : ": " + file.Error()) << std::endl;
            return cdiExit::Failure;
        }
        if (!options.quiet)
            std::cout << "Wrote " << output << "." << std::endl;
    }
    // Even after a successful write, a dataset that could not be aligned makes the status 1.
    return allFound ? cdiExit::Success : cdiExit::Failure;
}
