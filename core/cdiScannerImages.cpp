// Images a scanner reconstructed, as dcm2niix writes them: NIfTI files with BIDS sidecars.
#include "cdiScannerImages.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

constexpr double kPi = 3.14159265358979323846;
// A sidecar is a few KiB; a larger file is no sidecar (and /dev/zero must not fill memory).
constexpr std::uintmax_t MaxSidecarBytes = 16u << 20;
// Voxel sizes and affines of the two files of a pair (or two cycles) agree within this,
// relative to the largest voxel size: dcm2niix writes them in single precision.
constexpr double GeometryTolerance = 1e-4;
// A phase image's values span at least this part of their convention's range: its
// noise outside the object takes every phase.
constexpr double MinimumRangeUse = 0.5;
// Radians may overshoot pi by rounding in single precision.
constexpr double RadiansSlack = 1e-5;

// One row per known phase storage. cdiFindPhaseUnit skips a row when the values' minimum or
// maximum lies outside low..high, when whole is set but some value has a fraction, or when
// negative is set but no value is below 0. ReadCycle checks a given unit only against low..high.
struct Convention {
    cdiPhaseUnit unit;
    double low, high; // the range of the stored values
    bool whole;       // the values are whole numbers
    bool negative;    // the values reach below 0
};

// The known conventions, narrowest first.
const Convention Conventions[] = {
    {cdiPhaseUnit::Radians, -kPi - RadiansSlack, kPi + RadiansSlack, false, false},
    {cdiPhaseUnit::Signed2048, -2048.0, 2047.0, true, true},
    {cdiPhaseUnit::Unsigned4096, 0.0, 4095.0, true, false},
    {cdiPhaseUnit::Signed4096, -4096.0, 4095.0, true, true},
};

// Default stream formatting, six significant digits: 4094 prints as "4094", 0.000123456789 as
// "0.000123457".
std::string Number(double v)
{
    std::ostringstream text;
    text << v;
    return text.str();
}

std::string Quoted(const std::string& path)
{
    // Only the file name is kept, so messages read 'a.nii' rather than the whole directory path.
    return "'" + std::filesystem::path(path).filename().string() + "'";
}

std::string Joined(const std::vector<std::string>& words, const char* between)
{
    // A separator goes before every word but the first. {"ORIGINAL", "PRIMARY", "P"} joined by a
    // backslash gives ORIGINAL\PRIMARY\P, and an empty list gives "".
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i ? between : "") + words[i];
    return text;
}

std::string SizesText(const cdiImageGeometry& g)
{
    return std::to_string(g.nx) + " x " + std::to_string(g.ny) + " x " + std::to_string(g.nz);
}

// The slice plane from the direction of the affine's third column (or, for one slice
// of unknown thickness direction, the normal of the first two).
std::string SlicePlane(const cdiImageGeometry& g)
{
    // Without an affine there is nothing to judge the plane by, so the text stays empty.
    if (!g.hasAffine)
        return "";
    double n[3];
    for (int r = 0; r < 3; ++r)
        n[r] = g.affine[r][2];
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A zero column, or one holding NaN (which makes length NaN and the comparison false), counts
    // as oblique.
    if (!(length > 0.0))
        return "oblique";
    const char* planes[3] = {"sagittal", "coronal", "axial"};
    // A component whose share of the length exceeds sqrt(0.5) is within 45 degrees of that axis.
    // At most one can, since the squared shares sum to 1. Column (0.1, 0, 2.0) has length about
    // 2.0025, and 2.0 / 2.0025 ≈ 0.999, so the plane is axial.
    for (int r = 0; r < 3; ++r)
        if (std::fabs(n[r]) / length > std::sqrt(0.5))
            return planes[r];
    return "oblique";
}

// Turns the rows (axis 1) or the columns (axis 0) of a volume and its affine round.
void Reverse(cdiScalarDataset& values, cdiImageGeometry& g, int axis)
{
    const int nx = values.GetNx(), ny = values.GetNy(), nz = values.GetNz();
    for (int z = 0; z < nz; ++z)
        if (axis == 1) {
            // Only half the rows are visited, each swapped with its mirror. With an odd ny the
            // middle row stays in place.
            for (int y = 0; y < ny / 2; ++y)
                for (int x = 0; x < nx; ++x) {
                    const double v = values.GetValue(x, y, z);
                    values.SetValue(x, y, z, values.GetValue(x, ny - 1 - y, z));
                    values.SetValue(x, ny - 1 - y, z, v);
                }
        } else {
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx / 2; ++x) {
                    const double v = values.GetValue(x, y, z);
                    values.SetValue(x, y, z, values.GetValue(nx - 1 - x, y, z));
                    values.SetValue(nx - 1 - x, y, z, v);
                }
        }
    const int last = (axis == 1 ? ny : nx) - 1;
    for (int r = 0; r < 3; ++r) {
        // After reversal, new index i holds old index last - i. Its position A * (last - i) + t
        // becomes (t + last * A) - A * i, so the translation must take the old column before it is
        // negated. Example: ny = 4, column (0, 2, 0), translation (0, -10, 0) gives translation
        // (0, -4, 0) and column (0, -2, 0). New row 0 then lies at -4, where old row 3 was (-10 +
        // 3 * 2).
        g.affine[r][3] += last * g.affine[r][axis];
        g.affine[r][axis] = -g.affine[r][axis];
    }
}

} // namespace

std::string cdiPhaseUnitName(cdiPhaseUnit unit)
{
    switch (unit) {
    case cdiPhaseUnit::Found:
        return "found";
    case cdiPhaseUnit::Radians:
        return "radians";
    case cdiPhaseUnit::Signed4096:
        return "-4096..4095";
    case cdiPhaseUnit::Unsigned4096:
        return "0..4095";
    case cdiPhaseUnit::Signed2048:
        return "-2048..2047";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

bool cdiParsePhaseUnit(const std::string& text, cdiPhaseUnit& unit)
{
    // The match is exact and case-sensitive, against the same texts cdiPhaseUnitName gives. unit
    // is left as it was when nothing matches.
    for (cdiPhaseUnit u : {cdiPhaseUnit::Found, cdiPhaseUnit::Radians, cdiPhaseUnit::Signed4096,
                           cdiPhaseUnit::Unsigned4096, cdiPhaseUnit::Signed2048})
        if (text == cdiPhaseUnitName(u)) {
            unit = u;
            return true;
        }
    return false;
}

double cdiPhaseUnitTurn(cdiPhaseUnit unit)
{
    switch (unit) {
    case cdiPhaseUnit::Signed4096:
        return 8192.0;
    case cdiPhaseUnit::Unsigned4096:
    case cdiPhaseUnit::Signed2048:
        return 4096.0;
    // Radians and Found both take a full turn of 2 pi. With Found, ReadCycle's scale comes out as
    // 1, leaving values as they are.
    default:
        return 2.0 * kPi;
    }
}

cdiPhaseUnit cdiFindPhaseUnit(const cdiScalarDataset& phase, std::string& found)
{
    // The minimum starts at +infinity and the maximum at -infinity, so the first finite value sets
    // both.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    bool whole = true;
    std::size_t finite = 0;
    for (std::size_t i = 0; i < phase.Size(); ++i) {
        const double v = phase.Data()[i];
        // NaN or infinite voxels are left out of the range and the whole-number test.
        if (!std::isfinite(v))
            continue;
        ++finite;
        low = std::min(low, v);
        high = std::max(high, v);
        whole = whole && v == std::floor(v);
    }
    // An empty volume or one without finite values matches no convention.
    if (finite == 0) {
        found = "no finite values";
        return cdiPhaseUnit::Found;
    }
    found = Number(low) + " to " + Number(high) + (whole ? ", whole numbers" : "");
    // The first convention that passes both tests wins. -4096..4094, whole: radians, -2048..2047
    // and 0..4095 fail on range; -4096..4095 spans 8190 ≥ 0.5 × 8191, so Signed4096. 0..4095,
    // whole: Unsigned4096, as 4095 ≥ 2047.5. 0..2000, whole: the negative conventions need a value
    // below 0, 0..4095 is used only to 2000 < 2047.5, so Found.
    for (const Convention& c : Conventions) {
        if (low < c.low || high > c.high || (c.whole && !whole) || (c.negative && !(low < 0.0)))
            continue;
        if (high - low >= MinimumRangeUse * (c.high - c.low))
            return c.unit;
    }
    return cdiPhaseUnit::Found;
}

std::string cdiImageKindName(cdiImageKind kind)
{
    switch (kind) {
    case cdiImageKind::Magnitude:
        return "magnitude";
    case cdiImageKind::Phase:
        return "phase";
    case cdiImageKind::Real:
        return "real";
    case cdiImageKind::Imaginary:
        return "imaginary";
    default:
        return "unknown";
    }
}

cdiImageKind cdiImageSidecar::Kind() const
{
    // The value type of DICOM's ImageType (its third value and later): M, P, R, I as
    // Siemens writes them, the words as GE and Philips do.
    for (const std::string& word : imageType) {
        // The words are tried from the first on and the first recognised one decides. ORIGINAL
        // PRIMARY P ND gives Phase at "P".
        if (word == "M" || word == "MAGNITUDE" || word == "M_FFE" || word == "M_SE")
            return cdiImageKind::Magnitude;
        if (word == "P" || word == "PHASE" || word == "P_FFE" || word == "P_SE")
            return cdiImageKind::Phase;
        if (word == "R" || word == "REAL" || word == "R_FFE" || word == "R_SE")
            return cdiImageKind::Real;
        if (word == "I" || word == "IMAGINARY" || word == "I_FFE" || word == "I_SE")
            return cdiImageKind::Imaginary;
    }
    return cdiImageKind::Unknown;
}

bool cdiReadImageSidecar(std::istream& in, cdiImageSidecar& sidecar, std::string& why)
{
    // Parsing without exceptions yields a discarded value on malformed text instead of throwing.
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        why = "it is no JSON object";
        return false;
    }
    // Fields are gathered in a local copy and assigned to sidecar only when every key checks out,
    // so a rejected sidecar leaves the caller's unchanged.
    cdiImageSidecar read;
    if (json.contains("ImageType")) {
        const nlohmann::json& type = json["ImageType"];
        if (!type.is_array()) {
            why = "its ImageType is no list";
            return false;
        }
        for (const nlohmann::json& word : type) {
            if (!word.is_string()) {
                why = "its ImageType holds something other than words";
                return false;
            }
            read.imageType.push_back(word.get<std::string>());
        }
    }
    if (json.contains("EchoTime")) {
        if (!json["EchoTime"].is_number() || !std::isfinite(json["EchoTime"].get<double>())) {
            why = "its EchoTime is no number";
            return false;
        }
        // Without the key echoTime stays 0.
        read.echoTime = json["EchoTime"].get<double>();
    }
    if (json.contains("PhaseEncodingDirection")) {
        if (!json["PhaseEncodingDirection"].is_string()) {
            why = "its PhaseEncodingDirection is no text";
            return false;
        }
        read.phaseEncodingDirection = json["PhaseEncodingDirection"].get<std::string>();
    }
    if (json.contains("ImageOrientationPatientDICOM")) {
        const nlohmann::json& o = json["ImageOrientationPatientDICOM"];
        // Exactly six entries are required (row then column direction), or the whole sidecar is
        // rejected.
        if (!o.is_array() || o.size() != 6) {
            why = "its ImageOrientationPatientDICOM is not six numbers";
            return false;
        }
        for (const nlohmann::json& v : o) {
            if (!v.is_number() || !std::isfinite(v.get<double>())) {
                why = "its ImageOrientationPatientDICOM is not six numbers";
                return false;
            }
            read.orientationDicom.push_back(v.get<double>());
        }
    }
    sidecar = read;
    return true;
}

std::string cdiScannerImages::SidecarPath(const std::string& imagePath)
{
    std::string stem = imagePath;
    for (const char* ending : {".nii.gz", ".nii"}) {
        const std::string e = ending;
        // The name must be longer than the ending, so a bare ".nii" keeps it and becomes
        // ".nii.json". The comparison ignores case: "Scan.NII.GZ" gives "Scan.json", and "scan"
        // gives "scan.json".
        if (stem.size() > e.size()) {
            std::string tail = stem.substr(stem.size() - e.size());
            std::transform(tail.begin(), tail.end(), tail.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (tail == e) {
                stem.resize(stem.size() - e.size());
                break;
            }
        }
    }
    return stem + ".json";
}

bool cdiScannerImages::Fail(const std::string& line)
{
    // Stores the one-line message and returns false, so callers can end with return Fail(...).
    error = line;
    return false;
}

bool cdiScannerImages::Read(const std::string& path, cdiScannerImage& image)
{
    // Cleared first, so LastError is empty after a successful read.
    error.clear();
    if (!cdiIsNiftiName(path))
        return Fail("The image file " + Quoted(path) + " is no NIfTI file (.nii or .nii.gz).");
    const std::string sidecarPath = SidecarPath(path);
    std::error_code code;
    // With an error code, a failing filesystem query counts as a missing file.
    if (!std::filesystem::exists(path, code))
        return Fail("The image file " + Quoted(path) + " is missing.");
    const auto status = std::filesystem::status(sidecarPath, code);
    if (code || !std::filesystem::exists(status))
        return Fail("The image file " + Quoted(path) + " has no sidecar " + Quoted(sidecarPath) +
                    " beside it (dcm2niix writes it with -b y).");
    // file_size reports failure through code, which is checked too. 16u << 20 bytes is the 16 MiB
    // of the message.
    if (!std::filesystem::is_regular_file(status) ||
        std::filesystem::file_size(sidecarPath, code) > MaxSidecarBytes || code)
        return Fail("The sidecar " + Quoted(sidecarPath) +
                    " is no regular file of at most 16 MiB.");
    cdiImageSidecar sidecar;
    {
        // The stream's scope closes the sidecar before the NIfTI file is read.
        std::ifstream in(sidecarPath, std::ios::binary);
        std::string why;
        if (!in)
            return Fail("The sidecar " + Quoted(sidecarPath) + " cannot be opened.");
        if (!cdiReadImageSidecar(in, sidecar, why))
            return Fail("The sidecar " + Quoted(sidecarPath) + " cannot be used: " + why + ".");
    }
    cdiScalarDataset values;
    cdiNiftiGeometry header;
    std::string why;
    if (!cdiReadNifti(path, values, header, why))
        return Fail(why);

    cdiImageGeometry g;
    g.nx = values.GetNx();
    g.ny = values.GetNy();
    g.nz = values.GetNz();
    std::copy(header.voxelMm, header.voxelMm + 3, g.voxelMm);
    g.hasAffine = header.hasAffine;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            g.affine[r][c] = header.affine[r][c];
    // DICOM's row and column directions are in LPS; the affine is in RAS. An axis of the
    // file that runs against its DICOM direction was turned round by the converter.
    if (g.hasAffine && sidecar.orientationDicom.size() == 6) {
        // The DICOM direction's x and y are negated to bring it from LPS to RAS, then dotted with
        // the affine's column for that axis. Row (1, 0, 0) with column 0 at (-0.9, 0, 0) gives 0.9
        // and is kept. Column (0, 1, 0) with affine column 1 at (0, 0.9, 0) gives -0.9, so the
        // rows are reversed.
        for (int axis = 0; axis < 2; ++axis) {
            const double* d = sidecar.orientationDicom.data() + 3 * axis;
            const double dot =
                -d[0] * g.affine[0][axis] - d[1] * g.affine[1][axis] + d[2] * g.affine[2][axis];
            if (dot < 0.0)
                Reverse(values, g, axis);
        }
    }
    // Reverse only negates columns 0 and 1, so the third column that decides the plane is the same
    // before and after.
    g.slicePlane = SlicePlane(g);
    image.path = path;
    // Swap avoids copying the volume. image is only written here, after every check, so a failed
    // read leaves it unchanged.
    image.values.Swap(values);
    image.geometry = g;
    image.sidecar = sidecar;
    return true;
}

bool cdiScannerImages::SameGeometry(const cdiImageGeometry& a, const cdiImageGeometry& b,
                                    std::string& why)
{
    if (a.nx != b.nx || a.ny != b.ny || a.nz != b.nz) {
        why = "sizes " + SizesText(a) + " and " + SizesText(b);
        return false;
    }
    // The tolerance scales with a's largest voxel size, kept above zero by 1e-30. With 2 mm voxels
    // it is 2e-4 mm.
    const double scale = std::max({a.voxelMm[0], a.voxelMm[1], a.voxelMm[2], 1e-30});
    for (int k = 0; k < 3; ++k)
        if (std::fabs(a.voxelMm[k] - b.voxelMm[k]) > GeometryTolerance * scale) {
            why = "voxel sizes " + Number(a.voxelMm[0]) + " x " + Number(a.voxelMm[1]) + " x " +
                  Number(a.voxelMm[2]) + " mm and " + Number(b.voxelMm[0]) + " x " +
                  Number(b.voxelMm[1]) + " x " + Number(b.voxelMm[2]) + " mm";
            return false;
        }
    if (a.hasAffine != b.hasAffine) {
        why = "one has a position in its header, the other none";
        return false;
    }
    if (a.hasAffine)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                if (std::fabs(a.affine[r][c] - b.affine[r][c]) >
                    GeometryTolerance * scale * (c == 3 ? std::max({a.nx, a.ny, a.nz}) : 1)) {
                    why = "positions (their affines differ)";
                    return false;
                }
    return true;
}

bool cdiScannerImages::ReadCycle(const std::string& first, const std::string& second, Pair pair,
                                 cdiPhaseUnit unit, cdiScannerCycle& cycle)
{
    const bool polar = pair == Pair::MagnitudePhase;
    // The first file must be magnitude or real, the second phase or imaginary.
    const cdiImageKind expected[2] = {polar ? cdiImageKind::Magnitude : cdiImageKind::Real,
                                      polar ? cdiImageKind::Phase : cdiImageKind::Imaginary};
    cdiScannerImage images[2];
    const std::string* paths[2] = {&first, &second};
    for (int k = 0; k < 2; ++k) {
        // A failed Read has already set the error line.
        if (!Read(*paths[k], images[k]))
            return false;
        const cdiImageKind kind = images[k].sidecar.Kind();
        // A sidecar without ImageType does not say; the values are checked below.
        if (kind != cdiImageKind::Unknown && kind != expected[k])
            return Fail("The " + cdiImageKindName(expected[k]) + " file " + Quoted(*paths[k]) +
                        " is a " + cdiImageKindName(kind) + " image by its sidecar (ImageType " +
                        Joined(images[k].sidecar.imageType, "\\") + ").");
    }
    std::string why;
    if (!SameGeometry(images[0].geometry, images[1].geometry, why))
        return Fail("The files " + Quoted(first) + " and " + Quoted(second) +
                    " of one phase cycle disagree: " + why + ".");

    // The result is built in a local cycle. The caller's cycle is written only at the end, which
    // keeps it unchanged on every failure.
    cdiScannerCycle read;
    const cdiScalarDataset& a = images[0].values;
    const cdiScalarDataset& b = images[1].values;
    // Both volumes take the first file's sizes and spacings; SameGeometry has matched the second
    // file's sizes by now.
    if (!read.magnitude.SetSize(a.GetNx(), a.GetNy(), a.GetNz(), a.Getdelx(), a.Getdely(),
                                a.Getdelz()) ||
        !read.phase.SetSize(a.GetNx(), a.GetNy(), a.GetNz(), a.Getdelx(), a.Getdely(), a.Getdelz()))
        return Fail("Not enough memory for the images " + Quoted(first) + " and " + Quoted(second) +
                    ".");
    if (polar) {
        read.unit = unit;
        // found is filled even when a unit was given, because the range message below quotes it.
        cdiPhaseUnit seen = cdiFindPhaseUnit(b, read.found);
        if (unit == cdiPhaseUnit::Found) {
            if (seen == cdiPhaseUnit::Found)
                return Fail("The phase file " + Quoted(second) +
                            " fits no known phase convention: its values are " + read.found +
                            "; give its unit (radians, -4096..4095, 0..4095 or -2048..2047).");
            read.unit = seen;
        } else {
            // Non-finite values pass. Every finite value must lie within the given convention's
            // low..high, the radians range including its slack.
            for (const Convention& c : Conventions)
                if (c.unit == unit) {
                    bool fits = true;
                    for (std::size_t i = 0; i < b.Size() && fits; ++i)
                        fits = !std::isfinite(b.Data()[i]) ||
                               (b.Data()[i] >= c.low && b.Data()[i] <= c.high);
                    if (!fits)
                        return Fail("The phase file " + Quoted(second) + " has values " +
                                    read.found + ", outside the range of the unit " +
                                    cdiPhaseUnitName(unit) + " given for it.");
                }
        }
        // Stored steps per radian. Signed4096 gives 2 pi / 8192, so 4095 becomes about 3.1408.
        // Unsigned4096 subtracts 2048 first, so 0 becomes -pi and 4095 about 3.1401. Radians has a
        // factor of 1.
        const double perValue = 2.0 * kPi / cdiPhaseUnitTurn(read.unit);
        // 12 bits as stored have their phase 0 in the middle, where the rescaled values
        // (2 u - 4096) have theirs: both give the same phase.
        const double zero = read.unit == cdiPhaseUnit::Unsigned4096 ? 2048.0 : 0.0;
        for (std::size_t i = 0; i < a.Size(); ++i) {
            read.magnitude.Data()[i] = a.Data()[i];
            read.phase.Data()[i] = (b.Data()[i] - zero) * perValue;
        }
    } else {
        // Polar form of each voxel: re = 3, im = 4 gives magnitude 5 and phase about 0.9273; re =
        // -1, im = 0 gives phase pi. unit stays Radians and found empty.
        for (std::size_t i = 0; i < a.Size(); ++i) {
            const double re = a.Data()[i], im = b.Data()[i];
            read.magnitude.Data()[i] = std::sqrt(re * re + im * im);
            read.phase.Data()[i] = std::atan2(im, re);
        }
    }
    // Geometry and sidecar come from the magnitude or real file.
    read.geometry = images[0].geometry;
    read.sidecar = images[0].sidecar;
    cycle.magnitude.Swap(read.magnitude);
    cycle.phase.Swap(read.phase);
    cycle.unit = read.unit;
    cycle.found = read.found;
    cycle.geometry = read.geometry;
    cycle.sidecar = read.sidecar;
    return true;
}
