// End to end: 'cdi render' writes the pane pixels of a volume file as a PNG, or a figure.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include "cdiFigure.h"
#include "cdiNiftiFile.h"
#include "cdiOverlay.h"
#include "cdiPaneImage.h"
#include "cdiQuiver.h"
#include "cdiScalarDataset.h"
#include "cdiTestUtil.h"
#include "cdiVTKWriter.h"
#include "cdiValueUnit.h"

namespace {

// Every pixel the pane marks as background, every gap between montage panes and every unused
// montage place is expected to hold exactly this value in all three channels.
constexpr int BackgroundGrey = 192; // the command's documented background

// A decoded PNG held as packed 8-bit RGB rows, three bytes per pixel and no row padding, so the
// result can be compared byte for byte with a canvas.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    int At(int x, int y, int channel) const
    {
        // y is widened to size_t before the multiply so the index cannot overflow int; there is no
        // bounds check, so callers must keep x below width, y below height and channel in 0..2.
        return rgb[3 * (static_cast<std::size_t>(y) * width + x) + channel];
    }
};

// Reads through libpng's simplified API and returns false if the file is missing, is not a PNG or
// fails to decode.
bool ReadPng(const std::string& name, Picture& picture)
{
    png_image image;
    // The simplified API requires a zeroed png_image with its version set before begin_read.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, name.c_str()))
        return false;
    // The format is set after the header is read, so libpng converts any stored layout to three
    // channels before the buffer is sized from it.
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks libpng for packed rows, which matches the indexing in At.
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

CommandResult Render(const TempDir& dir, const std::string& args)
{
    // args is appended as it stands, so the quoting inside it (the 'Field, 4 slices' titles) stays
    // intact.
    return RunCaptured(std::string(CDI_EXE) + " render " + args, dir);
}

// 6 x 5 x 3 volume with negative and positive values, a NaN and an all-zero slice 3.
cdiScalarDataset TestVolume()
{
    cdiScalarDataset volume(6, 5, 3);
    // Only slices 0 and 1 are written, as (x - 2)*(y + 1)*(z + 1)*0.75. For example (0,0,0) gives
    // -1.5 and (5,4,1) gives 3*5*2*0.75 = 22.5, and the whole x = 2 column is zero.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                volume.SetValue(x, y, z, (x - 2) * (y + 1) * (z + 1) * 0.75);
    // Set after the loop, so the NaN replaces the 2*2*1*0.75 = 3 written there.
    volume.SetValue(4, 1, 0, std::numeric_limits<double>::quiet_NaN());
    return volume;
}

void Write(const cdiScalarDataset& volume, const std::string& name, bool vtk)
{
    cdiVTKWriter writer;
    writer.SetSize(volume.GetNx(), volume.GetNy(), volume.GetNz());
    writer.SetFilename(name.c_str());
    // The VTK form carries its own dimensions, so the v.vtk cases need no --size. The raw binary
    // form does need --size, and "needs --size" is expected when it is left out.
    if (vtk)
        writer.WriteFile(volume);
    else
        writer.WriteRawBinary(volume);
}

// The picture must hold the pane's pixels at (left, top), the background grey elsewhere in it.
void ExpectPane(const Picture& picture, const cdiPaneImage& pane, int left, int top,
                const std::string& what)
{
    // In a void helper, ASSERT_EQ returns from the helper at the first wrong pixel. That stops a
    // flood of failures, and the calling test still goes on to its next case.
    for (int j = 0; j < pane.Height(); ++j)
        for (int i = 0; i < pane.Width(); ++i) {
            // A background pixel of the pane must come out grey. Any other pixel must carry the
            // pane's own colour.
            const int expected[3] = {pane.IsBackground(i, j) ? BackgroundGrey : pane.Red(i, j),
                                     pane.IsBackground(i, j) ? BackgroundGrey : pane.Green(i, j),
                                     pane.IsBackground(i, j) ? BackgroundGrey : pane.Blue(i, j)};
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(picture.At(left + i, top + j, c), expected[c])
                    << what << " pixel (" << i << ", " << j << ") channel " << c;
        }
}

} // namespace

TEST(cdiRenderCommand, SliceEqualsPanePixels)
{
    TempDir dir;
    const cdiScalarDataset volume = TestVolume();
    Write(volume, dir.File("v.dat"), false);
    Write(volume, dir.File("v.vtk"), true);

    // Pairs a command line with the view whose rendering of the in-memory volume the output must
    // equal.
    struct Case {
        const char* args;
        cdiPaneView view;
    };
    cdiPaneView plain;
    // The centre (3, 2) is Nx/2 and Ny/2 in integer division, so this expects that to be the
    // command's default centre for a 6 x 5 slice.
    plain.zoomCenterX = 3;
    plain.zoomCenterY = 2;
    cdiPaneView zero = plain;
    // Mirrors --zero-level --clip 100 --slice 1. Two cases use it, with the options in different
    // orders and the size spelt two ways, and both must give the same picture.
    zero.mapping = cdiPaneMapping::ZeroLevel;
    zero.clipLevel = 100;
    zero.slice = 1;
    cdiPaneView zoomed = plain;
    // A zoom of 2 about (1, 4) still yields a 6 x 5 picture, because the size checks below apply
    // to every case.
    zoomed.zoomFactor = 2;
    zoomed.zoomCenterX = 1;
    zoomed.zoomCenterY = 4;
    cdiPaneView emptySlice = plain;
    // Slice 2 was never written by TestVolume, so this is the all-zero slice.
    emptySlice.slice = 2;
    const Case cases[] = {
        {"v.dat --size 6 5 3", plain},
        {"v.vtk", plain},
        {"v.dat --size 6 5 3 --slice 1 --zero-level --clip 100", zero},
        {"v.dat --zero-level --size 6x5x3 --clip 100 --slice 1", zero},
        {"v.vtk --zoom 2 --center 1 4", zoomed},
        {"v.dat --size 6 5 3 --slice 2", emptySlice},
    };
    for (const Case& c : cases) {
        std::string args = c.args;
        // Every case begins with a five-character file name ("v.dat" or "v.vtk"). substr(0, 5)
        // turns it into a path inside dir and keeps the remaining options as they are; a longer
        // name would split wrongly.
        args = dir.File(args.substr(0, 5)) + args.substr(5) + " -o " + dir.File("out.png");
        const CommandResult result = Render(dir, args);
        ASSERT_EQ(result.status, 0) << c.args << ": " << result.err;
        Picture picture;
        ASSERT_TRUE(ReadPng(dir.File("out.png"), picture)) << c.args;
        // One picture pixel per voxel of the slice, whatever the zoom.
        ASSERT_EQ(picture.width, 6) << c.args;
        ASSERT_EQ(picture.height, 5) << c.args;
        // The reference is rendered from the in-memory volume, so the .dat and .vtk files must
        // read back the same values.
        ExpectPane(picture, cdiPaneImage::Render(volume, c.view), 0, 0, c.args);
    }
}

TEST(cdiRenderCommand, MontagePlacesEverySliceInRowsWithGaps)
{
    TempDir dir;
    cdiScalarDataset volume(4, 3, 5);
    // Values are x - y + z - 2, so for example (0,2,0) gives -4 and (3,0,4) gives 5. The zero
    // level therefore falls inside most slices.
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                volume.SetValue(x, y, z, x - y + z - 2.0);
    Write(volume, dir.File("m.dat"), false);
    const CommandResult result = Render(
        dir, dir.File("m.dat") + " --size 4 3 5 --zero-level --montage -o " + dir.File("m.png"));
    ASSERT_EQ(result.status, 0) << result.err;
    Picture picture;
    ASSERT_TRUE(ReadPng(dir.File("m.png"), picture));
    // Five slices: three a row, two rows, two pixels apart.
    ASSERT_EQ(picture.width, 3 * 4 + 2 * 2);
    // Two rows of 3 pixels with one 2-pixel gap between them gives 8.
    ASSERT_EQ(picture.height, 2 * 3 + 2);
    cdiPaneView view;
    view.mapping = cdiPaneMapping::ZeroLevel;
    // The centre (2, 1) is 4/2 and 3/2, the default centre of a 4 x 3 slice.
    view.zoomCenterX = 2;
    view.zoomCenterY = 1;
    for (int z = 0; z < 5; ++z) {
        view.slice = z;
        // The pitch is pane plus gap: 6 = 4 + 2 across and 5 = 3 + 2 down. Slice z = 4, for
        // example, sits at column 4 % 3 = 1 and row 4 / 3 = 1, which is (6, 5).
        ExpectPane(picture, cdiPaneImage::Render(volume, view), (z % 3) * 6, (z / 3) * 5,
                   "slice " + std::to_string(z + 1));
    }
    // x = 4 is the first gap column between pane 0 (x 0 to 3) and pane 1 (x 6 to 9).
    EXPECT_EQ(picture.At(4, 0, 0), BackgroundGrey);  // gap
    // (15, 7) lies in the third place of the second row, which starts at (12, 5) and holds no
    // slice.
    EXPECT_EQ(picture.At(15, 7, 1), BackgroundGrey); // the unused sixth place
}

TEST(cdiRenderCommand, BadInputGivesOneLineAndStatus)
{
    TempDir dir;
    Write(TestVolume(), dir.File("v.dat"), false);
    {
        // The stream closes at the end of the scope, so the file is complete before any command
        // reads it.
        std::ofstream noDimensions(dir.File("bad.vtk"));
        noDimensions << "# vtk DataFile Version 3.0 \nvtk output\nBINARY\n";
    }
    const std::string dat = dir.File("v.dat");
    const std::string out = " -o " + dir.File("x.png");
    struct Case {
        std::string args;
        int status;
        const char* message;
    };
    // Each case gives an expected exit status and a piece of the single error line. The size case
    // expects 90 = 6*5*3 stored values against 6*5*4 = 120 asked for, and --slice 3 is outside 0
    // ... 2 for Nz = 3.
    const Case cases[] = {
        {dat + out, 1, "needs --size"},
        {dat + out + " --size 6 5", 2, "--size needs 3 values"},
        {dat + " --size 6 5 3", 2, "missing -o"},
        {dat + " --size 6 5 3 --clip 0" + out, 2, "--clip must be a whole number from 1 to 255"},
        {dat + " --size 6 5 3 --clip 256" + out, 2, "--clip must be a whole number from 1 to 255"},
        {dat + " --size 6 5 3 --zoom 0" + out, 2, "--zoom must be"},
        {dat + " --size 6 5 3 --slice 3" + out, 2, "--slice must be 0 ... 2"},
        {dat + " --size 6 5 3 --slice x" + out, 2, "--slice must be a whole number"},
        {dat + " --size 6 5 4" + out, 1,
         "holds 90 values, fewer than Nx x Ny x Nz = 6 x 5 x 4 = 120"},
        {dat + " --size 0 5 3" + out, 2,
         "--size must be NXxNYxNZ, three whole numbers of at least 1"},
        {dat + " --size 6x5x0" + out, 2, "--size must be NXxNYxNZ"},
        {dir.File("none.dat") + " --size 6 5 3" + out, 1, "cannot open"},
        {dir.File("bad.vtk") + out, 1, "no usable DIMENSIONS line"},
        {dat + " --size 6 5 3 --frobnicate" + out, 2, "unknown option"},
        {dat + " --size 6 5 3 -o " + dir.File("no/such/dir/x.png"), 1, "cannot write"},
        // The picture never replaces its own volume, by name or through a link.
        {dat + " --size 6 5 3 -o " + dat, 1, "would replace the volume it is drawn from"},
        {dat + " --size 6 5 3 -o " + dir.File("link.dat"), 1,
         "would replace the volume it is drawn from"},
    };
    // The link is made before any case runs. Writing through link.dat would overwrite v.dat
    // itself.
    std::filesystem::create_symlink(dat, dir.File("link.dat"));
    // Kept so that, after all cases, the volume can be shown to be byte-for-byte unchanged.
    const std::string volume = ReadFileText(dat);
    for (const Case& c : cases) {
        const CommandResult result = Render(dir, c.args);
        EXPECT_EQ(result.status, c.status) << c.args;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args << ": " << result.err;
        // Exactly one newline means the whole complaint is a single line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    // No case may leave x.png behind, not even the failures that came with a valid -o.
    EXPECT_FALSE(std::ifstream(dir.File("x.png")).good());
    EXPECT_EQ(ReadFileText(dat), volume);
}

namespace {

// The figure cdi render should have drawn, as the plain function draws it.
cdiCanvas Figure(const cdiScalarDataset& volume, const cdiFigureOptions& options)
{
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in void functions. A failed
    // font load or Draw is recorded, and the canvas is still returned.
    cdiFont font;
    std::string error;
    EXPECT_TRUE(font.LoadStandard(error)) << error;
    cdiCanvas picture;
    EXPECT_TRUE(cdiFigure::Draw(volume, options, &font, picture, error)) << error;
    return picture;
}

void ExpectPicture(const Picture& picture, const cdiCanvas& expected, const std::string& what)
{
    ASSERT_EQ(picture.width, expected.Width()) << what;
    ASSERT_EQ(picture.height, expected.Height()) << what;
    // Run only once the sizes match. Byte equality needs Rgb() to use the same packed
    // three-bytes-per-pixel layout as the decoded PNG.
    EXPECT_TRUE(picture.rgb == expected.Rgb()) << what;
}

} // namespace

TEST(cdiRenderCommand, FiguresCarryTheUnitTitleLabelsAndRangeAsked)
{
    TempDir dir;
    cdiScalarDataset volume(12, 10, 4);
    // For example (0,0,0) gives -6e-7 and (11,9,3) gives 5e-7*4 + 9e-8 = 2.09e-6. Each slice spans
    // a different range, so slices are told apart in the montage.
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x)
                volume.SetValue(x, y, z, (x - 6) * 1e-7 * (z + 1) + y * 1e-8);
    Write(volume, dir.File("field.dat"), false);
    // The unit comes from the sidecar, as the viewer's readout takes it.
    {
        // field.json sits beside field.dat, so the montage case expects the unit "T" although its
        // command line passes no --unit.
        std::ofstream sidecar(dir.File("field.json"));
        sidecar << "{\"Units\": \"T\"}\n";
    }
    cdiFigureOptions montage;
    montage.view.mapping = cdiPaneMapping::ZeroLevel;
    montage.view.zoomCenterX = 6;
    montage.view.zoomCenterY = 5;
    montage.colourBar = true;
    montage.sliceLabels = true;
    montage.title = "Field, 4 slices";
    montage.unit = "T";
    // Matches slice 2, a fixed range and --unit A/m^2. That case also spells the option
    // --color-bar and expects the same result as --colour-bar, and it expects ^2 to be drawn as a
    // superscript two.
    cdiFigureOptions ranged = montage;
    ranged.title.clear();
    ranged.sliceLabels = false;
    ranged.slices = {2};
    ranged.view.fixedRange = true;
    ranged.view.rangeLo = -2e-7;
    ranged.view.rangeHi = 1e-7;
    ranged.unit = "A/m\u00b2";
    cdiFigureOptions titled;
    // Takes the montage view but uses Grey mapping, slice 0 and no bar, matching a command line
    // that passes only --title.
    titled.view = montage.view;
    titled.view.mapping = cdiPaneMapping::Grey;
    titled.slices = {0};
    titled.title = "Slice 1";
    // In-plane arrows of a current that turns about the middle, in A/m².
    cdiScalarDataset jx(12, 10, 4), jy(12, 10, 4);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                // (-(y - 5), x - 6) is perpendicular to the offset (x - 6, y - 5) from (6, 5), so
                // the arrows circle that point. At (8, 5), for example, the arrow is (0, 2).
                jx.SetValue(x, y, z, -(y - 5.0));
                jy.SetValue(x, y, z, x - 6.0);
            }
    Write(jx, dir.File("Jx.dat"), false);
    Write(jy, dir.File("Jy.dat"), false);
    // Only Jx has a sidecar. The check below shows cdiValueUnit takes the unit from the file
    // beside Jx.dat and writes ^2 as a superscript two.
    std::ofstream(dir.File("Jx.json")) << "{\"Units\": \"A/m^2\"}\n";
    const cdiQuiverField field{&jx, &jy, nullptr, nullptr};
    cdiFigureOptions arrows = montage;
    arrows.arrows = &field;
    arrows.arrowUnit = cdiValueUnit(dir.File("Jx.dat"));
    EXPECT_EQ(arrows.arrowUnit, "A/m\u00b2");
    const std::string base = dir.File("field.dat") + " --size 12x10x4 -o " + dir.File("f.png");
    // The cases hold references to options that outlive the loop.
    const struct {
        std::string args;
        const cdiFigureOptions& options;
    } cases[] = {
        {base + " --zero-level --montage --colour-bar --slice-labels --title 'Field, 4 slices'",
         montage},
        {base + " --zero-level --slice 2 --color-bar --range -2e-7 1e-7 --unit A/m^2", ranged},
        {base + " --title 'Slice 1'", titled},
        {base + " --zero-level --montage --colour-bar --slice-labels --title 'Field, 4 slices' " +
             "--arrows " + dir.File("Jx.dat") + " " + dir.File("Jy.dat"),
         arrows},
    };
    for (const auto& c : cases) {
        const CommandResult result = Render(dir, c.args);
        ASSERT_EQ(result.status, 0) << c.args << ": " << result.err;
        Picture picture;
        ASSERT_TRUE(ReadPng(dir.File("f.png"), picture)) << c.args;
        ExpectPicture(picture, Figure(volume, c.options), c.args);
    }
    // The arrows are really drawn; components of other sizes are refused in one line.
    EXPECT_FALSE(Figure(volume, arrows).Rgb() == Figure(volume, montage).Rgb());
    // Two slices against the four of Jx.dat.
    Write(cdiScalarDataset(12, 10, 2), dir.File("short.dat"), false);
    const CommandResult refused =
        Render(dir, base + " --arrows " + dir.File("Jx.dat") + " " + dir.File("short.dat"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cdi render: "), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    // Another unit is another picture: the bar's text is really drawn from it.
    cdiFigureOptions otherUnit = montage;
    otherUnit.unit = "rad";
    // Only the unit differs, so any change in pixels must come from the bar's text.
    EXPECT_FALSE(Figure(volume, otherUnit).Rgb() == Figure(volume, montage).Rgb());
}

TEST(cdiRenderCommand, TextWithoutAFontFailsButAPlainPictureNeedsNone)
{
    TempDir dir;
    Write(TestVolume(), dir.File("v.dat"), false);
    // The command runs through std::system so that the shell line can begin with the CDI_FONT
    // assignment, pointed at a file that does not exist.
    const std::string noFont = "CDI_FONT=" + dir.File("missing.ttf") + " ";
    const std::string command = noFont + std::string(CDI_EXE) + " render " + dir.File("v.dat") +
                                " --size 6x5x3 -o " + dir.File("x.png");
    const std::string redirect = " >" + dir.File("out.txt") + " 2>" + dir.File("err.txt");
    int raw = std::system((command + " --colour-bar" + redirect).c_str());
    // A crash or a signal maps to -1, so it cannot pass as exit status 1.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    // The whole of stderr is compared: one line, naming the variable and its value.
    EXPECT_EQ(ReadFileText(dir.File("err.txt")),
              "cdi render: CDI_FONT is '" + dir.File("missing.ttf") + "', which cannot be read\n");
    // A missing font must not leave a partial picture behind.
    EXPECT_FALSE(std::ifstream(dir.File("x.png")).good());
    // The same command without --colour-bar needs no text, so it succeeds even though the font is
    // missing.
    raw = std::system((command + redirect).c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << ReadFileText(dir.File("err.txt"));
    EXPECT_TRUE(std::ifstream(dir.File("x.png")).good());
}

namespace {

// A NIfTI file of the volume, voxel size mm, centred as a run's copies are.
cdiPaneSpace WriteNifti(const cdiScalarDataset& volume, double mm, const std::string& name)
{
    // The file is written and then read back, so the pane space comes from the affine as stored,
    // which is what the command derives from the same file.
    cdiNiftiGeometry geometry;
    geometry.voxelMm[0] = geometry.voxelMm[1] = geometry.voxelMm[2] = mm;
    std::string error;
    EXPECT_TRUE(cdiWriteNifti(name, volume, geometry, error)) << error;
    cdiScalarDataset read;
    cdiNiftiGeometry back;
    EXPECT_TRUE(cdiReadNifti(name, read, back, error)) << error;
    EXPECT_TRUE(back.hasAffine);
    return cdiPaneSpace::FromAffine(back.affine);
}

} // namespace

TEST(cdiRenderCommand, OverlayOfAnotherSizeIsDrawnAtTheSamePlaceInMm)
{
    TempDir dir;
    // One field of view of 16 mm: a magnitude of 8 x 8 voxels, a current of
    // 4 x 4 that is strong (+-8) on its right half and weak (1) elsewhere.
    cdiScalarDataset magnitude(8, 8, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            magnitude.SetValue(x, y, 0, 10.0 + x + y);
    cdiScalarDataset jz(4, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            jz.SetValue(x, y, 0, x < 2 ? 1.0 : (y % 2 ? -8.0 : 8.0));
    const cdiPaneSpace baseSpace = WriteNifti(magnitude, 2.0, dir.File("mag.nii"));
    const cdiPaneSpace jzSpace = WriteNifti(jz, 4.0, dir.File("jz.nii"));

    cdiFigureOptions plain;
    // (4, 4) is the default centre of the 8 x 8 magnitude.
    plain.view.zoomCenterX = 4;
    plain.view.zoomCenterY = 4;
    plain.overlay = &jz;
    plain.overlayView.mapping = cdiPaneMapping::ZeroLevel;
    plain.overlayOptions.opacity = 0.6;
    plain.overlayOptions.threshold = 3.0;
    plain.space = baseSpace;
    plain.overlaySpace = jzSpace;
    cdiFigureOptions barred = plain;
    barred.colourBar = true;
    // NIfTI files carry their own sizes, so no --size is given.
    const std::string base = dir.File("mag.nii") + " --overlay " + dir.File("jz.nii") +
                             " --opacity 0.6 --threshold 3 -o " + dir.File("o.png");
    const struct {
        std::string args;
        const cdiFigureOptions& options;
    } cases[] = {{base, plain}, {base + " --colour-bar", barred}};
    for (const auto& c : cases) {
        const CommandResult result = Render(dir, c.args);
        ASSERT_EQ(result.status, 0) << c.args << ": " << result.err;
        Picture picture;
        ASSERT_TRUE(ReadPng(dir.File("o.png"), picture)) << c.args;
        ExpectPicture(picture, Figure(magnitude, c.options), c.args);
    }

    // Checked by hand on the plain picture: the left half shows the
    // magnitude alone (|Jz| = 1 is below the threshold); at the right, 60 %
    // of Jz's red or blue over the grey of the magnitude.
    ASSERT_EQ(Render(dir, base).status, 0);
    Picture picture;
    ASSERT_TRUE(ReadPng(dir.File("o.png"), picture));
    ASSERT_EQ(picture.width, 8);
    cdiPaneView greyView;
    greyView.zoomCenterX = greyView.zoomCenterY = 4;
    const cdiPaneImage grey = cdiPaneImage::Render(magnitude, greyView);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Red is taken as the grey level for all three channels of the magnitude alone.
            const int g = grey.Red(x, y);
            // Base voxel x lies in current voxel x / 2: rows 0-1 +8, 2-3 -8, ...
            const bool strong = x >= 4;
            // Base rows 0 to 1 map to current row 0 (+8), rows 2 to 3 to row 1 (-8), and so on.
            const bool positive = (y / 2) % 2 == 0;
            // The blend is 0.4 of the grey plus 0.6 of the overlay colour: red 255 for positive
            // and blue 255 for negative. With g = 100 a positive voxel gives (160, 40, 40).
            const int mixed[3] = {
                strong ? static_cast<int>(std::lround(0.4 * g + 0.6 * (positive ? 255 : 0))) : g,
                strong ? static_cast<int>(std::lround(0.4 * g)) : g,
                strong ? static_cast<int>(std::lround(0.4 * g + 0.6 * (positive ? 0 : 255))) : g};
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(picture.At(x, y, c), mixed[c]) << x << "," << y << " channel " << c;
        }

    // With a colour bar the overlay's own bar stands beside the volume's.
    cdiFigureOptions oneBar = barred;
    oneBar.overlay = nullptr;
    // The overlay's bar is what makes the barred figure wider than one without an overlay.
    EXPECT_GT(Figure(magnitude, barred).Width(), Figure(magnitude, oneBar).Width());
}

TEST(cdiRenderCommand, BadOverlaysGiveOneLineAndStatus)
{
    TempDir dir;
    Write(TestVolume(), dir.File("v.dat"), false);
    // The volume overlays itself, so any failure below comes from the option under test and not
    // from a size mismatch.
    const std::string dat = dir.File("v.dat") + " --size 6x5x3";
    const std::string out = " -o " + dir.File("x.png");
    const std::string over = " --overlay " + dir.File("v.dat");
    struct Case {
        std::string args;
        int status;
        const char* message;
    };
    // Both 1.5 and nan are refused. The overlay-size case asks for 6*5*9 = 270 values from a file
    // that holds 90.
    const Case cases[] = {
        {dat + over + " --opacity 1.5" + out, 2, "--opacity must be a number from 0 to 1"},
        {dat + over + " --opacity nan" + out, 2, "--opacity must be a number from 0 to 1"},
        {dat + over + " --threshold -1" + out, 2, "--threshold must be a number of 0 or more"},
        {dat + " --opacity 0.5" + out, 2, "--opacity needs --overlay FILE"},
        {dat + " --overlay-grey" + out, 2, "--overlay-grey needs --overlay FILE"},
        {dat + " --overlay " + dir.File("none.dat") + out, 1, "cannot open"},
        {dat + over + " --overlay-size 6x5x9" + out, 1, "fewer than Nx x Ny x Nz"},
        {dat + over + " -o " + dir.File("v.dat"), 1, "would replace"},
    };
    const std::string volume = ReadFileText(dir.File("v.dat"));
    for (const Case& c : cases) {
        const CommandResult result = Render(dir, c.args);
        EXPECT_EQ(result.status, c.status) << c.args;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args << ": " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    // No case leaves x.png behind, and the volume file is unchanged.
    EXPECT_FALSE(std::ifstream(dir.File("x.png")).good());
    EXPECT_EQ(ReadFileText(dir.File("v.dat")), volume);
}
