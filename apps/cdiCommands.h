// Subcommands of the cdi command-line program: the options of each, the parse of its
// arguments into them (which runs nothing), and the command, which returns the exit status.
// In both, argv[0] is the subcommand's name and its arguments follow.
#pragma once

#include <string>

#include "cdiCommandLine.h"
#include "cdiPhantom.h"
#include "cdiRunFiles.h"
#include "cdiRunOutputs.h"

// cdi process FILE.cdi
struct cdiProcessOptions {
    std::string parameterFile;
    int threads = 0;   // --threads N; 0: CDI_THREADS, else every core the process may use
    cdiRunOptions run; // the on/off options and --length-unit
};
cdiParseResult cdiParseProcessArguments(int argc, const char* const* argv,
                                        cdiProcessOptions& options);
int cdiProcessCommand(int argc, char** argv);

// cdi check FILE.cdi
struct cdiCheckOptions {
    std::string parameterFile;
    bool strict = false;    // --strict: warnings fail the check too
    bool quiet = false;     // --quiet: only the problem and warning lines
    bool noiseMaps = false; // --noise-maps: a run that also writes the noise maps
};
cdiParseResult cdiParseCheckArguments(int argc, const char* const* argv, cdiCheckOptions& options);
int cdiCheckCommand(int argc, char** argv);

// cdi export FILE.cdi
struct cdiExportOptions {
    std::string parameterFile;
    cdiLengthUnit unit = cdiLengthUnit::Metre; // --length-unit m|cm|mm
    bool quiet = false;                        // --quiet: the written files are not listed
    bool noWait = false;                       // --no-wait: stop when a run holds the folder
};
cdiParseResult cdiParseExportArguments(int argc, const char* const* argv,
                                       cdiExportOptions& options);
int cdiExportCommand(int argc, char** argv);

// cdi convert FILE.cdi -o OUT.h5
struct cdiConvertOptions {
    std::string parameterFile;
    std::string output;                        // -o: the ISMRMRD file
    std::string newParameters;                 // --cdi; OUT with the extension .cdi
    cdiLengthUnit unit = cdiLengthUnit::Metre; // --length-unit m|cm|mm
    bool quiet = false;                        // --quiet: no line when the files are written
    bool noWait = false;                       // --no-wait: stop when a run holds the folder
};
cdiParseResult cdiParseConvertArguments(int argc, const char* const* argv,
                                        cdiConvertOptions& options);
int cdiConvertCommand(int argc, char** argv);

// cdi align FILE.cdi
struct cdiAlignOptions {
    std::string parameterFile;
    std::string output;   // -o: a copy of the parameter file with the keys found
    bool inPlace = false; // --in-place: the keys found go into the parameter file itself
    bool quiet = false;   // --quiet: only the lines of problems
};
cdiParseResult cdiParseAlignArguments(int argc, const char* const* argv, cdiAlignOptions& options);
int cdiAlignCommand(int argc, char** argv);

// cdi phantom DIR, cdi phantom --compare DIR
struct cdiPhantomArguments {
    cdiPhantomArguments() { phantom.noise = 0.01; }
    std::string folder;        // where the phantom is written
    std::string compareFolder; // --compare DIR
    cdiPhantom::Options phantom;
    bool quiet = false; // --quiet: no line when the phantom is written
    // --conductivity: the two injections of cdiConductivityPhantom, of --size (default
    // 64x64x2), --noise and --seed.
    bool conductivity = false;
};
cdiParseResult cdiParsePhantomArguments(int argc, const char* const* argv,
                                        cdiPhantomArguments& options);
int cdiPhantomCommand(int argc, char** argv);

// cdi render VOLUME -o OUT.png
struct cdiRenderOptions {
    std::string volume;
    std::string output; // -o
    bool haveSize = false;
    int size[3] = {0, 0, 0}; // --size
    long long slice = 0;     // --slice K, from 0
    bool zeroLevel = false;
    long long clip = 255;
    long long zoom = 1;
    bool haveCenter = false;
    long long center[2] = {0, 0};
    bool montage = false;
    bool quiet = false; // --quiet: no line about the picture written
    // A figure's text: --colour-bar, --title TEXT, --slice-labels, --unit TEXT.
    bool colourBar = false;
    std::string title;
    bool sliceLabels = false;
    bool haveUnit = false;
    std::string unit;
    bool haveRange = false; // --range LO HI
    double range[2] = {0.0, 0.0};
    // --arrows JX JY: in-plane arrows of these two volumes (of the volume's sizes).
    std::vector<std::string> arrows;
    // --overlay FILE drawn over the volume, with --overlay-size for a raw one,
    // --opacity, --threshold, and --overlay-grey for the grey mapping.
    std::string overlay;
    bool haveOverlaySize = false;
    int overlaySize[3] = {0, 0, 0};
    double opacity = 0.5;
    double threshold = 0.0;
    bool overlayGrey = false;
};
cdiParseResult cdiParseRenderArguments(int argc, const char* const* argv,
                                       cdiRenderOptions& options);
int cdiRenderCommand(int argc, char** argv);

// cdi report FILE.cdi
struct cdiReportOptions {
    std::string parameterFile;
    bool noWait = false; // --no-wait: stop at once when a run holds the folder
    bool quiet = false;  // --quiet: no line about the report written
};
cdiParseResult cdiParseReportArguments(int argc, const char* const* argv,
                                       cdiReportOptions& options);
int cdiReportCommand(int argc, char** argv);
