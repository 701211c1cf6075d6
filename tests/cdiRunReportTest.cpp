// End to end: 'cdi report' and 'cdi process --report' on phantom runs. The report's numbers
// against figures computed here from Jz.dat and the masks, its pictures against the figures
// of the files, and the report of a run that stopped.
#include "cdiRunReport.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include "cdiFigure.h"
#include "cdiQuiver.h"
#include "cdiReportPage.h"
#include "cdiTestUtil.h"

namespace fs = std::filesystem;

namespace {

// Runs cdi with the arguments, its output captured.
CommandResult Cdi(const TempDir& dir, const std::string& arguments)
{
    // CDI_EXE names the program under test. The arguments join it as one string, which is why the
    // Latin-1 test below wraps its paths in single quotes.
    return RunCaptured(std::string(CDI_EXE) + " " + arguments, dir);
}

// A phantom written into dir/name and processed there with the options given.
std::string ProcessedPhantom(const TempDir& dir, const std::string& name, const std::string& size,
                             const std::string& processOptions)
{
    const std::string folder = dir.File(name);
    // The phantom is written into its own subfolder of dir.
    const CommandResult phantom = Cdi(dir, "phantom " + folder + " --size " + size + " -q");
    EXPECT_EQ(phantom.status, 0) << phantom.err;
    // EXPECT rather than ASSERT, so a failed step is reported and the folder is still returned for
    // the caller's checks.
    const CommandResult run = Cdi(dir, "process " + folder + "/phantom.cdi -q " + processOptions);
    EXPECT_EQ(run.status, 0) << run.err;
    return folder;
}

// Reads the file as raw doubles in host byte order. Trailing bytes short of a whole double are
// dropped.
std::vector<double> Values(const std::string& path)
{
    const std::string bytes = ReadFileText(path);
    // For example, 100 bytes give 12 values, and the last 4 bytes are ignored.
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

// Fills a volume of the given size from the file. A size mismatch is reported, and then only the
// values that fit are copied.
cdiScalarDataset Volume(const std::string& path, int nx, int ny, int nz)
{
    const std::vector<double> values = Values(path);
    cdiScalarDataset volume(nx, ny, nz);
    EXPECT_EQ(values.size(), volume.Size()) << path;
    std::copy(values.begin(), values.begin() + std::min(values.size(), volume.Size()),
              volume.Data());
    return volume;
}

// The figures of Jz inside both masks, computed plainly: a first pass for the mean,
// a second for the RMS about zero.
struct Plain {
    long long voxels = 0;
    double mean = 0.0, rms = 0.0, maxAbs = 0.0;
};

// Counts the voxels in [first, first + count) where both masks are exactly 1.0. It sums Jz and
// tracks the largest magnitude. With no such voxels, every figure stays zero.
Plain Figures(const std::vector<double>& jz, const std::vector<double>& bx,
              const std::vector<double>& by, std::size_t first, std::size_t count)
{
    Plain plain;
    double sum = 0.0;
    for (std::size_t v = first; v < first + count; ++v)
        if (bx[v] == 1.0 && by[v] == 1.0) {
            ++plain.voxels;
            sum += jz[v];
            plain.maxAbs = std::max(plain.maxAbs, std::fabs(jz[v]));
        }
    // Returning early avoids a 0 / 0 mean and RMS.
    if (plain.voxels == 0)
        return plain;
    plain.mean = sum / plain.voxels;
    // The second pass does not use the mean: the RMS is taken about zero, the square root of the
    // mean of the squares.
    double squares = 0.0;
    for (std::size_t v = first; v < first + count; ++v)
        if (bx[v] == 1.0 && by[v] == 1.0)
            squares += jz[v] * jz[v];
    plain.rms = std::sqrt(squares / plain.voxels);
    return plain;
}

// The pictures of a page: figure id to the RGB pixels of its embedded PNG.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// Decodes standard base64 with the + and / alphabet. Each character adds 6 bits, and a byte is
// emitted whenever 8 or more have built up.
std::vector<std::uint8_t> FromBase64(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(alphabet, c);
        // strchr also matches the terminating NUL, so c == '\0' must be tested by itself. Decoding
        // stops at padding or at any character outside the alphabet.
        if (c == '=' || !at || c == '\0')
            break;
        // Only the lowest bits of buffer are ever read, so bits shifted out at the top do not
        // matter.
        buffer = (buffer << 6) | static_cast<unsigned>(at - alphabet);
        bits += 6;
        if (bits >= 8) {
            // For example, after two characters there are 12 bits: one byte is emitted from the
            // top 8 and 4 bits are kept.
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
        }
    }
    return bytes;
}

// For each figure id on the page, decodes the first PNG data URI after it into 8-bit RGB pixels.
std::map<std::string, Picture> Pictures(const std::string& page)
{
    std::map<std::string, Picture> pictures;
    const std::string idMark = "<figure id=\"", dataMark = "src=\"data:image/png;base64,";
    for (std::size_t at = page.find(idMark); at != std::string::npos;
         at = page.find(idMark, at + 1)) {
        const std::size_t idStart = at + idMark.size();
        // The id runs up to the next double quote.
        const std::string id = page.substr(idStart, page.find('"', idStart) - idStart);
        const std::size_t data = page.find(dataMark, at) + dataMark.size();
        const std::vector<std::uint8_t> png =
            FromBase64(page.substr(data, page.find('"', data) - data));
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        Picture picture;
        // A PNG that cannot be read leaves a 0 x 0 picture, which ExpectSame then reports as a
        // size mismatch.
        if (png_image_begin_read_from_memory(&image, png.data(), png.size())) {
            // libpng's simplified API takes the output format after the header is read.
            // PNG_IMAGE_SIZE then gives 3 bytes per pixel for RGB.
            image.format = PNG_FORMAT_RGB;
            picture.width = static_cast<int>(image.width);
            picture.height = static_cast<int>(image.height);
            picture.rgb.resize(PNG_IMAGE_SIZE(image));
            // A row stride of 0 means rows packed without padding, the layout cdiCanvas::Rgb() is
            // compared against.
            png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr);
        }
        // The map keeps one picture per id, and a later duplicate replaces an earlier one.
        // Iteration is in sorted id order, not page order.
        pictures[id] = picture;
    }
    return pictures;
}

// The figure a report should show of a volume file, drawn here from the file.
cdiCanvas FigureOf(const cdiScalarDataset& volume, cdiPaneMapping mapping, double lo, double hi,
                   const std::string& unit, int reduction, const cdiScalarDataset* outline)
{
    cdiFont font;
    std::string error;
    EXPECT_TRUE(font.LoadStandard(error)) << error;
    cdiFigureOptions options;
    options.view.mapping = mapping;
    options.view.fixedRange = true;
    options.view.rangeLo = lo;
    options.view.rangeHi = hi;
    // A reduction of 1 keeps the default tile size.
    if (reduction > 1) {
        // Integer division: a 64 voxel width with a reduction of 2 gives 32 pixel tiles.
        options.tileWidth = volume.GetNx() / reduction;
        options.tileHeight = volume.GetNy() / reduction;
    }
    options.sliceLabels = options.colourBar = true;
    options.unit = unit;
    options.outline = outline;
    cdiCanvas picture;
    EXPECT_TRUE(cdiFigure::Draw(volume, options, &font, picture, error)) << error;
    return picture;
}

void ExpectSame(const Picture& shown, const cdiCanvas& expected, const std::string& what)
{
    // The sizes are asserted first, so the pixel comparison runs only on buffers of equal size.
    ASSERT_EQ(shown.width, expected.Width()) << what;
    ASSERT_EQ(shown.height, expected.Height()) << what;
    // The pixels must match byte for byte, with no tolerance.
    EXPECT_TRUE(shown.rgb == expected.Rgb()) << what << " differs from the figure of its file";
}

} // namespace

TEST(cdiRunReport, NumbersAgreeWithJzAndTheMasks)
{
    TempDir dir;
    const int nx = 64, ny = 64, nz = 4;
    // --noise-maps makes the run write the maps the noise section and sigma figures draw on.
    const std::string folder = ProcessedPhantom(dir, "run", "64x64x4", "--noise-maps");
    const CommandResult report = Cdi(dir, "report " + folder + "/phantom.cdi");
    ASSERT_EQ(report.status, 0) << report.err;
    // Without -q, report prints only the path it wrote.
    EXPECT_EQ(report.out, "Wrote " + folder + "/report.html.\n");
    EXPECT_EQ(report.err, "");
    const std::string page = ReadFileText(folder + "/report.html");

    const std::vector<double> jz = Values(folder + "/Jz.dat");
    const std::vector<double> bx = Values(folder + "/bmaskBx.dat");
    const std::vector<double> by = Values(folder + "/bmaskBy.dat");
    ASSERT_EQ(jz.size(), static_cast<std::size_t>(nx * ny * nz));
    // Slice z starts at the offset z * nx * ny in every file.
    const std::size_t slice = static_cast<std::size_t>(nx) * ny;

    cdiFont font;
    std::string error;
    ASSERT_TRUE(font.LoadStandard(error)) << error;
    cdiReportContent content;
    // Gather gives the numbers the page is built from, so both they and the page text are checked.
    ASSERT_TRUE(cdiRunReport::Gather(folder + "/phantom.cdi", font, content, error)) << error;
    ASSERT_TRUE(content.haveJz);
    ASSERT_EQ(content.jz.slices.size(), static_cast<std::size_t>(nz));
    auto expectFigures = [&](const cdiJzFigures& got, const Plain& plain, const std::string& what) {
        EXPECT_EQ(got.voxels, plain.voxels) << what;
        // Sums taken in a different order may differ in the last bits, hence the relative
        // tolerance. The largest magnitude is a value copied from the file, so it must match
        // exactly.
        EXPECT_NEAR(got.mean, plain.mean, 1e-12 * std::fabs(plain.mean)) << what;
        EXPECT_NEAR(got.rms, plain.rms, 1e-12 * plain.rms) << what;
        EXPECT_EQ(got.maxAbs, plain.maxAbs) << what;
        // The page shows these very numbers.
        const std::string cells = "<td class=\"n\">" + cdiReportPage::Count(plain.voxels) +
                                  "</td><td class=\"n\">" + cdiReportPage::Number(plain.mean) +
                                  "</td><td class=\"n\">" + cdiReportPage::Number(plain.rms) +
                                  "</td><td class=\"n\">" + cdiReportPage::Number(plain.maxAbs) +
                                  "</td>";
        EXPECT_NE(page.find(what + cells), std::string::npos) << what << cells;
    };
    for (int z = 0; z < nz; ++z)
        expectFigures(content.jz.slices[z], Figures(jz, bx, by, z * slice, slice),
                      "<tr><td>" + std::to_string(z) + "</td>");
    const Plain all = Figures(jz, bx, by, 0, jz.size());
    // The mask overlap must be large enough for the figures to be worth checking.
    EXPECT_GT(all.voxels, 1000);
    expectFigures(content.jz.all, all, "<tr class=\"all\"><td>all</td>");
    // And at the top, where a researcher looks first.
    EXPECT_NE(page.find(cdiReportPage::Count(all.voxels) + " voxels: mean " +
                        cdiReportPage::Number(all.mean) + ", RMS " +
                        cdiReportPage::Number(all.rms) + ", largest |Jz| " +
                        cdiReportPage::Number(all.maxAbs) + " A/m\u00b2"),
              std::string::npos);

    // The phantom's error, as 'cdi phantom --compare' gives it.
    ASSERT_TRUE(content.haveTruth);
    const CommandResult compare = Cdi(dir, "phantom --compare " + folder);
    ASSERT_EQ(compare.status, 0) << compare.err;
    ASSERT_TRUE(content.truth.all.relativeRms);
    char percent[32];
    // The page shows two decimals with a space before the percent sign. 'cdi phantom --compare'
    // shows four with none. Both come from the same relativeRms.
    std::snprintf(percent, sizeof percent, "%.2f %%", 100.0 * *content.truth.all.relativeRms);
    EXPECT_NE(page.find(std::string("relative RMS error ") + percent + " over " +
                        cdiReportPage::Count(content.truth.all.voxels) + " voxels"),
              std::string::npos);
    std::snprintf(percent, sizeof percent, "%.4f%%", 100.0 * *content.truth.all.relativeRms);
    EXPECT_NE(compare.out.find(std::string(percent) + " against Jz_true.dat"), std::string::npos)
        << compare.out << " vs " << percent;
    // Both count the same voxels.
    EXPECT_NE(compare.out.find("over " + std::to_string(content.truth.all.voxels) + " voxels"),
              std::string::npos);
}

TEST(cdiRunReport, PicturesAreTheFiguresOfTheRunsFiles)
{
    TempDir dir;
    const int nx = 64, ny = 64, nz = 4;
    const std::string folder = ProcessedPhantom(dir, "run", "64x64x4", "--noise-maps");
    // -q keeps the report quiet; only its exit status is checked here.
    ASSERT_EQ(Cdi(dir, "report -q " + folder + "/phantom.cdi").status, 0);
    const std::string page = ReadFileText(folder + "/report.html");
    const std::map<std::string, Picture> pictures = Pictures(page);
    std::vector<std::string> ids;
    for (const auto& picture : pictures)
        ids.push_back(picture.first);
    // This order is alphabetical because it comes from the map's keys. Page order is checked
    // separately below.
    EXPECT_EQ(ids, (std::vector<std::string>{"fieldBx", "fieldBy", "jz", "jzError", "magBx",
                                             "magBy", "sigmaBx", "sigmaBy", "sigmaJz"}));
    // Pictures first, in the order a researcher checks a run.
    EXPECT_LT(page.find("id=\"jz\""), page.find("id=\"magBx\""));
    EXPECT_LT(page.find("id=\"magBy\""), page.find("id=\"fieldBx\""));
    EXPECT_LT(page.find("id=\"fieldBy\""), page.find("id=\"sigmaBx\""));
    EXPECT_LT(page.find("id=\"jzError\""), page.find("<h2>Noise</h2>"));

    const cdiScalarDataset jz = Volume(folder + "/Jz.dat", nx, ny, nz);
    const cdiScalarDataset maskBx = Volume(folder + "/bmaskBx.dat", nx, ny, nz);
    const cdiScalarDataset maskBy = Volume(folder + "/bmaskBy.dat", nx, ny, nz);
    const cdiScalarDataset magBy = Volume(folder + "/magByc1.dat", nx, ny, nz);
    const cdiScalarDataset sigmaJz = Volume(folder + "/sigmaJz.dat", nx, ny, nz);
    // The Jz range is symmetric about zero, its end a quantile of |Jz| inside both masks.
    const double jzEnd = cdiRunReport::Quantile(jz, &maskBx, &maskBy, cdiRunReport::ScaleQuantile);
    ExpectSame(pictures.at("jz"),
               FigureOf(jz, cdiPaneMapping::ZeroLevel, -jzEnd, jzEnd, "A/m\u00b2", 1, nullptr),
               "Jz");
    // The magnitude's range comes from all voxels, at the 0.995 quantile, and starts at 0. The By
    // mask is drawn as its outline.
    const double magEnd = cdiRunReport::Quantile(magBy, nullptr, nullptr, 0.995);
    ExpectSame(pictures.at("magBy"),
               FigureOf(magBy, cdiPaneMapping::Grey, 0.0, magEnd, "a.u.", 1, &maskBy),
               "By magnitude with its mask");
    // The noise of Jz takes its range inside both masks, like Jz.
    const double sigmaEnd = cdiRunReport::Quantile(sigmaJz, &maskBx, &maskBy, 0.995);
    ExpectSame(pictures.at("sigmaJz"),
               FigureOf(sigmaJz, cdiPaneMapping::Grey, 0.0, sigmaEnd, "A/m\u00b2", 1, nullptr),
               "Jz noise");
}

TEST(cdiRunReport, AStoppedRunIsReportedWithWhyAndWithoutEarlierResults)
{
    TempDir dir;
    const std::string folder = ProcessedPhantom(dir, "run", "32x32x2", "");
    // That run was an hour ago (a record counts the files written since its start).
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        fs::last_write_time(entry.path(), entry.last_write_time() - std::chrono::hours(1));
    // The same folder again, with a raw file cut short: the run stops before it writes.
    fs::resize_file(folder + "/phantomBy.raw", 1000);
    const CommandResult run = Cdi(dir, "process -q --report " + folder + "/phantom.cdi");
    // The stopped run exits with 1. With -q, nothing goes to standard output, and the error goes
    // to standard error.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string page = ReadFileText(folder + "/report.html");
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find("class=\"status stopped\""), std::string::npos);
    // The message is escaped because its quotes appear on the page as HTML entities.
    EXPECT_NE(page.find(cdiReportPage::Escape(
                  "ERROR: The raw file 'phantomBy.raw' of the By dataset is missing or short")),
              std::string::npos);
    EXPECT_NE(run.err.find("ERROR: The raw file 'phantomBy.raw'"), std::string::npos) << run.err;
    // Jz.dat of the earlier run is still there, but it is not this run's: not shown.
    EXPECT_TRUE(fs::exists(folder + "/Jz.dat"));
    // No picture at all, since none of the files was written by this run.
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("Jz inside both masks"), std::string::npos);
    EXPECT_NE(page.find("since this run did not write them: bmaskBx.dat, bmaskBy.dat, Jz.dat, "
                        "magBxc1.dat, magByc1.dat."),
              std::string::npos);
}

TEST(cdiRunReport, ProcessWritesTheReportAfterTheRecord)
{
    TempDir dir;
    const std::string folder = dir.File("run");
    ASSERT_EQ(Cdi(dir, "phantom " + folder + " --size 32x32x2 -q").status, 0);
    // Without -q, the run's own log goes to standard output before the report's line.
    const CommandResult run = Cdi(dir, "process --report " + folder + "/phantom.cdi");
    ASSERT_EQ(run.status, 0) << run.err;
    // The log as the run writes it, then one line about the report.
    const std::string tail =
        "Process completed.\nWrote " + (fs::canonical(folder) / "report.html").string() + ".\n";
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
    const std::string page = ReadFileText(folder + "/report.html");
    EXPECT_NE(page.find("class=\"status completed\""), std::string::npos);
    EXPECT_NE(page.find("id=\"jz\""), std::string::npos);
    // The report is written after run.json, or in the same clock tick.
    EXPECT_GE(fs::last_write_time(folder + "/report.html"),
              fs::last_write_time(folder + "/run.json"));
}

TEST(cdiRunReport, NoRecordOrAnotherRunsRecordIsRefused)
{
    TempDir dir;
    const std::string folder = ProcessedPhantom(dir, "run", "32x32x2", "");
    // A parameter file in a folder whose run.json belongs to phantom.cdi.
    std::ofstream(folder + "/other.cdi") << "B_Nx 32\n";
    fs::create_directories(dir.File("empty"));
    std::ofstream(dir.File("empty/a.cdi")) << "B_Nx 32\n";
    fs::create_directories(dir.File("broken"));
    std::ofstream(dir.File("broken/a.cdi")) << "B_Nx 32\n";
    // The record is cut off inside a string, so it is not valid JSON.
    std::ofstream(dir.File("broken/run.json")) << "{\"status\": \"comp";
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {dir.File("empty/a.cdi"),
         "cdi report: there is no run record " + dir.File("empty/run.json")},
        {folder + "/other.cdi", "cdi report: the run record " + folder +
                                    "/run.json is of a run of phantom.cdi, not of "
                                    "other.cdi"},
        {dir.File("broken/a.cdi"),
         "cdi report: the run record " + dir.File("broken/run.json") + " cannot be read as JSON"},
    };
    for (const auto& c : cases) {
        const CommandResult result = Cdi(dir, "report " + c.file);
        EXPECT_EQ(result.status, 1) << c.file;
        // Each refusal is one line on standard error, prefixed "cdi report:".
        EXPECT_EQ(result.err, c.message + "\n");
        EXPECT_EQ(result.out, "");
        // A refused report writes no report.html.
        EXPECT_FALSE(fs::exists(fs::path(c.file).parent_path() / "report.html")) << c.file;
    }
}

// Values that are no numbers, or too large for their digits to be read, are said as
// such: never a figure of 0 beside a NaN, nor a percentage of 300 digits.
TEST(cdiRunReport, NumbersThatAreNoneOrHugeAreSaidAsSuch)
{
    TempDir dir;
    const int nx = 64, ny = 64, nz = 2;
    const std::string folder = ProcessedPhantom(dir, "run", "64x64x2", "");
    const std::string jzFile = folder + "/Jz.dat", truthFile = folder + "/Jz_true.dat";
    const std::string jz = ReadFileText(jzFile), truth = ReadFileText(truthFile);
    // Overwrites the volume at path with value, everywhere or at one voxel only. The one voxel is
    // index 64 * 64 / 2 + 32 = 2080, which is row 32, column 32 of slice 0.
    const auto fill = [&](const std::string& path, double value, bool everywhere) {
        cdiScalarDataset volume = Volume(path, nx, ny, nz);
        for (std::size_t v = 0; v < volume.Size(); ++v)
            if (everywhere || v == static_cast<std::size_t>(nx * ny / 2 + nx / 2))
                volume.Data()[v] = value;
        // Written back as raw doubles, the same layout Values reads.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(volume.Data()),
                   static_cast<std::streamsize>(volume.Size() * sizeof(double)));
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::vector<std::string> shown;
        int compareStatus;
        const char* compared;
    } cases[] = {
        {"a truth of NaN",
         [&] { fill(truthFile, nan, true); },
         {"Jz_true.dat holds no finite values where it is compared, so there is no error "
          "against the truth."},
         1,
         "cdi phantom: Jz_true.dat holds no finite values where it is compared\n"},
        {"Jz of NaN",
         [&] { fill(jzFile, nan, true); },
         {"voxels: mean NaN, RMS NaN, largest |Jz| NaN", "relative RMS error NaN %"},
         0,
         "nan% against Jz_true.dat"},
        {"one Jz of 1e308",
         [&] { fill(jzFile, 1e308, false); },
         {"relative RMS error ", "\u00d710<sup>"},
         0,
         "against Jz_true.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are restored before each case, so each case spoils only what it names.
        std::ofstream(jzFile, std::ios::binary) << jz;
        std::ofstream(truthFile, std::ios::binary) << truth;
        c.spoil();
        const CommandResult report = Cdi(dir, "report " + folder + "/phantom.cdi");
        ASSERT_EQ(report.status, 0) << report.err;
        const std::string page = ReadFileText(folder + "/report.html");
        for (const std::string& text : c.shown)
            EXPECT_NE(page.find(text), std::string::npos) << text;
        // No number written out in more digits than a reader takes in.
        std::size_t digits = 0, longest = 0;
        for (const char ch : page) {
            digits = std::isdigit(static_cast<unsigned char>(ch)) ? digits + 1 : 0;
            longest = std::max(longest, digits);
        }
        EXPECT_LT(longest, 20u);
        const CommandResult compare = Cdi(dir, "phantom --compare " + folder);
        // A truth of NaN makes the compare fail with status 1. A NaN or huge Jz still compares,
        // and succeeds.
        EXPECT_EQ(compare.status, c.compareStatus) << compare.out << compare.err;
        EXPECT_NE((compare.out + compare.err).find(c.compared), std::string::npos)
            << compare.out << compare.err;
    }
}

// A parameter file named in Latin-1 is recorded in UTF-8: the report compares the
// names in that one form, so the run's report is made.
TEST(cdiRunReport, ParameterFileOfALatin1NameIsReported)
{
    TempDir dir;
    const std::string folder = ProcessedPhantom(dir, "run", "32x32x2", "");
    // The byte 0xF6 is Latin-1, not valid UTF-8.
    const std::string latin1 = folder + "/ph\xf6.cdi";
    fs::rename(folder + "/phantom.cdi", latin1);
    // The path is quoted for the shell because the command goes in as one string.
    const CommandResult run = Cdi(dir, "process --report -q '" + latin1 + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const CommandResult report = Cdi(dir, "report -q '" + latin1 + "'");
    EXPECT_EQ(report.status, 0) << report.err;
    // The heading shows the name transcoded into UTF-8.
    EXPECT_NE(ReadFileText(folder + "/report.html").find("<h1>CDI run ph\u00f6.cdi</h1>"),
              std::string::npos);
}

TEST(cdiRunReport, ChangesSinceTheRunAreNoted)
{
    TempDir dir;
    const std::string folder = ProcessedPhantom(dir, "run", "32x32x2", "");
    // Appending changes the parameter file's content after the run.
    std::ofstream(folder + "/phantom.cdi", std::ios::app) << "# edited after the run\n";
    // Jz.dat's modification time is set two hours after the record's.
    fs::last_write_time(folder + "/Jz.dat",
                        fs::last_write_time(folder + "/run.json") + std::chrono::hours(2));
    cdiFont font;
    std::string error;
    ASSERT_TRUE(font.LoadStandard(error)) << error;
    cdiReportContent content;
    ASSERT_TRUE(cdiRunReport::Gather(folder + "/phantom.cdi", font, content, error)) << error;
    std::string notes;
    for (const std::string& note : content.notes)
        notes += note + "\n";
    EXPECT_NE(notes.find("phantom.cdi has changed since the run"), std::string::npos) << notes;
    EXPECT_NE(notes.find("Jz.dat was changed after the run's record was written"),
              std::string::npos)
        << notes;
    // An untouched output is not mentioned among the notes.
    EXPECT_EQ(notes.find("magBxc1.dat"), std::string::npos) << notes;
}

TEST(cdiRunReport, QuantileOfMagnitudesInsideTheMasks)
{
    cdiScalarDataset values(10, 10, 1), mask(10, 10, 1);
    for (int k = 0; k < 100; ++k) {
        // Odd k are negative, so the quantile must be taken of magnitudes: |value| = k + 1.
        values.Data()[k] = (k % 2 ? -1.0 : 1.0) * (k + 1); // magnitudes 1 ... 100
        mask.Data()[k] = k < 50 ? 1.0 : 0.0;
    }
    // The magnitude 8 at k = 7 becomes NaN and is left out, leaving 99 values.
    values.Data()[7] = std::nan("");
    const struct {
        const cdiScalarDataset* mask;
        double quantile;
        double expected;
    } cases[] = {
        // 99 magnitudes (8 is NaN): the one at position floor(q * 98) in order.
        {nullptr, 1.0, 100.0}, {nullptr, 0.0, 1.0}, {nullptr, 0.5, 51.0},  {nullptr, 0.995, 99.0},
        {&mask, 1.0, 50.0},    {&mask, 0.0, 1.0},   {nullptr, 2.0, 100.0}, {nullptr, -1.0, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cdiRunReport::Quantile(values, c.mask, nullptr, c.quantile), c.expected)
            << c.quantile << (c.mask ? " in the mask" : "");
    // A mask that is zero everywhere, so no voxel lies inside it.
    const cdiScalarDataset empty(10, 10, 1); // a mask with nothing inside
    // With no values inside, Quantile returns 0.
    EXPECT_EQ(cdiRunReport::Quantile(values, &empty, nullptr, 0.5), 0.0);
    // Each mask alone would hold voxels, but their intersection is empty, so the result is again
    // 0.
    EXPECT_EQ(cdiRunReport::Quantile(values, &mask, &empty, 0.5), 0.0);
}

TEST(cdiRunReport, FiguresShrinkWholeVoxelsToFitTheirWidth)
{
    const struct {
        int nx, nz, width, reduction;
    } cases[] = {
        {256, 16, cdiRunReport::MaxJzMontageWidth, 1},
        {256, 16, cdiRunReport::MaxMontageWidth, 2},
        {64, 4, cdiRunReport::MaxMontageWidth, 1},
        {512, 64, cdiRunReport::MaxMontageWidth, 8},
        {128, 1, 100, 2},
        {8, 1000, 560, 1},
    };
    // Reduction gives the whole-voxel shrink factor that lets a montage of the given width and
    // slice count fit. For example, 128 voxels into 100 pixels needs 2, giving 64 pixels, and it
    // never goes below 1.
    for (const auto& c : cases)
        EXPECT_EQ(cdiRunReport::Reduction(c.nx, c.nz, c.width), c.reduction)
            << c.nx << " x " << c.nz << " in " << c.width;
}

TEST(cdiRunReport, VoxelSizeAndUnitFollowTheRunsLengthUnit)
{
    TempDir dir;
    const struct {
        const char* option;
        double millimetres; // per unit of B_FOV
        const char* unit;
    } cases[] = {{"", 1000.0, "A/m\u00b2"},
                 {"--length-unit cm", 10.0, "A/(m*cm)"},
                 {"--length-unit mm", 1.0, "A/(m*mm)"}};
    cdiFont font;
    std::string error;
    ASSERT_TRUE(font.LoadStandard(error)) << error;
    int k = 0;
    for (const auto& c : cases) {
        const std::string folder =
            ProcessedPhantom(dir, "run" + std::to_string(k++), "32x32x2", c.option);
        cdiReportContent content;
        ASSERT_TRUE(cdiRunReport::Gather(folder + "/phantom.cdi", font, content, error)) << error;
        EXPECT_EQ(content.jzUnit, c.unit) << c.option;
        // Worked: B_FOV 0.1 over 32 voxels, in metres by default, gives 0.1 / 32 * 1000 = 3.125
        // mm.
        EXPECT_DOUBLE_EQ(content.voxelMm[0], 0.1 / 32 * c.millimetres) << c.option;
        // The slice thickness takes the same factor as B_FOV.
        EXPECT_DOUBLE_EQ(content.voxelMm[2], 0.005 * c.millimetres) << c.option;
    }
}

TEST(cdiRunReport, ThreeOrientationRunShowsTheWholeCurrentAndTwoOrientationsDoNot)
{
    TempDir dir;
    // The smallest tilted phantom whose masks hold the cylinder across slices.
    const int n = 64, nz = 6;
    const std::string folder = dir.File("tilt");
    // --tilt makes a three-orientation phantom, whose run also writes Jx, Jy, |J| and the
    // divergence.
    const CommandResult phantom = Cdi(dir, "phantom " + folder + " --tilt 30 --size 64x64x6 -q");
    ASSERT_EQ(phantom.status, 0) << phantom.err;
    const CommandResult run = Cdi(dir, "process " + folder + "/phantom.cdi -q --noise-maps");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Cdi(dir, "report -q " + folder + "/phantom.cdi").status, 0);
    const std::string page = ReadFileText(folder + "/report.html");

    cdiFont font;
    std::string error;
    ASSERT_TRUE(font.LoadStandard(error)) << error;
    cdiReportContent content;
    ASSERT_TRUE(cdiRunReport::Gather(folder + "/phantom.cdi", font, content, error)) << error;
    std::vector<std::string> names;
    for (const cdiReportFigure& figure : content.figures)
        names.push_back(figure.name);
    // After Jz: |J| with its arrows, the three components, the divergence and its noise.
    const std::vector<std::string> whole{"jmag",    "jxWhole", "jyWhole",
                                         "jzWhole", "divJ",    "sigmadivJ"};
    // The checks below read names[0] to names[whole.size()], so at least that many figures are
    // needed.
    ASSERT_GE(names.size(), whole.size() + 1);
    EXPECT_EQ(names[0], "jz");
    EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.begin() + 1 + whole.size()), whole);

    // The numbers against the files, computed plainly.
    const cdiScalarDataset jx = Volume(folder + "/Jx.dat", n, n, nz);
    const cdiScalarDataset jy = Volume(folder + "/Jy.dat", n, n, nz);
    const cdiScalarDataset jz = Volume(folder + "/Jz.dat", n, n, nz);
    const cdiScalarDataset magnitude = Volume(folder + "/Jmag.dat", n, n, nz);
    const cdiScalarDataset divergence = Volume(folder + "/divJ.dat", n, n, nz);
    const cdiScalarDataset sigma = Volume(folder + "/sigmadivJ.dat", n, n, nz);
    long long voxels = 0, divergenceVoxels = 0;
    double x2 = 0.0, m2 = 0.0, d2 = 0.0, s2 = 0.0;
    // Inside all three masks is taken here as a nonzero |J|, and the divergence voxels as those
    // with a positive predicted noise.
    for (std::size_t v = 0; v < magnitude.Size(); ++v) {
        if (magnitude.Data()[v] != 0.0) {
            ++voxels;
            x2 += jx.Data()[v] * jx.Data()[v];
            m2 += magnitude.Data()[v] * magnitude.Data()[v];
        }
        if (sigma.Data()[v] > 0.0) {
            ++divergenceVoxels;
            d2 += divergence.Data()[v] * divergence.Data()[v];
            s2 += sigma.Data()[v] * sigma.Data()[v];
        }
    }
    ASSERT_TRUE(content.haveWholeCurrent);
    ASSERT_TRUE(content.haveDivergence);
    const cdiWholeCurrentStatistics& w = content.whole;
    EXPECT_GT(voxels, 100);
    EXPECT_EQ(w.voxels, voxels);
    EXPECT_NEAR(w.rmsJx, std::sqrt(x2 / voxels), 1e-9 * w.rmsJx);
    EXPECT_NEAR(w.rmsMagnitude, std::sqrt(m2 / voxels), 1e-9 * w.rmsMagnitude);
    // Tilted by 30 degrees from z: the in-plane part is half of |J|.
    EXPECT_NEAR(std::hypot(w.rmsJx, w.rmsJy) / w.rmsJz, std::tan(std::acos(-1.0) / 6.0), 0.15);
    EXPECT_GT(divergenceVoxels, 10);
    EXPECT_EQ(w.divergenceVoxels, divergenceVoxels);
    EXPECT_NEAR(w.divergenceRms, std::sqrt(d2 / divergenceVoxels), 1e-9 * w.divergenceRms);
    ASSERT_TRUE(w.havePredicted);
    EXPECT_NEAR(w.predictedRms, std::sqrt(s2 / divergenceVoxels), 1e-9 * w.predictedRms);
    EXPECT_NE(page.find("<th>Whole current</th><td>" + cdiReportPage::Count(voxels) +
                        " voxels inside all three masks: RMS Jx " + cdiReportPage::Number(w.rmsJx)),
              std::string::npos);
    // Ratio() is the divergence's RMS over its predicted noise, formatted as the page formats it.
    EXPECT_NE(page.find("<th>Divergence of J</th><td>RMS " +
                        cdiReportPage::Number(w.divergenceRms) + " A/m\u00b3 over " +
                        cdiReportPage::Count(divergenceVoxels) + " voxels, " +
                        cdiReportPage::Number(w.Ratio()) + " times its predicted noise"),
              std::string::npos);
    EXPECT_NE(page.find("times the RMS its noise map predicts"), std::string::npos);

    // Jx, Jy and Jz share one colour range: the same bar in each picture.
    const std::map<std::string, Picture> pictures = Pictures(page);
    const Picture& shownJx = pictures.at("jxWhole");
    const Picture& shownJz = pictures.at("jzWhole");
    ASSERT_EQ(shownJx.width, shownJz.width);
    // Three tiles of n a row, 2 apart, from the margin of 8; the bar 12 further on.
    const int barLeft = 8 + 3 * n + 2 * 2 + 12;
    for (int j = 0; j < shownJx.height; ++j)
        for (int i = barLeft; i < shownJx.width; ++i) {
            // Byte offset of pixel (i, j) in packed RGB: 3 * (j * width + i).
            const std::size_t at = 3 * (static_cast<std::size_t>(j) * shownJx.width + i);
            ASSERT_EQ(shownJx.rgb[at], shownJz.rgb[at]) << i << "," << j;
        }
    // |J| carries red arrows the plain figure of the file does not.
    const Picture& shownMagnitude = pictures.at("jmag");
    long red = 0;
    // Counts the pixels in exactly the arrow colour. A plain magnitude figure would have few or
    // none.
    for (std::size_t at = 0; at + 2 < shownMagnitude.rgb.size(); at += 3)
        red += shownMagnitude.rgb[at] == cdiQuiver::Colour.red &&
               shownMagnitude.rgb[at + 1] == cdiQuiver::Colour.green &&
               shownMagnitude.rgb[at + 2] == cdiQuiver::Colour.blue;
    EXPECT_GT(red, 50);

    // A run of two orientations has none of it.
    const std::string flat = ProcessedPhantom(dir, "flat", "64x64x2", "");
    cdiReportContent plain;
    ASSERT_TRUE(cdiRunReport::Gather(flat + "/phantom.cdi", font, plain, error)) << error;
    EXPECT_FALSE(plain.haveWholeCurrent);
    EXPECT_FALSE(plain.haveDivergence);
    for (const cdiReportFigure& figure : plain.figures)
        for (const std::string& name : whole)
            EXPECT_NE(figure.name, name);
    // No note on a two-orientation run says that Jx.dat is absent.
    for (const std::string& note : plain.notes)
        EXPECT_EQ(note.find("Jx.dat"), std::string::npos) << note;
    // Html renders the gathered content directly, without running the command.
    const std::string flatPage = cdiReportPage::Html(plain);
    EXPECT_EQ(flatPage.find("Whole current"), std::string::npos);
    EXPECT_EQ(flatPage.find("Divergence"), std::string::npos);
}

// The report shows each field map as the run wrote it: a file altered since is shown altered.
// The folder of a run that wrote none (its record does not list them) gets them formed from
// the phases, as the run forms them: the same picture as the written file's.
TEST(cdiRunReport, FieldMapsAreTheWrittenFilesOrFormedForRunsWithoutThem)
{
    TempDir dir;
    // The disk clears the masks' noise box from 48 voxels across.
    const int nx = 48, ny = 48, nz = 2;
    const std::string folder = ProcessedPhantom(dir, "run", "48x48x2", "");
    const std::string fieldFile = folder + "/fieldBx.dat";
    const cdiScalarDataset written = Volume(fieldFile, nx, ny, nz);
    const cdiScalarDataset maskBx = Volume(folder + "/bmaskBx.dat", nx, ny, nz);
    // A field map's range is symmetric about zero, its end taken inside the Bx mask alone.
    const auto figureOf = [&](const cdiScalarDataset& field) {
        const double end =
            cdiRunReport::Quantile(field, &maskBx, nullptr, cdiRunReport::ScaleQuantile);
        return FigureOf(field, cdiPaneMapping::ZeroLevel, -end, end, "T", 1, nullptr);
    };
    // Each call runs the report again and reads back its field map picture.
    const auto shown = [&] {
        EXPECT_EQ(Cdi(dir, "report -q " + folder + "/phantom.cdi").status, 0);
        return Pictures(ReadFileText(folder + "/report.html")).at("fieldBx");
    };
    ExpectSame(shown(), figureOf(written), "the written field map");
    // Where Tc is shown, the page says what it is.
    const std::string page = ReadFileText(folder + "/report.html");
    EXPECT_NE(page.find("<code>Tc</code></td><td><code>0.02</code> s: the current's duration "
                        "in both phase cycles together"),
              std::string::npos);
    // The apostrophe is escaped as &#39; in this second place where Tc is explained.
    EXPECT_NE(page.find("with Tc = 0.02 s: the current&#39;s duration in both cycles together"),
              std::string::npos);

    // Altered: upside down and three times as large, plus a tilt along x.
    cdiScalarDataset altered(written);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // Index of voxel (x, y, z) in a volume stored x fastest, then y, then z.
                double& value = altered.Data()[(static_cast<std::size_t>(z) * ny + y) * nx + x];
                // Sign, scale and a gradient along x all change, so a picture drawn from the
                // original could not pass for this one.
                value = -3.0 * value + 1e-9 * x;
            }
    std::ofstream(fieldFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(altered.Data()),
               static_cast<std::streamsize>(altered.Size() * sizeof(double)));
    const Picture alteredShown = shown();
    ExpectSame(alteredShown, figureOf(altered), "the altered field map");
    // The altered picture must differ from the original's.
    EXPECT_FALSE(alteredShown.rgb == figureOf(written).Rgb());

    // A run that wrote no field maps: neither file nor entry in its record.
    fs::remove(fieldFile);
    std::ifstream in(folder + "/run.json");
    nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
    in.close();
    ASSERT_TRUE(record.is_object());
    // The conversion requires "outputs" to be an array of strings.
    std::vector<std::string> outputs = record["outputs"];
    outputs.erase(std::remove(outputs.begin(), outputs.end(), "fieldBx.dat"), outputs.end());
    record["outputs"] = outputs;
    record["outputUnits"].erase("fieldBx.dat");
    // The edited record replaces the old one whole.
    std::ofstream(folder + "/run.json", std::ios::trunc) << record.dump(2);
    // The map formed from the phases must give the same picture as the file the run wrote.
    ExpectSame(shown(), figureOf(written), "the field map formed from the phases");
    // With no file behind it, the page does not name fieldBx.dat.
    EXPECT_EQ(ReadFileText(folder + "/report.html").find("fieldBx.dat"), std::string::npos);
}

// A run of Bz alone: the field change and its noise, |J| of both methods with arrows, their
// Jx and Jy on one colour range; nothing said of a Jz that such a run never writes.
TEST(cdiRunReport, BzOnlyRunShowsTheFieldAndTheCurrentOfBothMethods)
{
    TempDir dir;
    const std::string folder = dir.File("bz");
    const CommandResult phantom =
        Cdi(dir, "phantom " + folder + " --bz-only --size 64x64x1 --noise 0.005 -q");
    ASSERT_EQ(phantom.status, 0) << phantom.err;
    const CommandResult run = Cdi(dir, "process " + folder + "/phantom.cdi -q --noise-maps");
    ASSERT_EQ(run.status, 0) << run.err;

    cdiFont font;
    std::string error;
    ASSERT_TRUE(font.LoadStandard(error)) << error;
    cdiReportContent content;
    ASSERT_TRUE(cdiRunReport::Gather(folder + "/phantom.cdi", font, content, error)) << error;
    std::vector<std::string> names;
    for (const cdiReportFigure& figure : content.figures)
        names.push_back(figure.name);
    const std::vector<std::string> expected{"fieldBzOnly",  "sigmaBzOnly", "jmag_projected",
                                            "jmag_inplane", "bz_0",        "bz_1",
                                            "bz_2",         "bz_3"};
    // The figures and their order must match exactly, with nothing after the four components.
    EXPECT_EQ(names, expected);
    for (const std::string& note : content.notes)
        EXPECT_EQ(note.find("Jz"), std::string::npos) << note;
    EXPECT_FALSE(content.haveJz);
    // The components share one range: their figures' captions say the same scale.
    std::string scale;
    for (const cdiReportFigure& figure : content.figures)
        if (figure.name.rfind("bz_", 0) == 0) {
            // Captions are compared from "Colours run" on. Every bz_ caption must give the first
            // one's scale.
            const std::string text = figure.caption.substr(figure.caption.find("Colours run"));
            if (scale.empty())
                scale = text;
            EXPECT_EQ(text, scale);
        }
}

// A run with two injections: the conductivity map with its convergence from the record,
// and for the phantom each inclusion's mean beside the truth's value.
TEST(cdiRunReport, ConductivityRunShowsTheMapItsConvergenceAndTheInclusionsMeans)
{
    TempDir dir;
    const std::string folder = dir.File("sigma");
    const CommandResult phantom =
        Cdi(dir, "phantom " + folder + " --conductivity --size 64x64x1 --noise 0.01 -q");
    ASSERT_EQ(phantom.status, 0) << phantom.err;
    const CommandResult run = Cdi(dir, "process " + folder + "/phantom.cdi -q");
    ASSERT_EQ(run.status, 0) << run.err;

    cdiFont font;
    std::string error;
    ASSERT_TRUE(font.LoadStandard(error)) << error;
    cdiReportContent content;
    ASSERT_TRUE(cdiRunReport::Gather(folder + "/phantom.cdi", font, content, error)) << error;
    const cdiReportFigure* map = nullptr;
    for (const cdiReportFigure& figure : content.figures)
        if (figure.name == "conductivity")
            map = &figure;
    ASSERT_NE(map, nullptr);
    EXPECT_FALSE(map->png.empty());
    // The conductivity map is shown relative to the object's mean, and its caption reports the
    // convergence against the tolerance from the record.
    EXPECT_NE(map->caption.find("relative to the object's mean"), std::string::npos);
    EXPECT_NE(map->caption.find("below the tolerance 0.001"), std::string::npos) << map->caption;
    // The background (1 S/m) and the three inclusions (0.5, 1.5, 2 S/m), each mean within
    // 25 % of its truth.
    int regions = 0;
    for (const std::string& note : content.notes) {
        double truth = 0.0, mean = 0.0;
        // Only notes of the form "Conductivity over the ... is <truth> ...: mean <value> ..." are
        // counted.
        const std::size_t is = note.find(" is "), at = note.find(": mean ");
        if (note.rfind("Conductivity over the ", 0) != 0 || is == std::string::npos ||
            at == std::string::npos)
            continue;
        // stod reads the number that starts right after " is " and ignores the text after it. The
        // mean is read the same way after ": mean ".
        truth = std::stod(note.substr(is + 4));
        mean = std::stod(note.substr(at + 7));
        EXPECT_NEAR(mean, truth, 0.25 * truth) << note;
        ++regions;
    }
    // One note each for the background and the three inclusions.
    EXPECT_EQ(regions, 4);
}
