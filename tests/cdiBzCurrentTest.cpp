// Tests of the current from Bz alone: the closed-form cylinder with two electrodes, the keys
// and their refusals (check and process agree), the kernels, and runs on the phantom with
// the leads' field and a drift taken off.
#include "cdiBzCurrent.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "cdiConstants.h"
#include "cdiElectrodeDisk.h"
#include "cdiPhantom.h"
#include "cdiProcessor.h"
#include "cdiTestUtil.h"
#include "cdiVTKReader.h"
#include "cdiVariables.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

cdiScalarDataset ReadVolume(const std::string& path, int nx, int ny, int nz)
{
    cdiScalarDataset volume(nx, ny, nz);
    cdiVTKReader reader;
    reader.SetSize(nx, ny, nz);
    reader.SetFilename(path.c_str());
    EXPECT_EQ(reader.ReadRawBinary(volume), static_cast<long long>(nx) * ny * nz) << path;
    return volume;
}

// sqrt(mean of the squares) over the voxels where region is 1.
double RmsInside(const cdiScalarDataset& values, const cdiScalarDataset& region)
{
    double sum = 0.0;
    long long count = 0;
    for (std::size_t i = 0; i < region.Size(); ++i)
        if (region.Data()[i] == 1.0) {
            sum += values.Data()[i] * values.Data()[i];
            ++count;
        }
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> LinesAfter(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

int RunCdi(const std::string& arguments, const std::string& out)
{
    const std::string command = std::string(CDI_EXE) + " " + arguments + " >" + out + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Replaces the line of the key in the parameter file (or adds it) by "key value"; an
// empty value drops the key.
void SetKey(const std::string& path, const std::string& key, const std::string& value)
{
    std::istringstream in(ReadText(path));
    std::ostringstream out;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + " ", 0) == 0 || line == key) {
            if (!found && !value.empty())
                out << key << " " << value << "\n";
            found = true;
            continue;
        }
        out << line << "\n";
    }
    if (!found && !value.empty())
        out << key << " " << value << "\n";
    std::ofstream(path, std::ios::binary) << out.str();
}

// The relative RMS errors of a Bz-only phantom's run against its closed forms, over the
// phantom's evaluation region, and those its noise maps predict for the in-plane current.
struct BzRunErrors {
    bool ran = false;
    std::string log;
    double inPlane[2] = {0.0, 0.0};   // Jx, Jy
    double projected[2] = {0.0, 0.0}; // Jx, Jy
    double predicted[2] = {0.0, 0.0}; // Jx, Jy from sigmaJx_inplane.dat, sigmaJy_inplane.dat
    double bz = 0.0;
};

// Writes the phantom into a folder of its own, edits its keys (key, value; an empty value
// drops the key) and runs it with the noise maps.
BzRunErrors RunBzPhantom(const cdiPhantom::Options& options,
                         const std::vector<std::pair<std::string, std::string>>& keys = {})
{
    BzRunErrors errors;
    TempDir folder(true);
    std::string error;
    const cdiPhantom phantom(options);
    if (!phantom.Write(".", error)) {
        errors.log = error;
        return errors;
    }
    for (const auto& key : keys)
        SetKey(cdiPhantom::ParameterFile, key.first, key.second);
    cdiProcessor processor;
    processor.SetNoiseMaps(true);
    processor.SetNoiseReport(nullptr);
    std::ostringstream log;
    errors.ran = processor.Run(cdiPhantom::ParameterFile, log);
    errors.log = log.str();
    if (!errors.ran)
        return errors;
    const int nx = options.nx, ny = options.ny, nz = options.nz;
    const cdiScalarDataset region =
        phantom.BzEvaluationRegion(ReadVolume("bmaskBz.dat", nx, ny, nz));
    const auto relative = [&](const std::string& result, const char* truthFile) {
        const cdiScalarDataset truth = ReadVolume(truthFile, nx, ny, nz);
        cdiScalarDataset difference = ReadVolume(result, nx, ny, nz);
        difference -= truth;
        return RmsInside(difference, region) / RmsInside(truth, region);
    };
    const char* components[2] = {"Jx", "Jy"};
    for (int c = 0; c < 2; ++c) {
        const std::string name = components[c];
        errors.inPlane[c] = relative(name + "_inplane.dat", cdiPhantom::TruthFiles[c]);
        errors.projected[c] = relative(name + "_projected.dat", cdiPhantom::TruthFiles[c]);
        errors.predicted[c] =
            RmsInside(ReadVolume("sigma" + name + "_inplane.dat", nx, ny, nz), region) /
            RmsInside(ReadVolume(cdiPhantom::TruthFiles[c], nx, ny, nz), region);
    }
    errors.bz = relative("fieldBz.dat", cdiPhantom::BzTruthFile);
    return errors;
}

cdiPhantom::Options BzOptions(double noise, bool leads, bool drift)
{
    cdiPhantom::Options options;
    options.nx = 64;
    options.ny = 64;
    options.nz = 2;
    options.noise = noise;
    options.bzOnly = true;
    options.bzLeads = leads;
    options.bzBackground = drift;
    return options;
}

} // namespace

// The closed form is a current: no divergence inside, no flow through the edge away from
// the electrodes, all of the current through any chord between them, and J = curl(psi).
TEST(cdiBzCurrent, ClosedFormCylinderIsACurrentOfItsStreamFunction)
{
    const double radius = 0.02, perLength = 0.3;
    const cdiElectrodeDisk disk(0.05, 0.04, radius, 0.75 * Pi, 1.25 * Pi, perLength, 0.5);
    const double h = 1e-6;
    for (double r : {0.1, 0.5, 0.9})
        for (double angle = 0.1; angle < 2.0 * Pi; angle += 0.7) {
            const double x = 0.05 + r * radius * std::cos(angle);
            const double y = 0.04 + r * radius * std::sin(angle);
            double jx, jy, jx1, jy1, jx2, jy2;
            disk.Current(x, y, jx, jy);
            disk.Current(x + h, y, jx1, jy1);
            disk.Current(x - h, y, jx2, jy2);
            const double dJxdx = (jx1 - jx2) / (2.0 * h);
            disk.Current(x, y + h, jx1, jy1);
            disk.Current(x, y - h, jx2, jy2);
            const double dJydy = (jy1 - jy2) / (2.0 * h);
            const double scale = std::hypot(jx, jy) / radius;
            EXPECT_NEAR(dJxdx + dJydy, 0.0, 1e-5 * scale) << r << " " << angle;
            // J = (dpsi/dy, -dpsi/dx), and Bz = mu0 psi.
            const double dPsiDy =
                (disk.StreamFunction(x, y + h) - disk.StreamFunction(x, y - h)) / (2.0 * h);
            const double dPsiDx =
                (disk.StreamFunction(x + h, y) - disk.StreamFunction(x - h, y)) / (2.0 * h);
            EXPECT_NEAR(jx, dPsiDy, 1e-6 * std::hypot(jx, jy) + 1e-9);
            EXPECT_NEAR(jy, -dPsiDx, 1e-6 * std::hypot(jx, jy) + 1e-9);
            EXPECT_NEAR(disk.Bz(x, y), cdiConstants::Mu0 * disk.StreamFunction(x, y), 1e-18);
            // J = -sigma grad u.
            const double dUdx = (disk.Potential(x + h, y) - disk.Potential(x - h, y)) / (2.0 * h);
            EXPECT_NEAR(jx, -0.5 * dUdx, 1e-6 * std::hypot(jx, jy) + 1e-9);
        }
    // On the edge, away from the electrodes (at 135 and 225 degrees), J is tangential and
    // psi is constant along each arc: 0 on the long one, the current per length on the short.
    for (double degrees : {0.0, 60.0, 100.0, 150.0, 180.0, 210.0, 260.0, 320.0}) {
        const double angle = degrees * Pi / 180.0;
        const double x = 0.05 + 0.999999 * radius * std::cos(angle);
        const double y = 0.04 + 0.999999 * radius * std::sin(angle);
        double jx, jy;
        disk.Current(x, y, jx, jy);
        const double normal = jx * std::cos(angle) + jy * std::sin(angle);
        EXPECT_NEAR(normal, 0.0, 1e-3 * std::hypot(jx, jy) + 1e-6) << degrees;
        const bool shortArc = degrees > 135.0 && degrees < 225.0;
        EXPECT_NEAR(std::fabs(disk.StreamFunction(x, y)), shortArc ? perLength : 0.0,
                    1e-4 * perLength)
            << degrees;
    }
    // The horizontal diameter parts the electrodes: all of the current crosses it, downwards.
    double through = 0.0;
    const int steps = 20000;
    for (int s = 0; s < steps; ++s) {
        const double x = 0.05 - radius + (s + 0.5) * 2.0 * radius / steps;
        double jx, jy;
        disk.Current(x, 0.04, jx, jy);
        through += jy * 2.0 * radius / steps;
    }
    EXPECT_NEAR(through, -perLength, 2e-3 * perLength);
}

// The wire's field: a long straight wire gives mu0 I / (2 pi d), its sign by the right hand.
TEST(cdiBzCurrent, WireFieldIsThatOfALongStraightWire)
{
    const double current = 0.002, d = 0.01;
    const std::vector<std::array<double, 3>> wire = {{0.0, -100.0, 0.0}, {0.0, 100.0, 0.0}};
    // Current along +y; at +x the field points along -z.
    EXPECT_NEAR(cdiWirePathBz(wire, current, d, 0.0, 0.0),
                -cdiConstants::Mu0 * current / (2.0 * Pi * d), 1e-6 * 4e-8);
    EXPECT_NEAR(cdiWirePathBz(wire, current, -d, 0.0, 0.0),
                cdiConstants::Mu0 * current / (2.0 * Pi * d), 1e-6 * 4e-8);
    // Split in two segments it is the same; out of the wire's plane, only the z share.
    const std::vector<std::array<double, 3>> split = {
        {0.0, -100.0, 0.0}, {0.0, 0.3, 0.0}, {0.0, 100.0, 0.0}};
    EXPECT_NEAR(cdiWirePathBz(split, current, d, 0.0, d),
                -cdiConstants::Mu0 * current / (2.0 * Pi * d * std::sqrt(2.0)) / std::sqrt(2.0),
                1e-6 * 4e-8);
}

TEST(cdiBzCurrent, KeysAreReadOrRefused)
{
    const struct {
        const char* text;
        bool ok;
    } points[] = {{"1 2 3", true},  {" -1.5 2e1 0 ", true}, {"1 2", false}, {"1 2 3 4", false},
                  {"a b c", false}, {"1 2 nan", false},     {"", false},    {"1,2,3", false}};
    for (const auto& p : points) {
        cdiBzCurrent::Point point;
        EXPECT_EQ(cdiBzCurrent::ParsePoint(p.text, point), p.ok) << p.text;
    }
    const struct {
        const char* text;
        bool ok;
        int order;
    } orders[] = {{"", true, -1},  {"none", true, -1}, {"0", true, 0},    {"3", true, 3},
                  {"4", false, 0}, {"-1", false, 0},   {"1.5", false, 0}, {"x", false, 0}};
    for (const auto& o : orders) {
        int order = 99;
        EXPECT_EQ(cdiBzCurrent::ParseBackgroundOrder(o.text, order), o.ok) << o.text;
        if (o.ok) {
            EXPECT_EQ(order, o.order) << o.text;
        }
    }
    TempDir folder;
    const struct {
        const char* text;
        const char* error; // empty: read
        std::size_t points;
    } wires[] = {{"# leads\n0 0 0\n\n10 0 5\n", "", 2},
                 {"0 0 0\n", "it holds 1 point; a path needs at least two", 0},
                 {"", "it holds 0 points; a path needs at least two", 0},
                 {"0 0 0\n1 2\n", "line 2 is '1 2', not three numbers x y z in mm", 0}};
    for (const auto& w : wires) {
        std::ofstream(folder.File("wire.txt"), std::ios::binary) << w.text;
        std::vector<cdiBzCurrent::Point> read;
        std::string error;
        EXPECT_EQ(cdiBzCurrent::ReadWire(folder.File("wire.txt"), read, error), !*w.error)
            << w.text;
        EXPECT_EQ(error, w.error);
        EXPECT_EQ(read.size(), w.points);
    }
    std::vector<cdiBzCurrent::Point> read;
    std::string error;
    EXPECT_FALSE(cdiBzCurrent::ReadWire(folder.File("none.txt"), read, error));
    EXPECT_EQ(error, "cannot be opened");
    // A folder, or a pipe that nobody writes, is refused before it is read.
    EXPECT_FALSE(cdiBzCurrent::ReadWire(folder.Path().string(), read, error));
    EXPECT_EQ(error, "is not a regular file");
    ASSERT_EQ(mkfifo(folder.File("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(cdiBzCurrent::ReadWire(folder.File("pipe"), read, error));
    EXPECT_EQ(error, "is not a regular file");
}

// The object is the part of the mask the electrode touches; the vials are not in it.
TEST(cdiBzCurrent, ObjectIsTheMaskConnectedToTheElectrode)
{
    cdiScalarDataset mask(16, 12, 2);
    for (int z = 0; z < 2; ++z)
        for (int y = 2; y < 8; ++y)
            for (int x = 2; x < 8; ++x) {
                mask.SetValue(x, y, z, 1.0);
                mask.SetValue(x + 8, y, z, 1.0); // a vial beside it
            }
    // From just outside the square's edge: taken at the nearest voxel.
    const cdiScalarDataset object = cdiBzCurrent::ObjectOf(mask, 1, 4);
    double inside = 0.0;
    for (std::size_t i = 0; i < object.Size(); ++i)
        inside += object.Data()[i];
    EXPECT_EQ(inside, 2.0 * 36.0);
    EXPECT_EQ(object.GetValue(3, 3, 1), 1.0);
    EXPECT_EQ(object.GetValue(11, 3, 1), 0.0);
    // Too far from any voxel: nothing.
    const cdiScalarDataset none = cdiBzCurrent::ObjectOf(mask, 5, 11);
    for (std::size_t i = 0; i < none.Size(); ++i)
        ASSERT_EQ(none.Data()[i], 0.0);
    // The erosion keeps voxels whose 8 neighbours are inside: a 4 x 4 core.
    const cdiScalarDataset eroded = cdiBzCurrent::Eroded(object);
    double core = 0.0;
    for (std::size_t i = 0; i < eroded.Size(); ++i)
        core += eroded.Data()[i];
    EXPECT_EQ(core, 2.0 * 16.0);
}

// The in-plane current of a field linear in x and y is exact; the background fitted over
// the reference voxels is taken off everywhere it is asked.
TEST(cdiBzCurrent, InPlaneCurrentAndBackground)
{
    const int nx = 12, ny = 10, nz = 2;
    const double dx = 0.002, dy = 0.003;
    cdiScalarDataset bz(nx, ny, nz, dx, dy, 0.005), region(nx, ny, nz), all(nx, ny, nz),
        reference(nx, ny, nz);
    const double gx = 3e-6, gy = -2e-6; // T/m
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                bz.SetValue(x, y, z, 1e-7 + gx * x * dx + gy * y * dy);
                all.SetValue(x, y, z, 1.0);
                if (x > 0 && y > 0 && x + 1 < nx && y + 1 < ny)
                    region.SetValue(x, y, z, 1.0);
                if (x < 3)
                    reference.SetValue(x, y, z, 1.0);
            }
    cdiScalarDataset jx, jy;
    cdiBzCurrent::InPlane(bz, region, jx, jy);
    EXPECT_NEAR(jx.GetValue(5, 5, 1), gy / cdiConstants::Mu0,
                1e-9 * std::fabs(gy / cdiConstants::Mu0));
    EXPECT_NEAR(jy.GetValue(5, 5, 1), -gx / cdiConstants::Mu0,
                1e-9 * std::fabs(gx / cdiConstants::Mu0));
    EXPECT_EQ(jx.GetValue(0, 5, 1), 0.0);
    // A field of order 2 plus a current's own part inside: order 2 fitted on the left
    // columns takes the drift off and leaves the bump.
    cdiScalarDataset field(bz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                field.SetValue(x, y, z,
                               field.GetValue(x, y, z) + 1e-9 * x * y + (x >= 6 ? 5e-8 : 0.0) +
                                   1e-8 * z);
    long long fitted = 0;
    std::string error;
    ASSERT_TRUE(cdiBzCurrent::RemoveBackground(field, reference, all, 2, fitted, error)) << error;
    EXPECT_EQ(fitted, 2LL * 3 * ny);
    EXPECT_NEAR(field.GetValue(1, 4, 0), 0.0, 1e-18);
    EXPECT_NEAR(field.GetValue(8, 7, 1), 5e-8, 1e-17);
    // Too few reference voxels for the terms: refused, the field left as it was.
    cdiScalarDataset few(nx, ny, nz);
    few.SetValue(0, 0, 0, 1.0);
    few.SetValue(0, 0, 1, 1.0);
    const cdiScalarDataset before(field);
    EXPECT_FALSE(cdiBzCurrent::RemoveBackground(field, few, all, 1, fitted, error));
    EXPECT_EQ(error, "slice 0 has 1 voxels of signal outside the object, too few to fit a "
                     "background of order 1");
    for (std::size_t i = 0; i < field.Size(); ++i)
        ASSERT_EQ(field.Data()[i], before.Data()[i]);
}

// What a Bz-only run would refuse, check refuses too, with the same one line.
TEST(cdiBzCurrent, CheckAndProcessRefuseTheSameKeys)
{
    const struct {
        const char* name;
        const char* key;
        const char* value;
        const char* wireText; // written as wire.txt when not null
        const char* problem;  // the start of the one problem line; empty: none
    } cases[] = {
        {"clean", "bz_background_order", "none", nullptr, ""},
        {"electrode off the grid", "electrode_a", "500 20 0", nullptr,
         "electrode_a (500 20 0 mm) lies outside the images"},
        {"electrode not three numbers", "electrode_b", "20 30", nullptr,
         "electrode_b is '20 30'; a Bz-only run needs three numbers"},
        {"no current", "injected_current", "0", nullptr, "injected_current is 0;"},
        {"no wire file", "leads_wire_file", "none.txt", nullptr,
         "The leads' wire file 'none.txt' (leads_wire_file) cannot be opened."},
        {"malformed wire file", "leads_wire_file", "wire.txt", "1 2 3\n4 5\n",
         "The leads' wire file 'wire.txt' (leads_wire_file) line 2 is '4 5'"},
        {"background order", "bz_background_order", "5", nullptr,
         "bz_background_order is '5'; it must be none or a whole number from 0 to 3."},
    };
    TempDir reports;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        cdiPhantom::Options options;
        options.nx = 48;
        options.ny = 32;
        options.nz = 1;
        options.bzOnly = true;
        std::string error;
        ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
        const std::string cdi = folder.File(cdiPhantom::ParameterFile);
        SetKey(cdi, c.key, c.value);
        if (c.wireText)
            std::ofstream(folder.File("wire.txt"), std::ios::binary) << c.wireText;
        const std::string out = reports.File("out.txt");
        const int checked = RunCdi("check " + cdi, out);
        const std::vector<std::string> problems = LinesAfter(ReadText(out), "problem: ");
        const int processed = RunCdi("process " + cdi, out);
        const std::vector<std::string> errors = LinesAfter(ReadText(out), "ERROR: ");
        EXPECT_EQ(problems, errors);
        if (*c.problem) {
            EXPECT_EQ(checked, 1);
            EXPECT_EQ(processed, 1);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].rfind(c.problem, 0), 0u) << errors[0];
        } else {
            EXPECT_EQ(checked, 0);
            EXPECT_TRUE(errors.empty()) << errors[0];
        }
    }
}

// Both methods recover Jx and Jy of the uniform cylinder within 1.5 times the error the
// noise maps predict plus that of the same run without noise.
TEST(cdiBzCurrent, RunRecoversTheCurrentWithinItsNoise)
{
    const BzRunErrors clean = RunBzPhantom(BzOptions(0.0, false, false));
    ASSERT_TRUE(clean.ran) << clean.log;
    EXPECT_LT(clean.bz, 1e-3);
    const BzRunErrors noisy = RunBzPhantom(BzOptions(0.01, false, false));
    ASSERT_TRUE(noisy.ran) << noisy.log;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "Jx" : "Jy");
        EXPECT_LT(clean.inPlane[k], 0.01);
        EXPECT_LT(clean.projected[k], 0.1);
        ASSERT_GT(noisy.predicted[k], 0.0);
        EXPECT_LE(noisy.inPlane[k], 1.5 * noisy.predicted[k] + clean.inPlane[k]);
        EXPECT_LE(noisy.projected[k], 1.5 * noisy.predicted[k] + clean.projected[k]);
        // Not far below either: the noise maps would then overstate the noise.
        EXPECT_GE(noisy.inPlane[k], 0.5 * noisy.predicted[k]);
    }
}

// The leads' field and a drift in the data, without noise: taken off, both methods give what
// they give without them; left in, their errors grow.
TEST(cdiBzCurrent, LeadsFieldAndDriftAreTakenOff)
{
    cdiPhantom::Options options = BzOptions(0.0, false, false);
    options.nz = 1;
    const BzRunErrors clean = RunBzPhantom(options);
    ASSERT_TRUE(clean.ran) << clean.log;
    const struct {
        const char* name;
        bool leads, drift;
        std::vector<std::pair<std::string, std::string>> keys;
        bool takenOff;
    } cases[] = {
        {"leads' field taken off", true, false, {}, true},
        {"drift taken off", false, true, {}, true},
        {"both taken off", true, true, {}, true},
        {"leads' field left in", true, false, {{"leads_wire_file", ""}}, false},
        {"drift left in", false, true, {{"bz_background_order", "none"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        options.bzLeads = c.leads;
        options.bzBackground = c.drift;
        const BzRunErrors run = RunBzPhantom(options, c.keys);
        ASSERT_TRUE(run.ran) << run.log;
        EXPECT_EQ(run.log.find("The leads' field") != std::string::npos, c.leads && c.takenOff);
        EXPECT_EQ(run.log.find("A background of order 1") != std::string::npos,
                  c.drift && c.takenOff);
        for (int k = 0; k < 2; ++k) {
            if (c.takenOff) {
                EXPECT_NEAR(run.inPlane[k], clean.inPlane[k], 0.002) << k;
                EXPECT_NEAR(run.projected[k], clean.projected[k], 0.002) << k;
            }
        }
        if (!c.takenOff) {
            EXPECT_GT(run.inPlane[0] + run.inPlane[1], clean.inPlane[0] + clean.inPlane[1] + 0.05)
                << run.inPlane[0] << " " << run.inPlane[1];
        }
    }
}

// The inclusion's truth comes from the forward model on a grid five times finer: with an
// inclusion of the cylinder's own conductivity it is the closed form; with a better
// conductor inside, more current crosses it. The projected current then stays within a
// small error of that truth at zero noise (its blur at the inclusion's edge).
TEST(cdiBzCurrent, InclusionTruthFromTheFineGrid)
{
    cdiPhantom::Options options = BzOptions(0.0, false, false);
    options.nz = 1;
    const cdiPhantom closed(options);
    options.bzInclusion = 1.0;
    const cdiPhantom same(options);
    ASSERT_EQ(same.FineProblem(), "");
    options.bzInclusion = 4.0;
    const cdiPhantom better(options);
    ASSERT_EQ(better.FineProblem(), "");
    // Where the run's comparison looks: away from the edge and the electrodes.
    cdiScalarDataset mask(options.nx, options.ny, 1);
    for (int y = 0; y < options.ny; ++y)
        for (int x = 0; x < options.nx; ++x)
            if (closed.ElectrodeDisk()->Inside(x * cdiPhantom::FOV / options.nx,
                                               y * cdiPhantom::FOV / options.ny))
                mask.SetValue(x, y, 0, 1.0);
    const cdiScalarDataset region = closed.BzEvaluationRegion(mask);
    for (int q = 0; q < 3; ++q) {
        SCOPED_TRACE(q);
        const cdiScalarDataset truth = closed.BzTruth(q);
        cdiScalarDataset difference = same.BzTruth(q);
        difference -= truth;
        EXPECT_LT(RmsInside(difference, region), 0.02 * RmsInside(truth, region));
    }
    // The current through the inclusion grows with its conductivity.
    const double r = cdiPhantom::InclusionRadius * closed.Radius();
    const double ix = closed.CentreX() * cdiPhantom::FOV / options.nx +
                      cdiPhantom::InclusionOffset * closed.Radius();
    const double iy = closed.CentreY() * cdiPhantom::FOV / options.ny;
    cdiScalarDataset inside(options.nx, options.ny, 1);
    for (int y = 0; y < options.ny; ++y)
        for (int x = 0; x < options.nx; ++x)
            if (std::hypot(x * cdiPhantom::FOV / options.nx - ix,
                           y * cdiPhantom::FOV / options.ny - iy) < 0.8 * r)
                inside.SetValue(x, y, 0, 1.0);
    const auto magnitude = [&](const cdiPhantom& phantom) {
        cdiScalarDataset m;
        cdiBzCurrent::Magnitude(phantom.BzTruth(1), phantom.BzTruth(2), m);
        return RmsInside(m, inside);
    };
    EXPECT_GT(magnitude(better), 1.3 * magnitude(same));

    const BzRunErrors run = RunBzPhantom(options);
    ASSERT_TRUE(run.ran) << run.log;
    EXPECT_LT(run.projected[0], 0.15);
    EXPECT_LT(run.projected[1], 0.15);
}
