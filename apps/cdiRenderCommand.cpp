// The 'render' subcommand: one slice, or all slices, of a volume as a PNG, with
// the same pixels as a viewer pane.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cdiCommands.h"
#include "cdiImageArea.h"
#include "cdiNiftiFile.h"
#include "cdiPaneImage.h"
#include "cdiParse.h"
#include "cdiPngWriter.h"
#include "cdiScalarDataset.h"
#include "cdiVTKReader.h"
#include "cdiVolumeLoad.h"

namespace {

// Pixels a pane leaves undrawn (NaN, an all-zero grey slice, outside the volume)
// and the gaps of a montage: a fixed light grey.
constexpr std::uint8_t BackgroundGrey = 192;
// Pixels between the slices of a montage.
constexpr int MontageGap = 2;

void PrintUsage(std::ostream& out)
{
    out << "Usage: cdi render VOLUME [--size NX NY NZ] [--slice K] [--zero-level] [--clip S]\n"
           "                  [--zoom F] [--center X Y] [--montage] -o OUT.png\n"
           "Draws slice K of a volume as the viewer's panes do, NX x NY pixels, as a PNG.\n"
           "\n"
           "  VOLUME          a raw volume (.dat, needs --size), a VTK file (.vtk, sizes\n"
           "                  from its DIMENSIONS line) or a NIfTI file (.nii, .nii.gz,\n"
           "                  sizes from its header)\n"
           "  --size NX NY NZ the sizes of a raw volume\n"
           "  --slice K       slice number, 1 ... NZ (default 1)\n"
           "  --zero-level    white at 0, blue for negative, red for positive values\n"
           "                  (default: grey from the least to the greatest value, 0 included)\n"
           "  --clip S        clip level 1 ... 255, as the pane slider (default 255)\n"
           "  --zoom F        zoom factor, 1 or more (default 1)\n"
           "  --center X Y    zoom centre, volume column and row (default NX/2 NY/2)\n"
           "  --montage       all slices in one picture, left to right and top to bottom,\n"
           "                  ceil(sqrt(NZ)) slices a row, 2 pixels apart\n"
           "  -o OUT.png      the picture to write\n"
           "\n"
           "Undrawn pixels (NaN values, a grey slice of zeros, outside the volume) are grey\n"
           "(192, 192, 192).\n";
}

struct Options {
    std::string volume;
    std::string output;
    bool haveSize = false;
    long long size[3] = {0, 0, 0};
    long long slice = 1;
    bool zeroLevel = false;
    long long clip = 255;
    long long zoom = 1;
    bool haveCenter = false;
    long long center[2] = {0, 0};
    bool montage = false;
};

class UsageError {
  public:
    explicit UsageError(std::string text) : message(std::move(text)) {}
    std::string message;
};

long long Integer(const char* text, const char* option)
{
    long long value = 0;
    if (!cdiParseInteger(text, value))
        throw UsageError(std::string(option) + " needs an integer, not '" + text + "'");
    return value;
}

Options Parse(int argc, char** argv)
{
    Options options;
    auto need = [&](int i, int count, const char* option) {
        if (i + count >= argc)
            throw UsageError(std::string(option) + " needs " + std::to_string(count) +
                             (count == 1 ? " value" : " values"));
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--size") == 0) {
            need(i, 3, arg);
            for (int k = 0; k < 3; ++k)
                options.size[k] = Integer(argv[++i], arg);
            options.haveSize = true;
        } else if (std::strcmp(arg, "--slice") == 0) {
            need(i, 1, arg);
            options.slice = Integer(argv[++i], arg);
        } else if (std::strcmp(arg, "--zero-level") == 0) {
            options.zeroLevel = true;
        } else if (std::strcmp(arg, "--clip") == 0) {
            need(i, 1, arg);
            options.clip = Integer(argv[++i], arg);
        } else if (std::strcmp(arg, "--zoom") == 0) {
            need(i, 1, arg);
            options.zoom = Integer(argv[++i], arg);
        } else if (std::strcmp(arg, "--center") == 0) {
            need(i, 2, arg);
            options.center[0] = Integer(argv[++i], arg);
            options.center[1] = Integer(argv[++i], arg);
            options.haveCenter = true;
        } else if (std::strcmp(arg, "--montage") == 0) {
            options.montage = true;
        } else if (std::strcmp(arg, "-o") == 0) {
            need(i, 1, arg);
            options.output = argv[++i];
        } else if (arg[0] == '-' && arg[1] != '\0') {
            throw UsageError(std::string("unknown option '") + arg + "'");
        } else if (options.volume.empty()) {
            options.volume = arg;
        } else {
            throw UsageError(std::string("more than one volume given ('") + arg + "')");
        }
    }
    if (options.volume.empty())
        throw UsageError("missing VOLUME");
    if (options.output.empty())
        throw UsageError("missing -o OUT.png");
    if (options.clip < 1 || options.clip > 255)
        throw UsageError("--clip must be 1 ... 255, not " + std::to_string(options.clip));
    if (options.zoom < 1 || options.zoom > 1000000)
        throw UsageError("--zoom must be 1 ... 1000000, not " + std::to_string(options.zoom));
    if (options.haveCenter && (options.center[0] < 0 || options.center[1] < 0 ||
                               options.center[0] > 1000000000 || options.center[1] > 1000000000))
        throw UsageError("--center must be a volume column and row, 0 or more");
    return options;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The viewer's load without its error boxes: its first message, without the
// "Error: " the boxes start with.
std::string LoadMessage(const cdiLoadOutcome& outcome)
{
    std::string message = outcome.errors.empty() ? "cannot be loaded" : outcome.errors.front();
    const std::string prefix = "Error: ";
    if (message.compare(0, prefix.size(), prefix) == 0)
        message.erase(0, prefix.size());
    return message;
}

// Reads the volume as the viewer loads it; false after a one-line message.
bool Load(const Options& options, cdiScalarDataset& volume)
{
    if (cdiIsNiftiName(options.volume)) {
        std::string error;
        cdiScalarDataset read;
        if (!cdiReadNifti(options.volume, read, error)) {
            std::cerr << "cdi render: " << error << std::endl;
            return false;
        }
        if (options.haveSize &&
            (read.GetNx() != options.size[0] || read.GetNy() != options.size[1] ||
             read.GetNz() != options.size[2])) {
            std::cerr << "cdi render: --size " << options.size[0] << " " << options.size[1] << " "
                      << options.size[2] << " differs from the sizes " << read.GetNx() << " "
                      << read.GetNy() << " " << read.GetNz() << " of " << options.volume
                      << std::endl;
            return false;
        }
        volume.Swap(read);
        return true;
    }
    const long long available = cdiVTKReader::RawValueCount(options.volume.c_str());
    if (available < 0) {
        std::cerr << "cdi render: cannot open " << options.volume << std::endl;
        return false;
    }
    // A name that does not end in .vtk is read as a raw volume, whatever its extension.
    const bool vtk = EndsWith(options.volume, ".vtk");
    if (!vtk && !options.haveSize) {
        std::cerr << "cdi render: a raw volume needs --size NX NY NZ" << std::endl;
        return false;
    }
    cdiLoadRequest request;
    request.fileName = options.volume;
    request.extension = vtk ? "vtk" : "dat";
    request.nxText = std::to_string(options.size[0]);
    request.nyText = std::to_string(options.size[1]);
    request.nzText = std::to_string(options.size[2]);
    cdiLoadOutcome outcome = cdiLoadVolumeFile(request);
    if (outcome.decision == cdiLoadOutcome::Decision::OpenFailed) {
        std::cerr << "cdi render: cannot open " << options.volume << std::endl;
        return false;
    }
    if (outcome.decision != cdiLoadOutcome::Decision::Loaded) {
        std::cerr << "cdi render: " << LoadMessage(outcome) << std::endl;
        return false;
    }
    if (vtk && options.haveSize &&
        (outcome.nx != options.size[0] || outcome.ny != options.size[1] ||
         outcome.nz != options.size[2])) {
        std::cerr << "cdi render: --size " << options.size[0] << " " << options.size[1] << " "
                  << options.size[2] << " differs from the DIMENSIONS " << outcome.nx << " "
                  << outcome.ny << " " << outcome.nz << " of " << options.volume << std::endl;
        return false;
    }
    volume.Swap(outcome.volume);
    return true;
}

} // namespace

int cdiRenderCommand(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(std::cout);
            return 0;
        }
    Options options;
    try {
        options = Parse(argc, argv);
    } catch (const UsageError& error) {
        std::cerr << "cdi render: " << error.message << " (try 'cdi render --help')" << std::endl;
        return 2;
    }

    cdiScalarDataset volume;
    if (!Load(options, volume))
        return 1;
    const int nx = volume.GetNx();
    const int ny = volume.GetNy();
    const int nz = volume.GetNz();
    if (!options.montage && (options.slice < 1 || options.slice > nz)) {
        std::cerr << "cdi render: --slice must be 1 ... " << nz << ", not " << options.slice
                  << std::endl;
        return 2;
    }

    cdiPaneView view;
    view.clipLevel = static_cast<int>(options.clip);
    view.mapping = options.zeroLevel ? cdiPaneMapping::ZeroLevel : cdiPaneMapping::Grey;
    view.zoomFactor = static_cast<int>(options.zoom);
    // A new viewer centres the zoom on the middle of the volume just loaded.
    view.zoomCenterX = options.haveCenter ? static_cast<int>(options.center[0]) : nx / 2;
    view.zoomCenterY = options.haveCenter ? static_cast<int>(options.center[1]) : ny / 2;

    int columns = 1;
    int rows = 1;
    int first = static_cast<int>(options.slice) - 1;
    int count = 1;
    if (options.montage) {
        columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(nz))));
        rows = (nz + columns - 1) / columns;
        first = 0;
        count = nz;
    }
    const long long width = static_cast<long long>(columns) * nx + (columns - 1) * MontageGap;
    const long long height = static_cast<long long>(rows) * ny + (rows - 1) * MontageGap;
    if (width * height > 1LL << 28) {
        std::cerr << "cdi render: a picture of " << width << " x " << height
                  << " pixels is too large" << std::endl;
        return 1;
    }
    std::vector<cdiPanePlacement> panes;
    for (int k = 0; k < count; ++k) {
        view.slice = first + k;
        panes.push_back(
            {&volume, view, (k % columns) * (nx + MontageGap), (k / columns) * (ny + MontageGap)});
    }
    const cdiImageArea picture =
        cdiImageArea::Compose(static_cast<int>(width), static_cast<int>(height),
                              {BackgroundGrey, BackgroundGrey, BackgroundGrey}, panes);
    std::string error;
    if (!cdiPngWriter::Write(options.output, picture.Width(), picture.Height(), picture.Rgb(),
                             error)) {
        std::cerr << "cdi render: " << error << std::endl;
        return 1;
    }
    std::cout << "Wrote " << options.output << " (" << width << " x " << height << " pixels"
              << (options.montage ? ", " + std::to_string(nz) + " slices" : std::string()) << ")."
              << std::endl;
    return 0;
}
