// The 'phantom' subcommand: writes a synthetic dataset, or compares a run's Jz with its truth.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "cdiCommands.h"
#include "cdiLog.h"
#include "cdiParse.h"
#include "cdiPhantom.h"
#include "cdiVTKReader.h"
#include "cdiVariables.h"

namespace {

void PrintPhantomUsage(std::ostream& out)
{
    out << "Usage: cdi phantom DIR [OPTIONS]\n"
           "       cdi phantom --compare DIR\n"
           "Writes into DIR a synthetic CDI dataset with a known current density: the\n"
           "parameter file phantom.cdi, the raw files phantomBx.raw and phantomBy.raw\n"
           "(and phantomBz.raw with --dimensions 3), the true Jz as Jz_true.dat and the\n"
           "derivative template applied to the exact field maps as Jz_baseline.dat.\n"
           "Process it with: cdi process DIR/phantom.cdi\n"
           "\n"
           "Options:\n"
           "  --size NXxNYxNZ        volume size (default 128x128x4); NX, NY powers of two >= 8\n"
           "  --noise SIGMA          complex Gaussian noise per component, relative to the\n"
           "                         object's magnitude (default 0.01; 0 for none)\n"
           "  --seed N               seed of the noise (default 1)\n"
           "  --header-size BYTES    raw file header size (default 0)\n"
           "  --platform VERSION     header size chosen by platform version 5.x, 8.x, 11.x\n"
           "                         or 12.x instead\n"
           "  --byte-swap            write big-endian raw values (byte_swap 1)\n"
           "  --interleaved          interleaved slice order (sort_slices 1)\n"
           "  --alternate            phase cycles swapped on odd slices (alternate_slices 1)\n"
           "  --dimensions 2|3       3 adds a Bz dataset (default 2)\n"
           "  --level CHAR           message_level: a, m or another character (default a)\n"
           "  --unwrap 0|1|2         unwrap_dimension (default 2)\n"
           "  --rotate-by            By acquired coronal, frequency si: turned by the pipeline\n"
           "  --translate-bx X,Y,Z   Bx translate keys; the images are written shifted back\n"
           "  --translate-by X,Y,Z   the same for By\n"
           "\n"
           "  --compare DIR          after 'cdi process DIR/phantom.cdi': the relative RMS\n"
           "                         error of DIR/Jz.dat against Jz_true.dat and against\n"
           "                         Jz_baseline.dat, over the voxels at least 3 voxels\n"
           "                         inside both masks (bmaskBx.dat, bmaskBy.dat)\n"
           "\n"
           "Exit status: 0 success, 1 a file could not be written or read, 2 usage error.\n";
}

int UsageError(const std::string& message)
{
    std::cerr << "cdi phantom: " << message << " (try 'cdi phantom --help')" << std::endl;
    return 2;
}

bool ParseInt(const std::string& text, int& value)
{
    long long v = 0;
    if (!cdiParseInteger(text, v) || v < -2147483647LL || v > 2147483647LL)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool ParseDouble(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

bool ParseTriple(const std::string& text, char separator, double values[3])
{
    std::istringstream in(text);
    std::string part;
    for (int i = 0; i < 3; ++i) {
        if (!std::getline(in, part, separator) || !ParseDouble(part, values[i]))
            return false;
    }
    return !std::getline(in, part, separator);
}

bool ReadVolume(const std::string& path, int nx, int ny, int nz, cdiScalarDataset& volume)
{
    volume.SetSize(nx, ny, nz);
    cdiVTKReader reader;
    reader.SetSize(nx, ny, nz);
    reader.SetFilename(path.c_str());
    if (reader.ReadRawBinary(volume) < static_cast<long long>(nx) * ny * nz) {
        std::cerr << "cdi phantom: cannot read " << path << std::endl;
        return false;
    }
    return true;
}

int Compare(const std::string& folder)
{
    const std::filesystem::path base(folder);
    cdiVariables vars;
    {
        // The parameter reader logs its own error; keep it off standard output.
        std::ostringstream ignored;
        cdiLog quiet(ignored);
        const cdiLogScope scope(quiet);
        const bool read = vars.Read((base / cdiPhantom::ParameterFile).string().c_str());
        if (!read) {
            std::cerr << "cdi phantom: cannot read " << (base / cdiPhantom::ParameterFile).string()
                      << std::endl;
            return 1;
        }
    }
    const int nx = vars.B_Nx, ny = vars.B_Ny, nz = vars.B_Nz;
    if (!cdiScalarDataset::ValidSize(nx, ny, nz)) {
        std::cerr << "cdi phantom: invalid sizes in " << cdiPhantom::ParameterFile << std::endl;
        return 1;
    }
    cdiScalarDataset jz, truth, baseline, maskBx, maskBy;
    if (!ReadVolume((base / "Jz.dat").string(), nx, ny, nz, jz) ||
        !ReadVolume((base / cdiPhantom::TruthFile).string(), nx, ny, nz, truth) ||
        !ReadVolume((base / cdiPhantom::BaselineFile).string(), nx, ny, nz, baseline) ||
        !ReadVolume((base / "bmaskBx.dat").string(), nx, ny, nz, maskBx) ||
        !ReadVolume((base / "bmaskBy.dat").string(), nx, ny, nz, maskBy))
        return 1;
    const cdiScalarDataset region = cdiPhantom::EvaluationRegion(maskBx, maskBy);
    long long count = 0;
    const double toTruth = cdiPhantom::RelativeRmsError(jz, truth, region, count);
    const double toBaseline = cdiPhantom::RelativeRmsError(jz, baseline, region, count);
    const double templateError = cdiPhantom::RelativeRmsError(baseline, truth, region, count);
    char line[256];
    std::snprintf(line, sizeof line,
                  "Jz relative RMS error over %lld voxels: %.4f%% against %s, %.4f%% against "
                  "%s (template alone: %.4f%%)",
                  count, 100.0 * toTruth, cdiPhantom::TruthFile, 100.0 * toBaseline,
                  cdiPhantom::BaselineFile, 100.0 * templateError);
    std::cout << line << std::endl;
    return count > 0 ? 0 : 1;
}

} // namespace

int cdiPhantomCommand(int argc, char** argv)
{
    cdiPhantom::Options options;
    options.noise = 0.01;
    std::string folder;
    std::string compareFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            PrintPhantomUsage(std::cout);
            return 0;
        } else if (arg == "--compare") {
            if (!value(compareFolder))
                return UsageError("--compare needs a folder");
        } else if (arg == "--size") {
            double sizes[3];
            if (!value(v) || !ParseTriple(v, 'x', sizes))
                return UsageError("--size needs NXxNYxNZ, for example 128x128x4");
            options.nx = static_cast<int>(sizes[0]);
            options.ny = static_cast<int>(sizes[1]);
            options.nz = static_cast<int>(sizes[2]);
            if (options.nx != sizes[0] || options.ny != sizes[1] || options.nz != sizes[2])
                return UsageError("--size needs whole numbers");
        } else if (arg == "--noise") {
            if (!value(v) || !ParseDouble(v, options.noise))
                return UsageError("--noise needs a number");
        } else if (arg == "--seed") {
            int seed = 0;
            if (!value(v) || !ParseInt(v, seed) || seed < 0)
                return UsageError("--seed needs a whole number of at least 0");
            options.seed = static_cast<unsigned>(seed);
        } else if (arg == "--header-size") {
            if (!value(v) || !ParseInt(v, options.headerSize) || options.headerSize < 0)
                return UsageError("--header-size needs a whole number of at least 0");
        } else if (arg == "--platform") {
            if (!value(options.platformVersion))
                return UsageError("--platform needs a version");
        } else if (arg == "--byte-swap") {
            options.byteSwap = true;
        } else if (arg == "--interleaved") {
            options.sortSlices = true;
        } else if (arg == "--alternate") {
            options.alternateSlices = true;
        } else if (arg == "--dimensions") {
            if (!value(v) || !ParseInt(v, options.dimensions) ||
                (options.dimensions != 2 && options.dimensions != 3))
                return UsageError("--dimensions needs 2 or 3");
        } else if (arg == "--level") {
            if (!value(v) || v.size() != 1)
                return UsageError("--level needs one character");
            options.messageLevel = v[0];
        } else if (arg == "--unwrap") {
            if (!value(v) || !ParseInt(v, options.unwrapDimension) || options.unwrapDimension < 0 ||
                options.unwrapDimension > 2)
                return UsageError("--unwrap needs 0, 1 or 2");
        } else if (arg == "--rotate-by") {
            options.rotateBy = true;
        } else if (arg == "--translate-bx") {
            if (!value(v) || !ParseTriple(v, ',', options.translateBx))
                return UsageError("--translate-bx needs X,Y,Z");
        } else if (arg == "--translate-by") {
            if (!value(v) || !ParseTriple(v, ',', options.translateBy))
                return UsageError("--translate-by needs X,Y,Z");
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else if (folder.empty()) {
            folder = arg;
        } else {
            return UsageError("more than one folder given");
        }
    }
    if (!compareFolder.empty()) {
        if (!folder.empty())
            return UsageError("--compare takes no other folder");
        return Compare(compareFolder);
    }
    if (folder.empty())
        return UsageError("missing folder");

    std::string error;
    if (!cdiPhantom(options).Write(folder, error)) {
        std::cerr << "cdi phantom: " << error << std::endl;
        return 1;
    }
    std::cout << "Phantom written: "
              << (std::filesystem::path(folder) / cdiPhantom::ParameterFile).string() << std::endl;
    return 0;
}
