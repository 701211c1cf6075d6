// Tests of the reader of scanner images: NIfTI files with BIDS sidecars as dcm2niix writes them.
#include "cdiScannerImages.h"

#include "cdiPhantom.h"
#include "cdiTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Builds an nx x ny x nz dataset and sets each voxel to f(x, y, z), with x running fastest; the
// tests use it to write image files and to compute the values they expect back.
cdiScalarDataset Filled(int nx, int ny, int nz, const std::function<double(int, int, int)>& f)
{
    cdiScalarDataset v(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                v.SetValue(x, y, z, f(x, y, z));
    return v;
}

// A phase in whole numbers of -4096..4094 that sweeps the whole range, as noise does,
// reaching both ends (at (0, 0, 0) and (1, 1, 0)).
double StoredPhase(int x, int y, int z)
{
    // The formula alone gives even numbers from -4096 (at the origin) up to 4094, which it reaches
    // only when the sum is 4095 modulo 4096; small grids may never hit that, so one voxel is
    // pinned to the top of the range.
    if (x == 1 && y == 1 && z == 0)
        return 4094.0;
    // For example, (1, 0, 0) gives -4096 + 2 * 977 = -2142, and (1, 1, 0) would give -4096 + 2 *
    // 1308 = -1480 without the case above.
    return -4096.0 + 2.0 * ((x * 977 + y * 331 + z * 71) % 4096);
}

// The reader tells magnitude from phase by the ImageType words, "M" here and "P" or "PHASE" in the
// phase sidecar.
const char* const MagnitudeSidecar = R"({"ImageType": ["ORIGINAL", "PRIMARY", "M", "ND"]})";
const char* const PhaseSidecar = R"({"ImageType": ["ORIGINAL", "PRIMARY", "P", "ND", "PHASE"]})";

// Writes NAME.nii.gz with voxels of 1.5 x 2 x 5 mm and, unless sidecar is null, NAME.json.
std::string WriteImage(const TempDir& folder, const std::string& name,
                       const cdiScalarDataset& values, const char* sidecar, double voxelY = 2.0)
{
    // Only the voxel sizes are set; voxelY can be changed so that a test can write a second file
    // whose voxels disagree with the first.
    cdiNiftiGeometry geometry;
    geometry.voxelMm[0] = 1.5;
    geometry.voxelMm[1] = voxelY;
    geometry.voxelMm[2] = 5.0;
    std::string error;
    const std::string path = folder.File(name + ".nii.gz");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros may only be used in functions that
    // return void.
    EXPECT_TRUE(cdiWriteNifti(path, values, geometry, error)) << error;
    // The sidecar takes the image's stem with .json, which is where the reader looks for it; a
    // null sidecar leaves the image without one.
    if (sidecar)
        std::ofstream(folder.File(name + ".json")) << sidecar;
    return path;
}

// Writes the dataset's doubles in memory order, with no header and in the machine's byte order, as
// the raw input that the DICOM script is given along with the sizes.
void WriteDat(const std::string& path, const cdiScalarDataset& v)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(v.Data()),
              static_cast<std::streamsize>(v.Size() * sizeof(double)));
}

// The difference of two phases taken round the circle, in -pi..pi.
double PhaseGap(double a, double b)
{
    // std::remainder with 2 pi rounds to the nearest whole turn, so 3.1 and -3.1 give 6.2 - 2 pi,
    // about -0.083, rather than 6.2.
    return std::remainder(a - b, 2.0 * kPi);
}

} // namespace

// Each case fills a 16 x 12 x 2 grid; a unit is found only when the values fill one known range,
// and anything else comes back as Found with the description of the values.
TEST(cdiScannerImages, PhaseUnitIsFoundFromTheRangeOfTheValues)
{
    const struct {
        const char* name;
        std::function<double(int, int, int)> value;
        cdiPhaseUnit expected;
    } cases[] = {
        {"radians", [](int x, int y, int) { return std::remainder(0.37 * x + 1.1 * y, 2 * kPi); },
         cdiPhaseUnit::Radians},
        {"-4096..4095, rescaled 12 bits", StoredPhase, cdiPhaseUnit::Signed4096},
        {"0..4095, 12 bits as stored",
         [](int x, int y, int z) { return (StoredPhase(x, y, z) + 4096.0) / 2.0; },
         cdiPhaseUnit::Unsigned4096},
        {"-2048..2047", [](int x, int y, int z) { return StoredPhase(x, y, z) / 2.0; },
         cdiPhaseUnit::Signed2048},
        {"radians using a third of the turn", [](int x, int, int) { return -1.0 + 2.0 * x / 15.0; },
         cdiPhaseUnit::Found},
        {"whole numbers beyond every range",
         [](int x, int, int) { return -5000.0 + 10000.0 * (x / 15); }, cdiPhaseUnit::Found},
        {"fractions beyond pi", [](int x, int, int) { return 0.5 + x; }, cdiPhaseUnit::Found},
        {"0..4095 using a tenth", [](int x, int, int) { return 10.0 * x; }, cdiPhaseUnit::Found},
        {"radians with values that are no numbers",
         [](int x, int y, int) {
             // A NaN at x = 3 must be skipped, so the remaining values still make the case
             // radians.
             return x == 3 ? std::numeric_limits<double>::quiet_NaN()
                           : std::remainder(0.37 * x + 1.1 * y, 2 * kPi);
         },
         cdiPhaseUnit::Radians},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string found;
        // The description of the values is streamed on failure, and every case, found or not, must
        // produce one.
        EXPECT_EQ(cdiFindPhaseUnit(Filled(16, 12, 2, c.value), found), c.expected) << found;
        EXPECT_FALSE(found.empty());
    }
    // StoredPhase on this grid reaches both its ends, so the description gives -4096 and 4094, and
    // not 4095.
    std::string found;
    cdiFindPhaseUnit(Filled(16, 12, 2, StoredPhase), found);
    EXPECT_EQ(found, "-4096 to 4094, whole numbers");
    // With no finite value there is no range to judge, and the description says so instead of
    // printing NaN.
    cdiFindPhaseUnit(
        Filled(2, 2, 1, [](int, int, int) { return std::numeric_limits<double>::quiet_NaN(); }),
        found);
    EXPECT_EQ(found, "no finite values");
}

// A turn is one full circle in the unit: 8192 for -4096..4095, since one step there is 2 pi /
// 8192, and 4096 for both 12-bit forms.
TEST(cdiScannerImages, PhaseUnitsHaveNamesAndTurns)
{
    const struct {
        cdiPhaseUnit unit;
        const char* name;
        double turn;
    } units[] = {{cdiPhaseUnit::Radians, "radians", 2 * kPi},
                 {cdiPhaseUnit::Signed4096, "-4096..4095", 8192.0},
                 {cdiPhaseUnit::Unsigned4096, "0..4095", 4096.0},
                 {cdiPhaseUnit::Signed2048, "-2048..2047", 4096.0},
                 {cdiPhaseUnit::Found, "found", 2 * kPi}};
    for (const auto& u : units) {
        EXPECT_EQ(cdiPhaseUnitName(u.unit), u.name);
        // Each name must parse back to its own unit, so the names and the parser must agree.
        cdiPhaseUnit parsed = cdiPhaseUnit::Found;
        EXPECT_TRUE(cdiParsePhaseUnit(u.name, parsed)) << u.name;
        EXPECT_EQ(parsed, u.unit) << u.name;
        EXPECT_DOUBLE_EQ(cdiPhaseUnitTurn(u.unit), u.turn) << u.name;
    }
    cdiPhaseUnit unit = cdiPhaseUnit::Radians;
    // The parser refuses anything but the exact names, including a name that differs only by its
    // capital letter, and it leaves the unit it was given as it was.
    for (const char* bad : {"degrees", "", "Radians", "4096"}) {
        EXPECT_FALSE(cdiParsePhaseUnit(bad, unit)) << bad;
        EXPECT_EQ(unit, cdiPhaseUnit::Radians);
    }
}

// The kind is read from the ImageType words: "P" or "PHASE" gives phase and "M" magnitude even
// beside "M_FFE". A sidecar without ImageType is still read, with an unknown kind.
TEST(cdiScannerImages, SidecarsTellTheKindOfImage)
{
    const struct {
        const char* json;
        cdiImageKind kind;
    } cases[] = {
        {R"({"ImageType": ["ORIGINAL", "PRIMARY", "P", "ND"]})", cdiImageKind::Phase},
        {R"({"ImageType": ["ORIGINAL", "PRIMARY", "M", "ND", "NORM"]})", cdiImageKind::Magnitude},
        {R"({"ImageType": ["ORIGINAL", "PRIMARY", "M_FFE", "M", "FFE"]})", cdiImageKind::Magnitude},
        {R"({"ImageType": ["ORIGINAL", "PRIMARY", "PHASE"]})", cdiImageKind::Phase},
        {R"({"ImageType": ["ORIGINAL", "PRIMARY", "REAL"]})", cdiImageKind::Real},
        {R"({"ImageType": ["ORIGINAL", "PRIMARY", "I", "ND"]})", cdiImageKind::Imaginary},
        {R"({"EchoTime": 0.01})", cdiImageKind::Unknown},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.json);
        cdiImageSidecar sidecar;
        std::string why;
        ASSERT_TRUE(cdiReadImageSidecar(in, sidecar, why)) << c.json << ": " << why;
        EXPECT_EQ(sidecar.Kind(), c.kind) << c.json;
    }
    // The known fields are taken, and an unknown key holding a nested object and list is skipped
    // without failing the read.
    std::istringstream full(R"({"EchoTime": 0.0123, "PhaseEncodingDirection": "j-",
        "ImageOrientationPatientDICOM": [1, 0, 0, 0, 0.5, -0.5], "Other": {"a": [1]}})");
    cdiImageSidecar sidecar;
    std::string why;
    ASSERT_TRUE(cdiReadImageSidecar(full, sidecar, why)) << why;
    EXPECT_DOUBLE_EQ(sidecar.echoTime, 0.0123);
    EXPECT_EQ(sidecar.phaseEncodingDirection, "j-");
    EXPECT_EQ(sidecar.orientationDicom, (std::vector<double>{1, 0, 0, 0, 0.5, -0.5}));
}

// Each bad sidecar is refused with a fixed reason that is matched exactly, so these texts can be
// embedded in a longer error.
TEST(cdiScannerImages, SidecarsThatAreNoneAreRefusedWithTheReason)
{
    const struct {
        const char* json;
        const char* why;
    } cases[] = {
        {"not json at all", "it is no JSON object"},
        {"[1, 2]", "it is no JSON object"},
        {R"({"ImageType": "P"})", "its ImageType is no list"},
        {R"({"ImageType": ["P", 3]})", "its ImageType holds something other than words"},
        {R"({"EchoTime": "short"})", "its EchoTime is no number"},
        {R"({"PhaseEncodingDirection": 1})", "its PhaseEncodingDirection is no text"},
        {R"({"ImageOrientationPatientDICOM": [1, 0, 0]})",
         "its ImageOrientationPatientDICOM is not six numbers"},
        {R"({"ImageOrientationPatientDICOM": [1, 0, 0, 0, 1, "x"]})",
         "its ImageOrientationPatientDICOM is not six numbers"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.json);
        cdiImageSidecar sidecar;
        // A preset field must survive the refusal, so the reader does not fill in the sidecar
        // before the whole JSON has been checked.
        sidecar.phaseEncodingDirection = "kept";
        std::string why;
        EXPECT_FALSE(cdiReadImageSidecar(in, sidecar, why)) << c.json;
        EXPECT_EQ(why, c.why) << c.json;
        EXPECT_EQ(sidecar.phaseEncodingDirection, "kept");
    }
}

// One phase is written in three units, and each one must be read back to the same angle in
// radians.
TEST(cdiScannerImages, PairsGiveMagnitudeAndPhaseInRadians)
{
    TempDir folder;
    const int nx = 16, ny = 12, nz = 2;
    const cdiScalarDataset magnitude =
        Filled(nx, ny, nz, [](int x, int y, int z) { return 10.0 + x + 100.0 * y + z; });
    const cdiScalarDataset stored = Filled(nx, ny, nz, StoredPhase);
    const std::string m = WriteImage(folder, "m", magnitude, MagnitudeSidecar);
    const std::string p = WriteImage(folder, "p", stored, PhaseSidecar);
    // The same phase as 0..4095, and as radians.
    const std::string u = WriteImage(
        folder, "u",
        Filled(nx, ny, nz, [](int x, int y, int z) { return (StoredPhase(x, y, z) + 4096) / 2; }),
        PhaseSidecar);
    // s * pi / 4096 keeps the values inside -pi..pi, so the range can be recognised as radians.
    const std::string r = WriteImage(
        folder, "r",
        Filled(nx, ny, nz, [](int x, int y, int z) { return StoredPhase(x, y, z) * kPi / 4096; }),
        PhaseSidecar);
    const struct {
        const char* name;
        std::string phaseFile;
        cdiPhaseUnit given, used;
    } cases[] = {{"-4096..4095 found", p, cdiPhaseUnit::Found, cdiPhaseUnit::Signed4096},
                 {"-4096..4095 given", p, cdiPhaseUnit::Signed4096, cdiPhaseUnit::Signed4096},
                 {"0..4095 found", u, cdiPhaseUnit::Found, cdiPhaseUnit::Unsigned4096},
                 {"radians found", r, cdiPhaseUnit::Found, cdiPhaseUnit::Radians}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cdiScannerImages reader;
        cdiScannerCycle cycle;
        ASSERT_TRUE(reader.ReadCycle(m, c.phaseFile, cdiScannerImages::Pair::MagnitudePhase,
                                     c.given, cycle))
            << reader.LastError();
        EXPECT_EQ(cycle.unit, c.used);
        ASSERT_EQ(cycle.phase.GetNx(), nx);
        ASSERT_EQ(cycle.phase.GetNy(), ny);
        ASSERT_EQ(cycle.phase.GetNz(), nz);
        // The y voxel size of 2 mm written by WriteImage has to reach the dataset's spacing.
        EXPECT_DOUBLE_EQ(cycle.phase.Getdely(), 2.0);
        for (std::size_t i = 0; i < cycle.phase.Size(); ++i) {
            const double expected = stored.Data()[i] * kPi / 4096;
            // The comparison is taken round the circle, because 0..4095 may map to angles a whole
            // turn away from stored * pi / 4096. The two checks after it then require the result
            // to be wrapped into -pi..pi.
            ASSERT_NEAR(PhaseGap(cycle.phase.Data()[i], expected), 0.0, 1e-6) << i;
            ASSERT_GE(cycle.phase.Data()[i], -kPi - 1e-5) << i;
            ASSERT_LE(cycle.phase.Data()[i], kPi + 1e-5) << i;
            ASSERT_EQ(cycle.magnitude.Data()[i], magnitude.Data()[i]) << i;
        }
    }
    // Real and imaginary parts give the magnitude and the angle.
    const cdiScalarDataset re = Filled(nx, ny, nz, [](int x, int y, int) { return x - 7.5 + y; });
    const cdiScalarDataset im = Filled(nx, ny, nz, [](int, int y, int z) { return y - 5.0 * z; });
    cdiScannerImages reader;
    cdiScannerCycle cycle;
    // Here the real image's ImageType holds "R", not "REAL" as in the sidecar test above.
    ASSERT_TRUE(reader.ReadCycle(
        WriteImage(folder, "re", re, R"({"ImageType": ["ORIGINAL", "PRIMARY", "R"]})"),
        WriteImage(folder, "im", im, R"({"ImageType": ["ORIGINAL", "PRIMARY", "I"]})"),
        cdiScannerImages::Pair::RealImaginary, cdiPhaseUnit::Found, cycle))
        << reader.LastError();
    for (std::size_t i = 0; i < re.Size(); ++i) {
        // The reader must produce exactly hypot and atan2 of the stored parts, so the comparison
        // is made to double precision.
        EXPECT_DOUBLE_EQ(cycle.magnitude.Data()[i], std::hypot(re.Data()[i], im.Data()[i])) << i;
        EXPECT_DOUBLE_EQ(cycle.phase.Data()[i], std::atan2(im.Data()[i], re.Data()[i])) << i;
    }
}

// Each case must fail with a message that contains the expected text on one line, while leaving
// the cycle's earlier contents unchanged.
TEST(cdiScannerImages, BadPairsGiveOneLineAndLeaveTheCycleAsItWas)
{
    TempDir folder;
    const int nx = 16, ny = 12, nz = 2;
    const cdiScalarDataset magnitude = Filled(nx, ny, nz, [](int x, int, int) { return 1.0 + x; });
    const cdiScalarDataset stored = Filled(nx, ny, nz, StoredPhase);
    const std::string m = WriteImage(folder, "m", magnitude, MagnitudeSidecar);
    const std::string p = WriteImage(folder, "p", stored, PhaseSidecar);
    const struct {
        const char* name;
        std::string first, second;
        cdiPhaseUnit unit;
        const char* error;
    } cases[] = {
        {"phase without its sidecar", m, WriteImage(folder, "nosidecar", stored, nullptr),
         cdiPhaseUnit::Found,
         "The image file 'nosidecar.nii.gz' has no sidecar 'nosidecar.json' beside it"},
        {"phase file that is a magnitude", m,
         WriteImage(folder, "mag2", magnitude, MagnitudeSidecar), cdiPhaseUnit::Found,
         "The phase file 'mag2.nii.gz' is a magnitude image by its sidecar (ImageType "
         "ORIGINAL\\PRIMARY\\M\\ND)."},
        {"magnitude file that is a phase", p, p, cdiPhaseUnit::Found,
         "The magnitude file 'p.nii.gz' is a phase image by its sidecar"},
        {"sizes that disagree", m,
         WriteImage(folder, "short", Filled(nx, ny - 2, nz, StoredPhase), PhaseSidecar),
         cdiPhaseUnit::Found,
         "The files 'm.nii.gz' and 'short.nii.gz' of one phase cycle disagree: sizes 16 x 12 x 2 "
         "and 16 x 10 x 2."},
        {"voxel sizes that disagree", m, WriteImage(folder, "wide", stored, PhaseSidecar, 2.5),
         cdiPhaseUnit::Found, "disagree: voxel sizes 1.5 x 2 x 5 mm and 1.5 x 2.5 x 5 mm."},
        {"phase of no known convention", m,
         WriteImage(folder, "odd",
                    Filled(nx, ny, nz, [](int x, int, int) { return x < 8 ? -5000.0 : 5000.0; }),
                    PhaseSidecar),
         cdiPhaseUnit::Found,
         "The phase file 'odd.nii.gz' fits no known phase convention: its values are -5000 to "
         "5000, whole numbers; give its unit"},
        {"unit given that the values do not fit", m, p, cdiPhaseUnit::Radians,
         "The phase file 'p.nii.gz' has values -4096 to 4094, whole numbers, outside the range of "
         "the unit radians given for it."},
        {"cycle missing", m, folder.File("missing.nii.gz"), cdiPhaseUnit::Found,
         "The image file 'missing.nii.gz' is missing."},
        {"no NIfTI name", m, folder.File("p.json"), cdiPhaseUnit::Found,
         "The image file 'p.json' is no NIfTI file (.nii or .nii.gz)."},
        {"sidecar that is no JSON", m,
         WriteImage(folder, "garbled", stored, "{\"ImageType\": [\"P\""), cdiPhaseUnit::Found,
         "The sidecar 'garbled.json' cannot be used: it is no JSON object."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cdiScannerImages reader;
        cdiScannerCycle cycle;
        // A 1 x 1 x 1 magnitude holding 42 and the text "earlier" mark the cycle, so that any
        // write into it during a failed read is caught.
        cycle.magnitude.SetSize(1, 1, 1);
        cycle.magnitude.SetValue(0, 0, 0, 42.0);
        cycle.found = "earlier";
        EXPECT_FALSE(reader.ReadCycle(c.first, c.second, cdiScannerImages::Pair::MagnitudePhase,
                                      c.unit, cycle));
        const std::string& error = reader.LastError();
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(cycle.magnitude.GetNx(), 1);
        EXPECT_EQ(cycle.magnitude.GetValue(0, 0, 0), 42.0);
        EXPECT_EQ(cycle.found, "earlier");
    }
}

// dcm2niix stores a DICOM image's rows bottom up and says where they ran in the sidecar's
// ImageOrientationPatientDICOM: the reader turns each axis that runs against it.
TEST(cdiScannerImages, AxesComeInTheDicomOrderThatTheSidecarGives)
{
    // Every voxel holds x + 10y, so each flip shows up as a swapped value.
    TempDir folder;
    const int nx = 4, ny = 3;
    // The files of cdiWriteNifti run columns to +x (right) and rows to -y (RAS).
    const cdiScalarDataset values = Filled(nx, ny, 1, [](int x, int y, int) { return x + 10 * y; });
    const struct {
        // An empty orientation adds no key at all; each of the other strings is spliced in after
        // ImageType to complete the JSON.
        const char* orientation; // DICOM's row and column directions, LPS
        bool flipX, flipY;
    } cases[] = {{"", false, false},
                 {R"(, "ImageOrientationPatientDICOM": [-1, 0, 0, 0, 1, 0])", false, false},
                 {R"(, "ImageOrientationPatientDICOM": [1, 0, 0, 0, 1, 0])", true, false},
                 {R"(, "ImageOrientationPatientDICOM": [-1, 0, 0, 0, -1, 0])", false, true},
                 {R"(, "ImageOrientationPatientDICOM": [1, 0, 0, 0, -1, 0])", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const std::string sidecar =
            std::string(R"({"ImageType": ["ORIGINAL", "PRIMARY", "M"])") + c.orientation + "}";
        const std::string path = WriteImage(folder, "image", values, sidecar.c_str());
        cdiScannerImages reader;
        cdiScannerImage plain, image;
        // An image with an empty sidecar has no orientation, so it is read unflipped and serves as
        // the reference for values and position.
        ASSERT_TRUE(reader.Read(WriteImage(folder, "plain", values, "{}"), plain));
        ASSERT_TRUE(reader.Read(path, image)) << reader.LastError();
        EXPECT_EQ(image.geometry.slicePlane, "axial");
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // A flipped axis reads from the other end, so with nx = 4, x = 0 is compared with
                // fx = 3.
                const int fx = c.flipX ? nx - 1 - x : x, fy = c.flipY ? ny - 1 - y : y;
                ASSERT_EQ(image.values.GetValue(x, y, 0), values.GetValue(fx, fy, 0))
                    << x << ", " << y;
                // Each voxel keeps its place in the scanner's space.
                for (int r = 0; r < 3; ++r) {
                    const double* a = image.geometry.affine[r];
                    const double* b = plain.geometry.affine[r];
                    // With z = 0, only the x, y and offset columns of each affine row matter; the
                    // reader must change the affine along with the flip, so that voxel (x, y)
                    // lands where (fx, fy) lies in the unflipped image.
                    EXPECT_NEAR(a[0] * x + a[1] * y + a[3], b[0] * fx + b[1] * fy + b[3], 1e-9);
                }
            }
    }
}

// A real round trip through the field's own tools: the phantom's images written as DICOM
// series with a 12-bit phase (pydicom), converted by dcm2niix, read back. The phase
// comes back within half a step of 12 bits, pi/4096, and the phase difference of two
// cycles, which carries the current, within a whole step.
TEST(cdiScannerImages, DicomSeriesThroughDcm2niixComeBackWithinTwelveBitSteps)
{
    TempDir folder;
    cdiPhantom::Options options;
    options.nx = 96;
    options.ny = 80;
    options.nz = 2;
    // The fovY of 0.09 m, over 80 rows, gives rows of 1.125 mm, which differ from the columns, so
    // a swapped x and y spacing would fail the checks below.
    options.noise = 0.01; // the noise outside the object fills the phase's range
    options.fovY = 0.09;
    const cdiPhantom phantom(options);
    cdiScannerCycle cycles[2];
    cdiScalarDataset phases[2];
    for (int c = 0; c < 2; ++c) {
        cdiScalarDataset re, im;
        // Each of the two cycles has its own real and imaginary images, and magnitude and phase
        // are derived from them, just as ReadCycle does from such a pair.
        phantom.Images('x', c + 1, re, im);
        // Copies made by construction: assignment takes values between equal sizes only.
        cdiScalarDataset magnitude(re), phase(re);
        for (std::size_t i = 0; i < re.Size(); ++i) {
            magnitude.Data()[i] = std::hypot(re.Data()[i], im.Data()[i]);
            phase.Data()[i] = std::atan2(im.Data()[i], re.Data()[i]);
        }
        const std::string n = std::to_string(c + 1);
        WriteDat(folder.File("mag" + n + ".dat"), magnitude);
        WriteDat(folder.File("phase" + n + ".dat"), phase);
        const double mm = 1000.0;
        std::ostringstream command;
        // The script gets the grid size, the voxel sizes in mm (metres times 1000), the two raw
        // files, the output folder and the series names; the NIfTI files read below are named
        // after those series.
        command << CDI_PYTHON << " " << CDI_SOURCE_DIR << "/tests/support/cdi_dicom_series.py "
                << options.nx << " " << options.ny << " " << options.nz << " "
                << cdiPhantom::FOV / options.nx * mm << " " << options.fovY / options.ny * mm << " "
                << cdiPhantom::SliceThickness * mm << " " << folder.File("mag" + n + ".dat") << " "
                << folder.File("phase" + n + ".dat") << " " << folder.File("nifti") << " magBx" << n
                << " phaseBx" << n;
        const CommandResult result = RunCaptured(command.str(), folder);
        ASSERT_EQ(result.status, 0) << result.out << result.err;

        cdiScannerImages reader;
        ASSERT_TRUE(reader.ReadCycle(folder.File("nifti/magBx" + n + ".nii.gz"),
                                     folder.File("nifti/phaseBx" + n + ".nii.gz"),
                                     cdiScannerImages::Pair::MagnitudePhase, cdiPhaseUnit::Found,
                                     cycles[c]))
            << reader.LastError();
        const cdiScannerCycle& cycle = cycles[c];
        // The noise outside the object fills the phase's range, which is what makes the
        // -4096..4095 unit recognisable when it is detected.
        EXPECT_EQ(cycle.unit, cdiPhaseUnit::Signed4096) << cycle.found;
        EXPECT_EQ(cycle.geometry.slicePlane, "axial");
        ASSERT_EQ(cycle.phase.GetNx(), options.nx);
        ASSERT_EQ(cycle.phase.GetNy(), options.ny);
        ASSERT_EQ(cycle.phase.GetNz(), options.nz);
        EXPECT_NEAR(cycle.phase.Getdelx(), cdiPhantom::FOV / options.nx * mm, 1e-4);
        EXPECT_NEAR(cycle.phase.Getdely(), options.fovY / options.ny * mm, 1e-4);
        EXPECT_NEAR(cycle.phase.Getdelz(), cdiPhantom::SliceThickness * mm, 1e-4);

        // Single precision in the NIfTI file adds a little to the half step.
        const double halfStep = kPi / 4096 + 1e-6;
        // The tolerance is half of one 12-bit step of the largest magnitude, plus 1e-4; a largest
        // value of 2.0, for example, gives about 2.44e-4 + 1e-4.
        const double magnitudeStep = 1.0e-4 + [&] {
            double largest = 0.0;
            for (std::size_t i = 0; i < magnitude.Size(); ++i)
                largest = std::max(largest, magnitude.Data()[i]);
            return largest / 4095 / 2 * (1 + 1e-6);
        }();
        double worstPhase = 0.0;
        for (int z = 0; z < options.nz; ++z)
            for (int y = 0; y < options.ny; ++y)
                for (int x = 0; x < options.nx; ++x) {
                    // Rows and columns as the phantom has them: a wrong axis shows at once.
                    worstPhase =
                        std::max(worstPhase, std::fabs(PhaseGap(cycle.phase.GetValue(x, y, z),
                                                                phase.GetValue(x, y, z))));
                    ASSERT_NEAR(cycle.magnitude.GetValue(x, y, z), magnitude.GetValue(x, y, z),
                                magnitudeStep)
                        << x << ", " << y << ", " << z;
                }
        EXPECT_LE(worstPhase, halfStep);
        // A quarter of the half step is used as the floor: an error of nothing at all would mean
        // the phase was not put through 12 bits.
        EXPECT_GT(worstPhase, 0.25 * halfStep) << "the phase must have been quantised";
        // The true phase is kept for the difference check below by swapping it in, because
        // assignment needs equal sizes and phases[c] starts out empty.
        phases[c].Swap(phase);
        std::cout << "cycle " << n << ": phase " << cycle.found << ", largest error " << worstPhase
                  << " rad (half step " << kPi / 4096 << ")\n";
    }
    std::string why;
    // Both cycles must share one geometry, or a voxel-by-voxel difference would mean nothing.
    EXPECT_TRUE(cdiScannerImages::SameGeometry(cycles[0].geometry, cycles[1].geometry, why)) << why;
    double worstDifference = 0.0;
    // Each read phase is off by at most half a step, so their difference may be off by a whole
    // step, 2 pi / 4096, plus a small single-precision slack.
    for (std::size_t i = 0; i < phases[0].Size(); ++i) {
        const double read = PhaseGap(cycles[1].phase.Data()[i], cycles[0].phase.Data()[i]);
        const double truth = PhaseGap(phases[1].Data()[i], phases[0].Data()[i]);
        worstDifference = std::max(worstDifference, std::fabs(PhaseGap(read, truth)));
    }
    EXPECT_LE(worstDifference, 2 * kPi / 4096 + 2e-6);
    std::cout << "phase difference: largest error " << worstDifference << " rad (step "
              << 2 * kPi / 4096 << ")\n";
}
