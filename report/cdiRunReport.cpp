// Gathers a run's report from its folder: the record, the volumes it wrote, their figures.
#include "cdiRunReport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "cdiAtomicFile.h"
#include "cdiColourBar.h"
#include "cdiConductivityPhantom.h"
#include "cdiDataset.h"
#include "cdiFieldMap.h"
#include "cdiFigure.h"
#include "cdiLog.h"
#include "cdiMemory.h"
#include "cdiPhantom.h"
#include "cdiPngWriter.h"
#include "cdiQuiver.h"
#include "cdiReportPage.h"
#include "cdiRunFiles.h"
#include "cdiRunRecord.h"
#include "cdiSha256.h"
#include "cdiUtf8.h"
#include "cdiVTKReader.h"
#include "cdiValueUnit.h"

namespace fs = std::filesystem;

namespace {

// The most volumes the report holds at once: both masks and Jx, Jy, |J| and Jz
// of a run of three orientations (Jz, its truth and their region are fewer).
constexpr int PeakVolumes = 6;
// A file written this long after the run's record was written by something else.
constexpr auto RecordSlack = std::chrono::seconds(60);
// Label size passed to every figure as its fontSize.
constexpr int FontSize = 13;
// RGB colour of the mask outlines drawn on the magnitude figures (the captions call it yellow).
constexpr cdiRgb OutlineColour = {255, 200, 0};

// Strips spaces, tabs, CR and LF from both ends: "  a b \n" gives "a b", and text that is all
// blank gives an empty string.
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Millimetres per unit of B_FOV, told by the unit the run gave Jz (metres when
// the unit is none of the run's).
double MillimetresPerLength(const std::string& jzUnit)
{
    // Finds the length unit whose current-density unit text equals jzUnit exactly. For example,
    // the centimetre's unit text returns the millimetres per centimetre; unknown text falls back
    // to metres.
    for (cdiLengthUnit unit :
         {cdiLengthUnit::Metre, cdiLengthUnit::Centimetre, cdiLengthUnit::Millimetre})
        if (jzUnit == cdiCurrentDensityUnit(unit))
            return cdiMillimetresPer(unit);
    return cdiMillimetresPer(cdiLengthUnit::Metre);
}

// An absent fraction means there was no truth to compare with; NaN and infinity are spelled out.
// Otherwise the value is given to three significant digits: 0.012345 gives "1.23 %".
std::string Percent(const std::optional<double>& fraction)
{
    if (!fraction)
        return "none (no truth)";
    if (std::isnan(*fraction))
        return "NaN";
    if (std::isinf(*fraction))
        return "infinite";
    std::ostringstream text;
    text.precision(3);
    text << *fraction * 100.0;
    return text.str() + " %";
}

// Loads the run's volumes, noting what cannot be shown.
class Loader {
  public:
    // Reads the record's modification time once. If it cannot be read, haveRecordTime stays false
    // and Load skips its check for files changed after the run.
    Loader(const std::string& runFolder, const cdiReportRecord& runRecord, int nx, int ny, int nz,
           cdiReportContent& reportContent)
        : folder(runFolder), record(runRecord), sizes{nx, ny, nz}, content(reportContent)
    {
        std::error_code error;
        recordTime = fs::last_write_time(fs::path(folder) / cdiRunRecords::FileName, error);
        haveRecordTime = !error;
    }

    // The volume file name, which the run must have written unless it is the
    // phantom's truth; false (with a note) when it is not there as it should be.
    bool Load(const std::string& name, cdiScalarDataset& volume, bool written = true)
    {
        // Files the run should have written but did not are gathered for one combined note from
        // NoteNotWritten, not a note apiece. Pass written = false for files the record never
        // lists, such as a phantom's truth.
        if (written && !record.Wrote(name)) {
            notWritten.push_back(name);
            return false;
        }
        const std::string path = (fs::path(folder) / name).string();
        // The voxel count is formed in long long so that large sizes (1024³ is more than 2³¹) do
        // not overflow int.
        const long long voxels = static_cast<long long>(sizes[0]) * sizes[1] * sizes[2];
        // A negative count means the file cannot be found or read; the file's length is checked
        // against the run's sizes before any volume is allocated.
        const long long values = cdiVTKReader::RawValueCount(path.c_str());
        if (values < 0) {
            content.notes.push_back(name + " is not there any more: not shown.");
            return false;
        }
        if (values != voxels) {
            content.notes.push_back(name + " holds " + std::to_string(values) +
                                    " values, not the " + std::to_string(voxels) +
                                    " of the run's sizes: not shown.");
            return false;
        }
        cdiVTKReader reader;
        reader.SetSize(sizes[0], sizes[1], sizes[2]);
        reader.SetFilename(path.c_str());
        // A failed allocation or a short read (fewer values than voxels) both count as unreadable.
        if (!volume.SetSize(sizes[0], sizes[1], sizes[2]) ||
            reader.ReadRawBinary(volume) != voxels) {
            content.notes.push_back(name + " cannot be read: not shown.");
            return false;
        }
        std::error_code error;
        const auto writtenAt = fs::last_write_time(path, error);
        // A file written more than RecordSlack (60 s) after the record still loads and is shown;
        // it only gets a warning note.
        if (!error && haveRecordTime && writtenAt > recordTime + RecordSlack)
            content.notes.push_back(name + " was changed after the run's record was written: it " +
                                    "may not be this run's.");
        return true;
    }

    // A file the report would show, had the run written it.
    void NotWritten(const std::string& name) { notWritten.push_back(name); }

    // One note for the files a run did not write (a run that stopped early).
    void NoteNotWritten()
    {
        // Meant to be called once, after every section has run. Names are joined with ", ":
        // "Jx.dat, Jy.dat".
        if (notWritten.empty())
            return;
        std::string names;
        for (const std::string& name : notWritten)
            names += (names.empty() ? "" : ", ") + name;
        content.notes.push_back("Not shown, since this run did not write them: " + names + ".");
    }

  private:
    // The record and content are held by reference and must outlive the Loader.
    std::string folder;
    const cdiReportRecord& record;
    // nx, ny, nz of the run, which every loaded volume must match.
    int sizes[3];
    cdiReportContent& content;
    fs::file_time_type recordTime;
    bool haveRecordTime = false;
    std::vector<std::string> notWritten;
};

// A montage of every slice with labels and colour bar, as a figure of the report.
class FigureMaker {
  public:
    // Both references must outlive the FigureMaker.
    FigureMaker(const cdiFont& figureFont, cdiReportContent& reportContent)
        : font(figureFont), content(reportContent)
    {
    }

    // reduction: voxels a figure pixel stands for across; paired: a figure
    // that the page sets beside another. False, with a note, when it cannot be drawn.
    bool Make(const std::string& name, const std::string& heading, const std::string& caption,
              const cdiScalarDataset& volume, cdiPaneMapping mapping, double lo, double hi,
              const std::string& unit, int reduction, bool paired, cdiReportFigure& figure,
              const cdiScalarDataset* outline = nullptr, const cdiQuiverField* arrows = nullptr,
              int zoom = 1)
    {
        // Options first sets the tile size from reduction or zoom. The colour range is then fixed
        // to [lo, hi] instead of being fitted to the data, so related figures can share one scale.
        cdiFigureOptions options = Options(volume, reduction, zoom);
        options.view.mapping = mapping;
        options.view.fixedRange = true;
        options.view.rangeLo = lo;
        options.view.rangeHi = hi;
        options.sliceLabels = true;
        options.colourBar = true;
        options.unit = unit;
        options.fontSize = FontSize;
        options.outline = outline;
        options.outlineColour = OutlineColour;
        options.arrows = arrows;
        options.arrowUnit = unit;
        cdiCanvas picture;
        std::string error;
        // The figure is reset before drawing, so a failed Make leaves no stale pixels or headings
        // in it.
        figure = cdiReportFigure();
        // Drawing and PNG encoding share one error string. Whichever step fails supplies the text
        // of the note, and the figure is not added.
        if (!cdiFigure::Draw(volume, options, &font, picture, error) ||
            !cdiPngWriter::Encode(picture.Width(), picture.Height(), picture.Rgb(), figure.png,
                                  error)) {
            content.notes.push_back("The figure '" + heading + "' cannot be drawn: " + error + ".");
            return false;
        }
        figure.name = name;
        figure.heading = heading;
        figure.caption = caption;
        figure.width = picture.Width();
        figure.height = picture.Height();
        figure.paired = paired;
        return true;
    }

    // The tiles of a figure shrunk by reduction, or else grown by zoom, voxel for voxel.
    static cdiFigureOptions Options(const cdiScalarDataset& volume, int reduction, int zoom)
    {
        cdiFigureOptions options;
        if (reduction > 1) {
            options.tileWidth = std::max(volume.GetNx() / reduction, 1);
            options.tileHeight = std::max(volume.GetNy() / reduction, 1);
        } else if (zoom > 1) {
            options.tileWidth = volume.GetNx() * zoom;
            options.tileHeight = volume.GetNy() * zoom;
        }
        return options;
    }

    // Make, then onto the page's list of figures.
    void Add(const std::string& name, const std::string& heading, const std::string& caption,
             const cdiScalarDataset& volume, cdiPaneMapping mapping, double lo, double hi,
             const std::string& unit, const cdiScalarDataset* outline = nullptr)
    {
        // Add always uses the page-wide reduction and marks the figure as paired. A failure has
        // already been noted by Make and simply adds nothing.
        cdiReportFigure figure;
        if (Make(name, heading, caption, volume, mapping, lo, hi, unit, content.reduction, true,
                 figure, outline))
            content.figures.push_back(std::move(figure));
    }

  private:
    const cdiFont& font;
    cdiReportContent& content;
};

// The magnitude that ends a colour scale: the quantile of the values' magnitudes,
// or their largest when the quantile is 0 (a few non-zero voxels); never 0.
double ScaleEnd(const cdiScalarDataset& values, const cdiScalarDataset* mask,
                const cdiScalarDataset* mask2, double& largest)
{
    // Quantile at 1.0 is the largest magnitude. For example, if almost every voxel is 0, the
    // ScaleQuantile value is 0 and the end falls back to the largest; if all are 0, the end is
    // 1.0, so the colour range never has zero width.
    largest = cdiRunReport::Quantile(values, mask, mask2, 1.0);
    const double end = cdiRunReport::Quantile(values, mask, mask2, cdiRunReport::ScaleQuantile);
    return end > 0.0 ? end : (largest > 0.0 ? largest : 1.0);
}

// A value with its unit for a caption: tesla with the prefix that keeps the
// number between 1 and 1000, other units with a power of ten when far from 1.
std::string Quantity(double value, const std::string& unit)
{
    // Format supplies the divisor and unit label for the value; the value is divided by that
    // divisor and printed to four significant digits.
    const cdiTickFormat format = cdiTicks::Format(0.0, value, unit);
    std::ostringstream text;
    text.precision(4);
    text << value / format.divisor;
    // "8.3×10⁵ a.u." but "2.8 µT".
    const bool power = format.unit.rfind("\u00d7", 0) == 0;
    return text.str() + (format.unit.empty() ? "" : (power ? "" : " ") + format.unit);
}

std::string ScaleText(double end, double largest, const std::string& unit, const char* where,
                      bool signedScale)
{
    // A signed scale is written as ±end and an unsigned one as 0 to end.
    const std::string range =
        signedScale ? "\u00b1" + Quantity(end, unit) : "0 to " + Quantity(end, unit);
    std::string text =
        "Colours run " + range + ", the 99.5th percentile of the magnitudes " + where + "; ";
    // The clause about clipped values appears only when some magnitude goes past the end of the
    // scale.
    if (largest > end)
        return text + "larger ones (up to " + Quantity(largest, unit) + ") take the end colours.";
    return text + "none is larger.";
}

// What the report's sections share: the run's parameters and record, the loader, the
// figure maker, the kept datasets and their masks, and what a section leaves for a later one.
struct SectionInputs {
    // The folder, variables, record, loader, figure maker and content are borrowed from Gather and
    // live only as long as its call.
    const std::string& folder;
    const cdiVariables& vars;
    const cdiReportRecord& record;
    Loader& loader;
    FigureMaker& figures;
    cdiReportContent& content;
    // datasets, masks and haveMask are parallel: index d is the same kept dataset in all three.
    std::vector<cdiDataset> datasets; // those that keep their results
    std::vector<cdiScalarDataset> masks;
    std::vector<bool> haveMask;
    // True only when there are at least two kept datasets and the masks of the first two loaded.
    bool bothMasks = false;
    // Jz's error against a phantom's truth, shown last.
    cdiReportFigure jzError;
    bool haveJzError = false;
};

// The result first: does Jz look like current and not like noise? And, for a phantom,
// against the truth, where the phantom's own comparison looks.
void JzSection(SectionInputs& in)
{
    if (in.vars.bz_only)
        return; // no Jz: the current comes from Bz alone
    cdiScalarDataset jz;
    // Jz needs both masks: its statistics and colour scale are taken inside masks[0] and masks[1].
    if (in.bothMasks && in.loader.Load("Jz.dat", jz)) {
        in.content.haveJz = true;
        // Statistics are taken from Jz before it is turned into its error below.
        in.content.jz = cdiJzStatistics::Of(jz, in.masks[0], in.masks[1]);
        double largest = 0.0;
        // A symmetric range -end to end with the ZeroLevel mapping puts zero at the middle colour.
        const double end = ScaleEnd(jz, &in.masks[0], &in.masks[1], largest);
        cdiReportFigure figure;
        if (in.figures.Make(
                "jz", "Current density Jz",
                "Jz in " + in.content.jzUnit +
                    ": blue negative, white zero, red positive; 0 outside the eroded "
                    "masks. " +
                    ScaleText(end, largest, in.content.jzUnit, "inside both masks", true),
                jz, cdiPaneMapping::ZeroLevel, -end, end, in.content.jzUnit, in.content.jzReduction,
                false, figure))
            in.content.figures.push_back(std::move(figure));

        // A phantom: against the truth, where the phantom's own comparison looks.
        cdiScalarDataset truth, region;
        const std::string truthPath = (fs::path(in.folder) / cdiPhantom::TruthFile).string();
        // The truth file is counted first, so a run without a phantom gets no "not there" note. It
        // then loads with written = false because the record does not list the truth among its
        // outputs.
        if (cdiVTKReader::RawValueCount(truthPath.c_str()) >= 0 &&
            in.loader.Load(cdiPhantom::TruthFile, truth, false)) {
            // The region is built from both masks and moved into region by Swap.
            cdiScalarDataset evaluated = cdiPhantom::EvaluationRegion(in.masks[0], in.masks[1]);
            region.Swap(evaluated);
            in.content.haveTruth = true;
            in.content.truthFile = cdiPhantom::TruthFile;
            in.content.truth = cdiTruthError::Of(jz, truth, region);
        }
        // A truth that holds voxels to compare but no finite value among them is dropped, with a
        // note, instead of being reported.
        if (in.content.haveTruth && in.content.truth.all.voxels > 0 &&
            in.content.truth.all.finiteTruth == 0) {
            // A truth of NaN would compare as an error of 0.
            in.content.haveTruth = false;
            in.content.notes.push_back(std::string(cdiPhantom::TruthFile) +
                                       " holds no finite values where it is compared, so there "
                                       "is no error against the truth.");
        } else if (in.content.haveTruth) {
            // Jz becomes its error, which is all that is left to show of it.
            cdiScalarDataset& difference = jz;
            difference -= truth;
            difference *= region;
            // The truth's storage is freed before the error figure is drawn, lowering the number
            // of volumes held at once.
            truth.deleteScalarDataset();
            double largestError = 0.0;
            const double errorEnd = ScaleEnd(difference, &region, nullptr, largestError);
            // If Make fails, haveJzError stays false and JzErrorSection adds nothing.
            in.haveJzError = in.figures.Make(
                "jzError", "Jz error against the truth",
                "Jz minus the true current density (" + std::string(cdiPhantom::TruthFile) +
                    "), over the voxels at least 3 voxels inside both masks (0 elsewhere); "
                    "relative RMS error " +
                    Percent(in.content.truth.all.relativeRms) + ". " +
                    ScaleText(errorEnd, largestError, in.content.jzUnit, "there", true),
                difference, cdiPaneMapping::ZeroLevel, -errorEnd, errorEnd, in.content.jzUnit,
                in.content.reduction, true, in.jzError);
        }
    } else if (!in.record.Wrote("Jz.dat")) {
        // Reported in the combined not-written note, as for a run that stopped before forming Jz.
        in.loader.NotWritten("Jz.dat");
    } else if (!in.bothMasks) {
        // Jz was written but the masks were not both loaded.
        in.content.notes.push_back("Jz is not shown without both masks.");
    }
    // Jz's storage is freed before the later sections load their own volumes.
    jz.deleteScalarDataset();
}

// A ratio for a caption, to three significant digits.
std::string Times(double ratio)
{
    // Three significant digits: 1.23456 gives "1.23" and 12.5 gives "12.5".
    std::ostringstream text;
    text.precision(3);
    text << ratio;
    return text.str();
}

// A run of three orientations: the whole current. |J| with the in-plane arrows shows
// where it flows; Jx, Jy and Jz on one scale show how it divides; the divergence, 0 for
// a real current, shows against its noise where the data cannot be trusted.
void WholeCurrentSection(SectionInputs& in)
{
    // Jx missing from a three-orientation run that wrote Jz means the run stopped early, so it is
    // noted. In any other run a missing Jx is expected and passes without comment.
    if (!in.record.Wrote("Jx.dat")) {
        if (in.vars.dimensions == 3 && in.record.Wrote("Jz.dat"))
            in.loader.NotWritten("Jx.dat");
        return;
    }
    if (!in.bothMasks) {
        in.content.notes.push_back("The whole current is not shown without both masks.");
        return;
    }
    cdiReportContent& content = in.content;
    const std::string& unit = content.jzUnit;
    cdiScalarDataset jx, jy, magnitude, jz;
    // All three must load. Any failure has already been noted by Load, so the section just ends.
    if (!in.loader.Load("Jx.dat", jx) || !in.loader.Load("Jy.dat", jy) ||
        !in.loader.Load("Jmag.dat", magnitude))
        return;
    // The arrows point at these local volumes, which stay alive until they are freed below, after
    // the last figure that uses them.
    const cdiQuiverField arrows{&jx, &jy, &in.masks[0], &in.masks[1]};
    double largest = 0.0;
    const double end = ScaleEnd(magnitude, &in.masks[0], &in.masks[1], largest);
    // A small volume is drawn larger, so that its arrows have room to be read.
    const int zoom = content.jzReduction > 1
                         ? 1
                         : std::clamp(cdiRunReport::MaxJzMontageWidth /
                                          (cdiRunReport::Columns(content.nz) * content.nx),
                                      1, cdiRunReport::MaxArrowZoom);
    // The arrows' step and scale as the figure draws them, for the caption.
    cdiFigureOptions sizing = FigureMaker::Options(magnitude, content.jzReduction, zoom);
    sizing.arrows = &arrows;
    const cdiFigureArrows scale = cdiFigure::ArrowScale(magnitude, sizing);
    const std::string arrowText =
        scale.reference > 0.0
            ? "Arrows: the in-plane current (Jx, Jy), one every " + std::to_string(scale.step) +
                  (scale.step == 1 ? " voxel" : " voxels") +
                  " along x and y, x to the right and y downwards as the slices are "
                  "drawn, each centred on its voxel; the longest stands for the largest "
                  "in-plane magnitude shown, " +
                  Quantity(scale.reference, unit) + ", as the legend says. "
            : "There are no arrows: the in-plane current is 0 everywhere inside the masks. ";
    cdiReportFigure figure;
    if (in.figures.Make("jmag", "Current density |J| with in-plane arrows",
                        "|J| = \u221a(Jx\u00b2 + Jy\u00b2 + Jz\u00b2) in " + unit +
                            ", 0 outside all three eroded masks" +
                            (zoom > 1 ? ", drawn " + std::to_string(zoom) + " \u00d7 " +
                                            std::to_string(zoom) + " pixels a voxel. "
                                      : std::string(". ")) +
                            arrowText + ScaleText(end, largest, unit, "inside both masks", false),
                        magnitude, cdiPaneMapping::Grey, 0.0, end, unit, content.jzReduction, false,
                        figure, nullptr, &arrows, zoom))
        content.figures.push_back(std::move(figure));

    // The statistics need all four volumes. After them, magnitude is freed at once so that Jz
    // takes its place within the PeakVolumes budget.
    if (in.loader.Load("Jz.dat", jz)) {
        content.haveWholeCurrent = true;
        content.whole = cdiWholeCurrentStatistics::Of(jx, jy, jz, magnitude);
        magnitude.deleteScalarDataset();
        // One scale for the three, so that their sizes compare at a glance.
        double shared = 0.0, sharedLargest = 0.0;
        // The shared end is the largest of the three components' ends, so none of them is clipped
        // more than its own scale would clip it.
        for (const cdiScalarDataset* component : {&jx, &jy, &jz}) {
            double componentLargest = 0.0;
            shared = std::max(shared,
                              ScaleEnd(*component, &in.masks[0], &in.masks[1], componentLargest));
            sharedLargest = std::max(sharedLargest, componentLargest);
        }
        const std::string scaleText =
            ScaleText(shared, sharedLargest, unit, "of all three inside both masks", true);
        // References into jx, jy and jz; the three figures are added as paired figures on the
        // shared scale.
        const struct {
            const char* name;
            const char* component;
            const cdiScalarDataset& volume;
        } components[] = {{"jxWhole", "Jx", jx}, {"jyWhole", "Jy", jy}, {"jzWhole", "Jz", jz}};
        for (const auto& c : components)
            in.figures.Add(c.name, std::string("Current density ") + c.component,
                           std::string(c.component) + " in " + unit +
                               " on the scale Jx, Jy and Jz share: blue negative, white zero, "
                               "red positive. " +
                               scaleText,
                           c.volume, cdiPaneMapping::ZeroLevel, -shared, shared, unit);
    }
    // Every component is freed before the divergence and its noise load.
    jx.deleteScalarDataset();
    jy.deleteScalarDataset();
    jz.deleteScalarDataset();
    magnitude.deleteScalarDataset();

    cdiScalarDataset divergence, sigma;
    if (!in.loader.Load("divJ.dat", divergence))
        return;
    // The Wrote test comes first because Load on a file the run did not write would put the
    // optional noise map into the not-written note.
    const bool haveSigma =
        in.record.Wrote("sigmadivJ.dat") && in.loader.Load("sigmadivJ.dat", sigma);
    const auto divergenceUnit = in.record.outputUnits.find("divJ.dat");
    // Falls back to A/m^3 when the record gives no unit for divJ.dat.
    content.divergenceUnit = cdiUnitForDisplay(
        divergenceUnit != in.record.outputUnits.end() ? divergenceUnit->second : "A/m^3");
    content.haveDivergence = true;
    // Without sigma the statistics have no noise prediction; the caption below is chosen on
    // havePredicted.
    content.whole.AddDivergence(divergence, haveSigma ? &sigma : nullptr);
    const cdiWholeCurrentStatistics& w = content.whole;
    std::string against;
    // A ratio up to 1 means the divergence lies within what the noise predicts. The test on
    // predictedRms > 0 leaves a zero prediction to the caption without a comparison.
    if (w.havePredicted && w.predictedRms > 0.0)
        against = "Its RMS over the " + std::to_string(w.divergenceVoxels) +
                  " voxels where it is formed is " +
                  Quantity(w.divergenceRms, content.divergenceUnit) + ", " + Times(w.Ratio()) +
                  " times the RMS its noise map predicts (" +
                  Quantity(w.predictedRms, content.divergenceUnit) + "): " +
                  (w.Ratio() <= 1.0 ? "within the noise, as for a real current. "
                                    : "beyond the noise, so the data do not hold together "
                                      "where it is large. ");
    else
        against = "Its RMS over the " + std::to_string(w.divergenceVoxels) +
                  " voxels where it is not 0 is " +
                  Quantity(w.divergenceRms, content.divergenceUnit) +
                  "; without noise maps (--noise-maps) there is no prediction to hold it "
                  "against. ";
    double divergenceLargest = 0.0;
    // Its own symmetric scale inside both masks, independent of the current's.
    const double divergenceEnd =
        ScaleEnd(divergence, &in.masks[0], &in.masks[1], divergenceLargest);
    in.figures.Add("divJ", "Divergence of J",
                   "\u2207\u00b7J = \u2202Jx/\u2202x + \u2202Jy/\u2202y + \u2202Jz/\u2202z in " +
                       content.divergenceUnit +
                       ", 0 for a real current and outside the masks eroded once more. " + against +
                       ScaleText(divergenceEnd, divergenceLargest, content.divergenceUnit,
                                 "inside both masks", true),
                   divergence, cdiPaneMapping::ZeroLevel, -divergenceEnd, divergenceEnd,
                   content.divergenceUnit);
    if (haveSigma) {
        double sigmaLargest = 0.0;
        // The noise map is drawn from 0 upwards, since a standard deviation has no sign.
        const double sigmaEnd = ScaleEnd(sigma, &in.masks[0], &in.masks[1], sigmaLargest);
        in.figures.Add("sigmadivJ", "Divergence noise",
                       "Standard deviation of \u2207\u00b7J per voxel, from the field maps' "
                       "noise. " +
                           ScaleText(sigmaEnd, sigmaLargest, content.divergenceUnit,
                                     "inside both masks", false),
                       sigma, cdiPaneMapping::Grey, 0.0, sigmaEnd, content.divergenceUnit);
    }
}

// A run of Bz alone: the field change, then the current of both methods as |J| with
// arrows, and their Jx and Jy on one scale.
void BzOnlySection(SectionInputs& in)
{
    if (!in.vars.bz_only)
        return;
    cdiReportContent& content = in.content;
    cdiScalarDataset mask, field, sigma;
    // The Bz mask is needed by every figure in this section; without it nothing here is drawn.
    if (!in.loader.Load("bmaskBz.dat", mask))
        return;
    if (in.loader.Load("fieldBz.dat", field)) {
        double largest = 0.0;
        const double end = ScaleEnd(field, &mask, nullptr, largest);
        std::ostringstream tc;
        // Tc is written with the stream's default formatting (six significant digits).
        tc << in.vars.Tc;
        in.figures.Add("fieldBzOnly", "Field change Bz",
                       "Bz inside the mask, with the leads' field and the background taken off "
                       "where the run was asked to, from the phase difference over "
                       "γ·2π·Tc with Tc = " +
                           tc.str() + " s (the current's duration in both cycles together). " +
                           ScaleText(end, largest, "T", "inside the mask", true),
                       field, cdiPaneMapping::ZeroLevel, -end, end, "T");
    }
    // Wrote is checked first so a missing optional noise map stays out of the not-written note.
    if (in.record.Wrote("sigmaBz.dat") && in.loader.Load("sigmaBz.dat", sigma)) {
        double largest = 0.0;
        const double end = ScaleEnd(sigma, &mask, nullptr, largest);
        in.figures.Add("sigmaBzOnly", "Field change noise",
                       "Standard deviation of Bz per voxel, from the images' noise. " +
                           ScaleText(end, largest, "T", "inside the mask", false),
                       sigma, cdiPaneMapping::Grey, 0.0, end, "T");
    }
    // The unit recorded for Jx_projected.dat is used for both methods' figures; without it, the
    // metre's current-density unit is used.
    const auto unitFound = in.record.outputUnits.find("Jx_projected.dat");
    const std::string unit = cdiUnitForDisplay(unitFound != in.record.outputUnits.end()
                                                   ? unitFound->second
                                                   : cdiCurrentDensityUnit(cdiLengthUnit::Metre));
    // Each method's files are named by suffix: Jx_projected.dat, Jy_inplane.dat,
    // Jmag_projected.dat and so on.
    const struct {
        const char* method;
        const char* title;
        const char* how;
    } methods[] = {{"projected", "Projected current density",
                    "J_P = J0 + (1/μ0)(∂α/∂y, −∂α/∂x): the "
                    "current of the object with uniform conductivity and the electrodes, "
                    "corrected by α with ∇²α = ∇²(Bz − Bz0) and "
                    "α = 0 on the object's edge (Park, Lee and Kwon 2007)"},
                   {"inplane", "In-plane current density",
                    "J = (1/μ0)(∂Bz/∂y, −∂Bz/∂x), true for an object "
                    "uniform along z"}};
    std::vector<cdiScalarDataset> components;
    std::vector<std::string> names;
    for (const auto& m : methods) {
        const std::string ending = std::string("_") + m.method + ".dat";
        cdiScalarDataset jx, jy, magnitude;
        // A method missing any of its three files is skipped; Load has already noted why.
        if (!in.loader.Load("Jx" + ending, jx) || !in.loader.Load("Jy" + ending, jy) ||
            !in.loader.Load("Jmag" + ending, magnitude))
            continue;
        // A single mask; the second mask pointer stays null.
        const cdiQuiverField arrows{&jx, &jy, &mask, nullptr};
        double largest = 0.0;
        const double end = ScaleEnd(magnitude, &mask, nullptr, largest);
        // The same zoom rule as the whole-current figure: enlarged only when no reduction applies.
        const int zoom = content.jzReduction > 1
                             ? 1
                             : std::clamp(cdiRunReport::MaxJzMontageWidth /
                                              (cdiRunReport::Columns(content.nz) * content.nx),
                                          1, cdiRunReport::MaxArrowZoom);
        cdiReportFigure figure;
        if (in.figures.Make(std::string("jmag_") + m.method, std::string(m.title) + " |J|",
                            std::string(m.how) + ". |J| in " + unit +
                                ", 0 outside the object; arrows show (Jx, Jy), x to the right "
                                "and y downwards as the slices are drawn. " +
                                ScaleText(end, largest, unit, "inside the mask", false),
                            magnitude, cdiPaneMapping::Grey, 0.0, end, unit, content.jzReduction,
                            false, figure, nullptr, &arrows, zoom))
            content.figures.push_back(std::move(figure));
        // Jx and Jy move into components once their figure is drawn, because the arrows are not
        // used after it. names stays parallel to components.
        components.push_back(std::move(jx));
        names.push_back(std::string("Jx (") + m.method + ")");
        components.push_back(std::move(jy));
        names.push_back(std::string("Jy (") + m.method + ")");
    }
    // One scale for every component of both methods, so that they compare at a glance.
    double shared = 0.0, sharedLargest = 0.0;
    // One end shared by up to four components (Jx and Jy of each method present).
    for (const cdiScalarDataset& component : components) {
        double componentLargest = 0.0;
        shared = std::max(shared, ScaleEnd(component, &mask, nullptr, componentLargest));
        sharedLargest = std::max(sharedLargest, componentLargest);
    }
    // Figures are named by index (bz_0 to bz_3), so when a method is skipped, the later components
    // move down one index.
    for (std::size_t c = 0; c < components.size(); ++c)
        in.figures.Add(
            "bz_" + std::to_string(c), names[c],
            names[c] + " in " + unit +
                " on the scale all components share: blue negative, white zero, red "
                "positive. " +
                ScaleText(shared, sharedLargest, unit, "of all of them in the mask", true),
            components[c], cdiPaneMapping::ZeroLevel, -shared, shared, unit);
}

// A run with two injections: the conductivity map, its convergence and, for a phantom,
// the mean of the map over each of the truth's regions against the truth's value.
void ConductivitySection(SectionInputs& in)
{
    // Only Bz-only runs that recorded conductivity.dat; the Wrote test also keeps a run without it
    // out of the not-written note.
    if (!in.vars.bz_only || !in.record.Wrote("conductivity.dat"))
        return;
    cdiScalarDataset map;
    if (!in.loader.Load("conductivity.dat", map))
        return;
    const auto unitFound = in.record.outputUnits.find("conductivity.dat");
    // Without a recorded unit the map is taken as "1". Anything but "S/m" counts as a relative map
    // and is shown without a unit.
    const std::string unit = unitFound != in.record.outputUnits.end() ? unitFound->second : "1";
    const bool relative = unit != "S/m";
    // inside is a copy of the map set to 1 wherever the map is non-zero and 0 elsewhere. It serves
    // as the mask for ScaleEnd, whose Quantile keeps only voxels equal to exactly 1.
    cdiScalarDataset inside(map);
    for (std::size_t i = 0; i < inside.Size(); ++i)
        inside.Data()[i] = map.Data()[i] != 0.0 ? 1.0 : 0.0;
    double largest = 0.0;
    const double end = ScaleEnd(map, &inside, nullptr, largest);
    std::ostringstream convergence;
    // The convergence sentence appears only when the record held the conductivity's iterations.
    if (in.record.haveConductivity)
        convergence << " The harmonic Bz iteration took " << in.record.conductivityIterations
                    << " iterations; its final relative change was " << in.record.conductivityChange
                    << (in.record.conductivityConverged ? ", below the tolerance "
                                                        : ", not below the tolerance ")
                    << in.record.conductivityTolerance << ".";
    in.figures.Add("conductivity", "Conductivity",
                   std::string(relative ? "Conductivity relative to the object's mean (no "
                                          "reference was given; mean 1 per slice)"
                                        : "Conductivity in S/m") +
                       ", by the harmonic Bz algorithm from two injections (Seo et al. 2003); 0 "
                       "outside the object." +
                       convergence.str() + " " +
                       ScaleText(end, largest, relative ? "" : unit, "inside the object", false),
                   map, cdiPaneMapping::Grey, 0.0, end, relative ? "" : unit);
    cdiScalarDataset truth;
    const std::string truthPath =
        (fs::path(in.folder) / cdiConductivityPhantom::TruthFile).string();
    std::error_code missing;
    // The existence test keeps runs without a conductivity phantom free of notes. The error_code
    // overload does not throw when the path cannot be examined.
    if (!fs::exists(truthPath, missing) ||
        !in.loader.Load(cdiConductivityPhantom::TruthFile, truth, false))
        return;
    // The truth's regions by value; a relative map is set against the truth scaled to its
    // mean over the object.
    std::map<double, std::pair<double, long long>> regions;
    double truthSum = 0.0, mapSum = 0.0;
    long long count = 0;
    for (std::size_t i = 0; i < map.Size(); ++i)
        if (inside.Data()[i] != 0.0 && truth.Data()[i] > 0.0) {
            auto& region = regions[truth.Data()[i]];
            region.first += map.Data()[i];
            ++region.second;
            truthSum += truth.Data()[i];
            mapSum += map.Data()[i];
            ++count;
        }
    // No overlap between the object and a positive truth means no region notes at all.
    if (count == 0)
        return;
    // A relative map is rescaled by the truth's sum over its sum. For example, if the truth
    // averages 0.5 S/m where the map averages 1, the scale is 0.5, and a region whose map mean is
    // 2 is reported as 1 S/m.
    const double scale = relative ? truthSum / mapSum : 1.0;
    // Regions of a few voxels are the edges' partial volumes, not inclusions.
    constexpr long long SmallestRegion = 20;
    for (const auto& region : regions) {
        // Regions under SmallestRegion (20) voxels are left out of the notes.
        if (region.second.second < SmallestRegion)
            continue;
        std::ostringstream line;
        line << "Conductivity over the " << region.second.second << " voxels where "
             << cdiConductivityPhantom::TruthFile << " is " << region.first << " S/m: mean "
             << scale * region.second.first / region.second.second << " S/m"
             << (relative ? " (the relative map times the truth's mean over the object)" : "")
             << ".";
        in.content.notes.push_back(line.str());
    }
}

// Did the masks catch the object?
void MagnitudeSection(SectionInputs& in)
{
    // One figure for each kept dataset: the whole volume of phase cycle 1 on its own scale, with
    // the mask drawn as an outline when it loaded.
    for (std::size_t d = 0; d < in.datasets.size(); ++d) {
        const std::string& name = in.datasets[d].name;
        cdiScalarDataset magnitude;
        if (!in.loader.Load(in.datasets[d].MagnitudeFile(1), magnitude))
            continue;
        double largest = 0.0;
        // No mask is passed, so the scale covers the whole volume, background included.
        const double end = ScaleEnd(magnitude, nullptr, nullptr, largest);
        in.figures.Add("mag" + name, name + " magnitude and mask",
                       "Magnitude of the " + name + " image, phase cycle 1" +
                           (in.haveMask[d] ? ", with the outline of the " + name +
                                                 " mask (of both cycles) in yellow"
                                           : std::string(" (its mask is not there)")) +
                           ". " + ScaleText(end, largest, "a.u.", "in the volume", false),
                       magnitude, cdiPaneMapping::Grey, 0.0, end, "a.u.",
                       in.haveMask[d] ? &in.masks[d] : nullptr);
    }
}

// The field map of dataset d as the run wrote it or, for a run that wrote none (runs
// before field maps were outputs), formed from its phases as the run forms it.
bool LoadFieldMap(SectionInputs& in, std::size_t d, cdiScalarDataset& field)
{
    // A written field map is loaded as it is. Otherwise one is formed from the two phase files
    // with the dataset's mask, so the caller must have loaded masks[d].
    const cdiDataset& dataset = in.datasets[d];
    if (in.record.Wrote(dataset.FieldMapFile()))
        return in.loader.Load(dataset.FieldMapFile(), field);
    cdiScalarDataset phase1, phase2;
    if (!in.loader.Load(dataset.PhaseFile(1), phase1) ||
        !in.loader.Load(dataset.PhaseFile(2), phase2))
        return false;
    // Compute reports no failure here, so a field formed this way always counts as loaded.
    cdiFieldMap::Compute(in.vars, dataset, phase1, phase2, in.masks[d], field);
    return true;
}

// Did the phase unwrap cleanly? The field maps as the run formed them.
void FieldMapSection(SectionInputs& in)
{
    for (std::size_t d = 0; d < in.datasets.size(); ++d) {
        const std::string& name = in.datasets[d].name;
        cdiScalarDataset field;
        // The mask is needed both to form a missing field map and to scale the figure.
        if (!in.haveMask[d] || !LoadFieldMap(in, d, field))
            continue;
        double largest = 0.0;
        const double end = ScaleEnd(field, &in.masks[d], nullptr, largest);
        std::ostringstream tc;
        tc << in.vars.Tc;
        // The scale is symmetric (ZeroLevel) because the field change has a sign.
        in.figures.Add(
            "field" + name, name + " field map",
            "Field change " + name +
                ": the unwrapped phase difference of the two cycles over "
                "\u03b3\u00b72\u03c0\u00b7Tc inside the " +
                name + " mask, as the run forms it before its derivative, with Tc = " + tc.str() +
                " s: the current's duration in both cycles together (twice one cycle's; one "
                "cycle's would make the field twice too large). A whole slice lifted or "
                "lowered by a constant is harmless (the derivative drops it); a jump inside "
                "the object is an unwrapping error. " +
                ScaleText(end, largest, "T", "inside the mask", true),
            field, cdiPaneMapping::ZeroLevel, -end, end, "T");
    }
}

// How noisy was it? The noise maps, when the run made them.
void FieldNoiseSection(SectionInputs& in)
{
    for (std::size_t d = 0; d < in.datasets.size(); ++d) {
        const std::string name = "sigma" + in.datasets[d].name;
        const std::string noiseFile = in.datasets[d].FieldNoiseFile();
        cdiScalarDataset sigma;
        // Wrote is checked first so datasets without noise maps add nothing to the not-written
        // note.
        if (!in.record.Wrote(noiseFile) || !in.haveMask[d] || !in.loader.Load(noiseFile, sigma))
            continue;
        double largest = 0.0;
        const double end = ScaleEnd(sigma, &in.masks[d], nullptr, largest);
        in.figures.Add(name, in.datasets[d].name + " field noise",
                       "Standard deviation of the " + in.datasets[d].name +
                           " field map per voxel, from the measured noise of its images. " +
                           ScaleText(end, largest, "T", "inside the mask", false),
                       sigma, cdiPaneMapping::Grey, 0.0, end, "T");
    }
}

void JzNoiseSection(SectionInputs& in)
{
    cdiScalarDataset sigmaJz;
    // Needs the file recorded as written and both masks, which bound the scale and are the eroded
    // masks the caption mentions.
    if (in.record.Wrote("sigmaJz.dat") && in.bothMasks && in.loader.Load("sigmaJz.dat", sigmaJz)) {
        double largest = 0.0;
        const double end = ScaleEnd(sigmaJz, &in.masks[0], &in.masks[1], largest);
        in.figures.Add("sigmaJz", "Jz noise",
                       "Standard deviation of Jz per voxel, inside the eroded masks. " +
                           ScaleText(end, largest, in.content.jzUnit, "inside both masks", false),
                       sigmaJz, cdiPaneMapping::Grey, 0.0, end, in.content.jzUnit);
    }
}

// Appends the Jz error figure made by JzSection; it must stay after JzSection in Sections.
void JzErrorSection(SectionInputs& in)
{
    if (in.haveJzError)
        in.content.figures.push_back(std::move(in.jzError));
}

// The report's sections in the order of the page's figures.
using Section = void (*)(SectionInputs&);
// The order of this table is the order of the figures on the page. The Bz-only sections return at
// once for other runs, and JzSection returns at once for Bz-only runs, so each run gets one branch
// of the table.
constexpr Section Sections[] = {BzOnlySection,       ConductivitySection, JzSection,
                                WholeCurrentSection, MagnitudeSection,    FieldMapSection,
                                FieldNoiseSection,   JzNoiseSection,      JzErrorSection};

} // namespace

// Gathers the magnitudes of voxels where every given mask is exactly 1.0, skipping NaN (infinities
// stay in). It then picks the value at floor(quantile × (n − 1)) in sorted order, with no
// interpolation. For example, magnitudes {1, 2, 3, 4, 5} give 3 at 0.5 and 5 at 1.0. A dataset
// without data, or with no voxel left, gives 0.
double cdiRunReport::Quantile(const cdiScalarDataset& values, const cdiScalarDataset* mask,
                              const cdiScalarDataset* mask2, double quantile)
{
    std::vector<double> magnitudes;
    const std::size_t count = values.HasData() ? values.Size() : 0;
    for (std::size_t v = 0; v < count; ++v) {
        if ((mask && mask->Data()[v] != 1.0) || (mask2 && mask2->Data()[v] != 1.0))
            continue;
        const double value = values.Data()[v];
        if (!std::isnan(value))
            magnitudes.push_back(std::fabs(value));
    }
    if (magnitudes.empty())
        return 0.0;
    const double position = std::clamp(quantile, 0.0, 1.0) * (magnitudes.size() - 1);
    const auto nth = magnitudes.begin() + static_cast<std::ptrdiff_t>(std::floor(position));
    // nth_element places only the one needed value, without sorting the whole list.
    std::nth_element(magnitudes.begin(), nth, magnitudes.end());
    return *nth;
}

int cdiRunReport::Columns(int nz)
{
    // A near-square montage: ceil(√nz) columns, with nz below 1 taken as 1. For example, nz = 10
    // gives 4 columns.
    return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(std::max(nz, 1)))));
}

// The smallest whole factor that brings the montage within maxWidth pixels: ceil(columns × nx /
// maxWidth), at least 1. For example, nz = 16 gives 4 columns, nx = 512 gives 2048 across, and
// maxWidth 1000 gives 3. Work is in long long so the product cannot overflow.
int cdiRunReport::Reduction(int nx, int nz, int maxWidth)
{
    const long long columns = Columns(nz);
    const long long across = columns * std::max(nx, 1);
    return static_cast<int>(std::max(1LL, (across + maxWidth - 1) / std::max(maxWidth, 1)));
}

// Reads the record beside the parameter file, checks that it belongs to that file, rebuilds the
// run's parameters from the record, then loads the masks and runs each section in turn. Hard
// failures return false with error set; problems with single files become notes on the page.
bool cdiRunReport::Gather(const std::string& parameterFile, const cdiFont& font,
                          cdiReportContent& content, std::string& error)
{
    const fs::path file(parameterFile);
    // Names in the folder are taken relative to it, as given (empty: the current one).
    const std::string folder = file.parent_path().string();
    content = cdiReportContent();
    std::error_code failure;
    // The resolved folder is only for display; if it cannot be resolved, the folder is shown as
    // given.
    const fs::path shown =
        fs::weakly_canonical(fs::absolute(folder.empty() ? "." : folder), failure);
    content.folder = failure ? folder : shown.string();
    // Shown on a UTF-8 page and compared with the record's UTF-8: a Latin-1 name is
    // taken in that form, as the record took it.
    content.parameterName = cdiUtf8::FromLatin1WhereInvalid(file.filename().string());
    const std::string recordPath = (fs::path(folder) / cdiRunRecords::FileName).string();
    cdiReportRecord& record = content.record;
    if (!cdiReportRecord::Read(recordPath, record, error))
        return false;
    // Only the file names are compared, so a run recorded from another directory path still
    // matches.
    const std::string recordedName = fs::path(record.parameterFile.name).filename().string();
    if (recordedName != content.parameterName) {
        error = "the run record " + recordPath + " is of a run of " +
                (recordedName.empty() ? std::string("no named parameter file") : recordedName) +
                ", not of " + content.parameterName;
        return false;
    }
    std::string digest;
    // The digest is compared only when the record holds one and the file can be hashed; a file
    // that cannot be hashed adds no note.
    if (!record.parameterFile.sha256.empty() && cdiSha256::OfFile(parameterFile, digest) &&
        digest != record.parameterFile.sha256)
        content.notes.push_back(content.parameterName +
                                " has changed since the run; the report shows the parameters "
                                "the run read, as its record holds them.");

    // The kernels' messages go into the notes, not onto the command's output.
    std::ostringstream messages;
    // The scope covers the rest of Gather, including every section. Lines beginning "ERROR: " are
    // turned into notes at the end.
    cdiLog quiet(messages);
    const cdiLogScope scope(quiet);

    cdiVariables vars;
    // The parameters come from the record, not from the parameter file, so a file edited since the
    // run does not change the report.
    record.Variables(vars);
    content.description = Trim(vars.cdi_description);
    const auto jzUnit = record.outputUnits.find("Jz.dat");
    const std::string jzUnitText = jzUnit != record.outputUnits.end()
                                       ? jzUnit->second
                                       : cdiCurrentDensityUnit(cdiLengthUnit::Metre);
    content.jzUnit = cdiUnitForDisplay(jzUnitText);
    const int nx = vars.B_Nx, ny = vars.B_Ny, nz = vars.B_Nz;
    // Sizes that make no volume still give a page, with the record and a note but no pictures;
    // content.nx, ny and nz stay at their defaults.
    if (!cdiScalarDataset::ValidSize(nx, ny, nz)) {
        content.notes.push_back("The run's sizes " + std::to_string(nx) + " x " +
                                std::to_string(ny) + " x " + std::to_string(nz) +
                                " are no volume sizes: no pictures.");
        return true;
    }
    content.nx = nx;
    content.ny = ny;
    content.nz = nz;
    const double mm = MillimetresPerLength(jzUnitText);
    // Voxel sizes are set only when the field of view and slice thickness are both positive;
    // otherwise voxelMm keeps its default.
    if (vars.B_FOV > 0.0 && vars.B_slice_thickness > 0.0) {
        content.voxelMm[0] = vars.B_FOV / nx * mm;
        content.voxelMm[1] = vars.FieldOfViewY() / ny * mm;
        content.voxelMm[2] = vars.B_slice_thickness * mm;
    }
    std::string why;
    // Checks room for PeakVolumes volumes before anything is loaded, rather than failing part way
    // through the figures.
    if (!cdiMemory::Fits(cdiMemory::VolumeBytes(nx, ny, nz, PeakVolumes), why)) {
        error = "not enough memory for the report's volumes of " + std::to_string(nx) + " x " +
                std::to_string(ny) + " x " + std::to_string(nz) + " voxels: " + why;
        return false;
    }
    // Jz and |J| figures get their own, wider limit (MaxJzMontageWidth); every other figure uses
    // MaxMontageWidth.
    content.jzReduction = Reduction(nx, nz, MaxJzMontageWidth);
    content.reduction = Reduction(nx, nz, MaxMontageWidth);

    Loader loader(folder, record, nx, ny, nz, content);
    FigureMaker figures(font, content);
    // Aggregate initialisation in the order of SectionInputs' fields; datasets, masks and haveMask
    // are filled in just below.
    SectionInputs inputs{folder, vars, record, loader, figures, content,
                         {},     {},   {},     false,  {},      false};
    for (const cdiDataset& dataset : cdiDatasetsOf(vars))
        if (dataset.keepsResults)
            inputs.datasets.push_back(dataset);
    // The masks serve several figures: kept while the report is made.
    inputs.masks.resize(inputs.datasets.size());
    inputs.haveMask.assign(inputs.datasets.size(), false);
    for (std::size_t d = 0; d < inputs.datasets.size(); ++d)
        inputs.haveMask[d] = loader.Load(inputs.datasets[d].MaskFile(), inputs.masks[d]);
    // Only the first two kept datasets count towards bothMasks.
    inputs.bothMasks = inputs.datasets.size() >= 2 && inputs.haveMask[0] && inputs.haveMask[1];
    for (const Section section : Sections)
        section(inputs);
    loader.NoteNotWritten();

    std::istringstream lines(messages.str());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("ERROR: ", 0) == 0)
            content.notes.push_back(line.substr(7));
    return true;
}

// Loads the font, gathers the content, renders the page, and writes it beside the parameter file
// under FileName through cdiAtomicFile. stop is asked once, after the page has been streamed and
// before Commit.
bool cdiRunReport::Write(const std::string& parameterFile, std::string& path, std::string& error,
                         const std::function<bool()>& stop)
{
    cdiFont font;
    if (!font.LoadStandard(error))
        return false;
    cdiReportContent content;
    if (!Gather(parameterFile, font, content, error))
        return false;
    const std::string page = cdiReportPage::Html(content);
    path = (fs::path(parameterFile).parent_path() / FileName).string();
    cdiAtomicFile out(path);
    // If the file did not open, nothing is streamed, and the failure is reported below unless stop
    // asks to end first.
    if (out.IsOpen())
        out.Stream() << page;
    // Returns without calling Commit when stop answers true.
    if (stop && stop()) {
        error = "stopped; " + path + " stays as it was";
        return false;
    }
    if (!out.IsOpen() || !out.Commit()) {
        error = "cannot write " + path + (out.Error().empty() ? "" : ": " + out.Error());
        return false;
    }
    return true;
}
