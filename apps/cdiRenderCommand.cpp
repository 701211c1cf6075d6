// The 'render' subcommand: one slice, or all slices, of a volume as a PNG, with
// the same pixels as a viewer pane.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cdiCommands.h"
#include "cdiFigure.h"
#include "cdiFont.h"
#include "cdiNiftiFile.h"
#include "cdiPaneImage.h"
#include "cdiPaneSpace.h"
#include "cdiPngWriter.h"
#include "cdiQuiver.h"
#include "cdiScalarDataset.h"
#include "cdiVTKReader.h"
#include "cdiValueUnit.h"
#include "cdiVolumeLoad.h"

namespace {

// Pixels a pane leaves undrawn (NaN, an all-zero grey slice, outside the volume)
// and the gaps of a montage: a fixed light grey.
constexpr std::uint8_t BackgroundGrey = 192;
// Pixels between the slices of a montage.
constexpr int MontageGap = 2;

const char* const RenderDescription =
    "Draws slice K of a volume as the viewer's panes do, NX x NY pixels, as a PNG.\n"
    "Undrawn pixels (NaN values, a grey slice of zeros, outside the volume) are grey\n"
    "(192, 192, 192).\n"
    "A figure for a paper adds a colour bar with numbers and the unit of the values,\n"
    "a title and slice labels, on white around the slices: --colour-bar, --title,\n"
    "--slice-labels. With a colour bar, the slices of a montage share one range.\n"
    "An overlay (--overlay, e.g. Jz over a magnitude) is drawn over the slices at\n"
    "--opacity, transparent where its magnitude is below --threshold and at NaN;\n"
    "two NIfTI files meet at the same place in mm, other files at the same voxel\n"
    "index. With --colour-bar its own bar stands beside the volume's.";

const char* const RenderFooter =
    "Environment: CDI_MEMORY_LIMIT_MB caps the memory a job may take (whole MiB);\n"
    "CDI_FONT names a TrueType font for the text (default: DejaVu Sans, from\n"
    "Debian's fonts-dejavu-core).\n"
    "\n"
    "Exit status: 0 the picture is written, 1 the volume could not be read or the\n"
    "picture not written, 2 usage error.";

// Greater zoom factors and centres are surely mistakes.
constexpr long long MaxZoom = 1000000;
// Caps the --center column and row so the checked value still fits the int the view stores.
constexpr long long MaxCenter = 1000000000;

} // namespace

namespace {

// A finite number written whole, as strtod reads it.
bool ParseNumber(const std::string& text, double& value)
{
    // strtod leaves end where reading stopped: *end == '\0' rejects trailing text such as "0.5x",
    // the empty test rejects "", and isfinite rejects "inf" and "nan".
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value);
}

} // namespace

// Fills options from argv; every value is checked after Parse, and only when Given says it was on
// the line. The slice is checked against the volume's NZ later, in cdiRenderCommand, since the
// volume is not read here.
cdiParseResult cdiParseRenderArguments(int argc, const char* const* argv, cdiRenderOptions& options)
{
    cdiCommandLine line(
        "cdi render",
        "cdi render VOLUME [--size NXxNYxNZ] [--slice K] [--zero-level]\n"
        "                  [--clip S] [--zoom F] [--center X Y] [--montage]\n"
        "                  [--colour-bar] [--title TEXT] [--slice-labels]\n"
        "                  [--unit TEXT] [--range LO HI] [--arrows JX JY]\n"
        "                  [--overlay FILE] [--overlay-size NXxNYxNZ] [--opacity A]\n"
        "                  [--threshold T] [--overlay-grey] [--quiet] -o OUT.png",
        RenderDescription);
    line.Footer(RenderFooter);
    std::string size, slice, clip, zoom, overlaySize, opacity, threshold;
    std::vector<std::string> center, range;
    line.Argument("VOLUME", options.volume,
                  "a raw volume (.dat, needs --size), a VTK file (.vtk,\n"
                  "sizes from its DIMENSIONS line) or a NIfTI file\n"
                  "(.nii, .nii.gz, sizes from its header)",
                  "missing VOLUME");
    line.Size(size, "the sizes of a raw volume; NX NY NZ is taken too");
    line.Option("--slice", slice, "K", "a whole number of at least 0",
                "slice number from 0, as the viewer and NIfTI tools\n"
                "count: 0 ... NZ-1 (default 0)");
    line.Flag("--zero-level", options.zeroLevel,
              "white at 0, blue for negative, red for positive\n"
              "values (default: grey from the least to the greatest\n"
              "value, 0 included)");
    line.Option("--clip", clip, "S", "a whole number from 1 to 255",
                "clip level 1 ... 255, as the pane slider (default 255)");
    line.Option("--zoom", zoom, "F", "a whole number from 1 to " + std::to_string(MaxZoom),
                "zoom factor, 1 or more (default 1)");
    line.Option("--center", center, 2, "X Y",
                "two whole numbers X Y, a volume column and row, 0 or more",
                "zoom centre, volume column and row (default NX/2\n"
                "NY/2)");
    line.Flag("--montage", options.montage,
              "all slices in one picture, left to right and top to\n"
              "bottom, ceil(sqrt(NZ)) slices a row, 2 pixels apart");
    line.Flag("--colour-bar,--color-bar", options.colourBar,
              "a colour bar to the right, with numbers and the\n"
              "unit of the values");
    line.Option("--title", options.title, "TEXT", "a text", "a title line above the slices");
    line.Flag("--slice-labels", options.sliceLabels, "'slice K' above each slice");
    line.Option("--unit", options.unit, "TEXT", "a text",
                "the values' unit for the colour bar (default: from\n"
                "the sidecar NAME.json or the run's run.json, as the\n"
                "viewer's readout; Jz... in A/m^2)");
    line.Option("--range", range, 2, "LO HI", "two numbers LO HI with LO less than HI",
                "scale the colours by LO ... HI instead of each slice's\n"
                "range (with --colour-bar: that of all slices shown)");
    line.Option("--arrows", options.arrows, 2, "JX JY", "two volume files",
                "in-plane arrows of (JX, JY), read as VOLUME is, on a\n"
                "sub-grid of voxels; the longest stands for the largest\n"
                "magnitude shown (a legend says it with any text)");
    line.Option("--overlay", options.overlay, "FILE", "a file name",
                "a volume drawn over this one (as VOLUME: .dat, .vtk,\n"
                "NIfTI), in the zero-level colours by default");
    line.Option("--overlay-size", overlaySize, "NXxNYxNZ", "three whole numbers NXxNYxNZ",
                "the sizes of a raw overlay (default: --size)");
    line.Option("--opacity", opacity, "A", "a number from 0 to 1",
                "the overlay's share of a pixel it covers, 0 ... 1\n"
                "(default 0.5)");
    line.Option("--threshold", threshold, "T", "a number of 0 or more",
                "overlay voxels of magnitude below T are transparent\n"
                "(default 0)");
    line.Flag("--overlay-grey", options.overlayGrey,
              "the overlay in grey rather than the zero-level colours");
    line.Flag("-q,--quiet", options.quiet, "do not print the line about the picture written");
    line.Option("-o", options.output, "OUT.png", "a file name", "the picture to write");
    const cdiParseResult parsed = line.Parse(argc, argv);
    if (!parsed.Run())
        return parsed;
    // -o is checked only after Parse has returned a run, so --help works without it.
    if (options.output.empty())
        return line.Error("missing -o OUT.png");
    // haveSize tells Load whether options.size holds sizes from the command line.
    if (line.Given("--size")) {
        if (!cdiParseSize(size, options.size))
            return line.BadValue("--size", size);
        options.haveSize = true;
    }
    // Only the lower bound is known here; the upper one is NZ-1, checked once the volume is read.
    if (line.Given("--slice") && !cdiParseWholeNumber(slice, 0, INT_MAX, options.slice))
        return line.BadValue("--slice", slice);
    if (line.Given("--clip") && !cdiParseWholeNumber(clip, 1, 255, options.clip))
        return line.BadValue("--clip", clip);
    if (line.Given("--zoom") && !cdiParseWholeNumber(zoom, 1, MaxZoom, options.zoom))
        return line.BadValue("--zoom", zoom);
    if (line.Given("--center")) {
        // --center takes exactly two values, so center[0] and center[1] exist; a bad value of
        // either one reports the pair.
        for (int k = 0; k < 2; ++k)
            if (!cdiParseWholeNumber(center[k], 0, MaxCenter, options.center[k]))
                return line.BadValue("--center", center[0] + " " + center[1]);
        options.haveCenter = true;
    }
    if (line.Given("--unit"))
        options.haveUnit = true;
    // Both ends get the same checks as ParseNumber; then LO must be strictly less than HI, so
    // "--range 1 1" is rejected by the negated comparison, which also rejects NaN.
    if (line.Given("--range")) {
        for (int k = 0; k < 2; ++k) {
            char* end = nullptr;
            options.range[k] = std::strtod(range[k].c_str(), &end);
            if (range[k].empty() || *end != '\0' || !std::isfinite(options.range[k]))
                return line.BadValue("--range", range[0] + " " + range[1]);
        }
        if (!(options.range[0] < options.range[1]))
            return line.BadValue("--range", range[0] + " " + range[1]);
        options.haveRange = true;
    }
    const bool overlaid = line.Given("--overlay");
    // An option that only shapes the overlay is an error without --overlay, reported before its
    // own value is checked.
    for (const char* name : {"--overlay-size", "--opacity", "--threshold", "--overlay-grey"})
        if (line.Given(name) && !overlaid)
            return line.Error(std::string(name) + " needs --overlay FILE");
    if (line.Given("--overlay-size")) {
        if (!cdiParseSize(overlaySize, options.overlaySize))
            return line.BadValue("--overlay-size", overlaySize);
        options.haveOverlaySize = true;
    }
    if (line.Given("--opacity") &&
        (!ParseNumber(opacity, options.opacity) || options.opacity < 0.0 || options.opacity > 1.0))
        return line.BadValue("--opacity", opacity);
    if (line.Given("--threshold") &&
        (!ParseNumber(threshold, options.threshold) || options.threshold < 0.0))
        return line.BadValue("--threshold", threshold);
    return parsed;
}

namespace {

// Case-sensitive, so "scan.VTK" does not end in ".vtk" and Load reads it as a raw volume.
bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Sizes as --size takes them: NXxNYxNZ.
std::string SizeText(int nx, int ny, int nz)
{
    return std::to_string(nx) + "x" + std::to_string(ny) + "x" + std::to_string(nz);
}

// The viewer's load without its error boxes: its first message, without the
// "Error: " the boxes start with.
std::string LoadMessage(const cdiLoadOutcome& outcome)
{
    // With no messages the text is "cannot be loaded"; otherwise the first message loses a leading
    // "Error: ", so "Error: x" gives "x".
    std::string message = outcome.errors.empty() ? "cannot be loaded" : outcome.errors.front();
    const std::string prefix = "Error: ";
    if (message.compare(0, prefix.size(), prefix) == 0)
        message.erase(0, prefix.size());
    return message;
}

// A file to read and the sizes the command line gave for it.
struct VolumeFile {
    // A reference, so a VolumeFile must not outlive the string it is built from; Load only reads
    // it.
    const std::string& path;
    bool haveSize;
    // Must point to three ints even when haveSize is false: Load turns all three into text for
    // every file that is not NIfTI.
    const int* size;
};

// Reads the volume as the viewer loads it, and where a NIfTI file says its
// voxels lie; false after a one-line message.
bool Load(const VolumeFile& file, cdiScalarDataset& volume, cdiPaneSpace& space)
{
    // A NIfTI file takes its sizes from its header; a given --size only has to match them.
    if (cdiIsNiftiName(file.path)) {
        std::string error;
        cdiScalarDataset read;
        cdiNiftiGeometry geometry;
        if (!cdiReadNifti(file.path, read, geometry, error)) {
            std::cerr << "cdi render: " << error << std::endl;
            return false;
        }
        if (file.haveSize && (read.GetNx() != file.size[0] || read.GetNy() != file.size[1] ||
                              read.GetNz() != file.size[2])) {
            std::cerr << "cdi render: --size " << SizeText(file.size[0], file.size[1], file.size[2])
                      << " differs from the sizes "
                      << SizeText(read.GetNx(), read.GetNy(), read.GetNz()) << " of " << file.path
                      << std::endl;
            return false;
        }
        volume.Swap(read);
        // Without an affine the pane space is the default one, as for raw and VTK files.
        space = geometry.hasAffine ? cdiPaneSpace::FromAffine(geometry.affine) : cdiPaneSpace();
        return true;
    }
    // A negative count means the file cannot be opened; only the sign is used here.
    const long long available = cdiVTKReader::RawValueCount(file.path.c_str());
    if (available < 0) {
        std::cerr << "cdi render: cannot open " << file.path << std::endl;
        return false;
    }
    // A name that does not end in .vtk is read as a raw volume, whatever its extension.
    const bool vtk = EndsWith(file.path, ".vtk");
    if (!vtk && !file.haveSize) {
        std::cerr << "cdi render: a raw volume needs --size NXxNYxNZ" << std::endl;
        return false;
    }
    cdiLoadRequest request;
    request.fileName = file.path;
    request.extension = vtk ? "vtk" : "dat";
    // The sizes are sent also for a .vtk file, whose sizes come from its DIMENSIONS line; hence
    // VolumeFile::size must always point to three ints.
    request.nxText = std::to_string(file.size[0]);
    request.nyText = std::to_string(file.size[1]);
    request.nzText = std::to_string(file.size[2]);
    cdiLoadOutcome outcome = cdiLoadVolumeFile(request);
    if (outcome.decision == cdiLoadOutcome::Decision::OpenFailed) {
        std::cerr << "cdi render: cannot open " << file.path << std::endl;
        return false;
    }
    // Any decision other than Loaded and OpenFailed stops with the loader's first message.
    if (outcome.decision != cdiLoadOutcome::Decision::Loaded) {
        std::cerr << "cdi render: " << LoadMessage(outcome) << std::endl;
        return false;
    }
    // For a raw volume the loader itself uses the given sizes; only a VTK file needs this
    // comparison with its DIMENSIONS.
    if (vtk && file.haveSize &&
        (outcome.nx != file.size[0] || outcome.ny != file.size[1] || outcome.nz != file.size[2])) {
        std::cerr << "cdi render: --size " << SizeText(file.size[0], file.size[1], file.size[2])
                  << " differs from the DIMENSIONS " << SizeText(outcome.nx, outcome.ny, outcome.nz)
                  << " of " << file.path << std::endl;
        return false;
    }
    volume.Swap(outcome.volume);
    // Raw and VTK volumes get the default space, so an overlay meets them at the same voxel index.
    space = cdiPaneSpace();
    return true;
}

} // namespace

// Returns 0 when the PNG is written, 1 when a file cannot be read, would be replaced or the
// picture cannot be drawn or written, and 2 for usage errors, including a slice beyond NZ-1.
int cdiRenderCommand(int argc, char** argv)
{
    cdiRenderOptions options;
    const cdiParseResult parsed = cdiParseRenderArguments(argc, argv, options);
    if (!parsed.Run())
        return parsed.Report();

    // The picture never replaces the volume it is drawn from, also through a link.
    std::vector<std::string> inputs = options.arrows;
    // The volume goes first, so the check covers it and both arrow files. When the output does not
    // exist yet, equivalent sets sameError and there is no clash.
    inputs.insert(inputs.begin(), options.volume);
    for (const std::string& input : inputs) {
        std::error_code sameError;
        if (std::filesystem::equivalent(input, options.output, sameError) && !sameError) {
            std::cerr << "cdi render: the picture would replace the volume it is drawn from, '"
                      << input << "'; name another file with -o" << std::endl;
            return cdiExit::Failure;
        }
    }
    cdiScalarDataset volume;
    cdiPaneSpace space;
    if (!Load({options.volume, options.haveSize, options.size}, volume, space))
        return cdiExit::Failure;
    cdiScalarDataset arrowX, arrowY;
    // Holds pointers to arrowX and arrowY, filled by Load just below; both live until the function
    // returns, so the pointers stay valid for Draw.
    const cdiQuiverField arrows{&arrowX, &arrowY, nullptr, nullptr};
    cdiPaneSpace arrowSpace;
    // Both arrow files are read with the volume's --size; a NIfTI or VTK arrow file takes its own
    // sizes instead.
    if (!options.arrows.empty() &&
        (!Load({options.arrows[0], options.haveSize, options.size}, arrowX, arrowSpace) ||
         !Load({options.arrows[1], options.haveSize, options.size}, arrowY, arrowSpace)))
        return cdiExit::Failure;
    const int nx = volume.GetNx();
    const int ny = volume.GetNy();
    const int nz = volume.GetNz();
    // A montage draws every slice, so --slice is checked only for a single slice; an out-of-range
    // slice is a usage error (status 2).
    if (!options.montage && options.slice >= nz) {
        std::cerr << "cdi render: --slice must be 0 ... " << nz - 1 << ", not " << options.slice
                  << " (try 'cdi render --help')" << std::endl;
        return cdiExit::Usage;
    }

    cdiFigureOptions figure;
    cdiPaneView& view = figure.view;
    view.clipLevel = static_cast<int>(options.clip);
    view.mapping = options.zeroLevel ? cdiPaneMapping::ZeroLevel : cdiPaneMapping::Grey;
    view.zoomFactor = static_cast<int>(options.zoom);
    // A new viewer centres the zoom on the middle of the volume just loaded.
    view.zoomCenterX = options.haveCenter ? static_cast<int>(options.center[0]) : nx / 2;
    view.zoomCenterY = options.haveCenter ? static_cast<int>(options.center[1]) : ny / 2;
    // Without --range the view keeps its default and each slice is scaled by its own range.
    if (options.haveRange) {
        view.fixedRange = true;
        view.rangeLo = options.range[0];
        view.rangeHi = options.range[1];
    }
    // For a montage figure.slices keeps the value cdiFigureOptions gives it.
    if (!options.montage)
        figure.slices = {static_cast<int>(options.slice)};
    figure.gap = MontageGap;
    figure.background = {BackgroundGrey, BackgroundGrey, BackgroundGrey};
    figure.colourBar = options.colourBar;
    figure.title = options.title;
    figure.sliceLabels = options.sliceLabels;
    // An explicit --unit passes through cdiUnitForDisplay; otherwise the unit is looked up from
    // the volume's file name.
    figure.unit = options.haveUnit ? cdiUnitForDisplay(options.unit) : cdiValueUnit(options.volume);
    if (!options.arrows.empty()) {
        figure.arrows = &arrows;
        figure.arrowUnit = cdiValueUnit(options.arrows[0]);
    }

    cdiScalarDataset overlay;
    if (!options.overlay.empty()) {
        std::error_code sameError;
        if (std::filesystem::equivalent(options.overlay, options.output, sameError) && !sameError) {
            std::cerr << "cdi render: the picture would replace the overlay, '" << options.overlay
                      << "'; name another file with -o" << std::endl;
            return cdiExit::Failure;
        }
        // A raw overlay of the volume's sizes needs them once.
        const bool haveSize = options.haveOverlaySize || options.haveSize;
        // Points to options.size when neither size was given; Load still reads those three ints.
        const int* size = options.haveOverlaySize ? options.overlaySize : options.size;
        if (!Load({options.overlay, haveSize, size}, overlay, figure.overlaySpace))
            return cdiExit::Failure;
        figure.overlay = &overlay;
        // figure.space is set only here: with both spaces from NIfTI affines the overlay is placed
        // in mm, otherwise both are default and it meets the volume by voxel index.
        figure.space = space;
        figure.overlayView.mapping =
            options.overlayGrey ? cdiPaneMapping::Grey : cdiPaneMapping::ZeroLevel;
        figure.overlayOptions.opacity = options.opacity;
        figure.overlayOptions.threshold = options.threshold;
        figure.overlayUnit = cdiValueUnit(options.overlay);
    }

    cdiFont font;
    std::string error;
    // The font is loaded only when the figure has text, so a missing font fails only a figure with
    // a title, labels or a colour bar.
    if (cdiFigure::HasText(figure) && !font.LoadStandard(error)) {
        std::cerr << "cdi render: " << error << std::endl;
        return cdiExit::Failure;
    }
    cdiCanvas picture;
    if (!cdiFigure::Draw(volume, figure, &font, picture, error)) {
        std::cerr << "cdi render: " << error << std::endl;
        return cdiExit::Failure;
    }
    // Kept for the closing message.
    const int width = picture.Width();
    const int height = picture.Height();
    if (!cdiPngWriter::Write(options.output, picture.Width(), picture.Height(), picture.Rgb(),
                             error)) {
        std::cerr << "cdi render: " << error << std::endl;
        return cdiExit::Failure;
    }
    if (!options.quiet)
        std::cout << "Wrote " << options.output << " (" << width << " x " << height << " pixels"
                  << (options.montage ? ", " + std::to_string(nz) + " slices" : std::string())
                  << ")." << std::endl;
    return cdiExit::Success;
}
