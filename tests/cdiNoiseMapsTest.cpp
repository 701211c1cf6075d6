// Tests of the run's noise: the noise measured on phantoms of known noise, the maps
// against the spread of many noise seeds, and a run without the maps left as it was.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cdiFFT.h"
#include "cdiPhantom.h"
#include "cdiProcessor.h"
#include "cdiRunControl.h"
#include "cdiRunFiles.h"
#include "cdiRunRecord.h"
#include "cdiTestUtil.h"
#include "cdiVTKReader.h"
#include "cdiVariables.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// Noise seeds of the Monte Carlo test: the relative spread of a standard deviation
// from n samples is 1 / sqrt(2 (n - 1)), 11 % for 40. A run takes well under a second,
// also under the sanitizers, so all of them run everywhere.
constexpr int MonteCarloSeeds = 40;

std::vector<double> ReadValues(const std::string& name, int nx, int ny, int nz)
{
    cdiScalarDataset volume(nx, ny, nz);
    cdiVTKReader reader;
    reader.SetSize(nx, ny, nz);
    reader.SetFilename(name.c_str());
    EXPECT_EQ(reader.ReadRawBinary(volume), static_cast<long long>(nx) * ny * nz) << name;
    return std::vector<double>(volume.Data(), volume.Data() + volume.Size());
}

std::string FileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the phantom into the current folder and runs it there; the log is returned.
std::string RunPhantom(const cdiPhantom::Options& options, bool maps, cdiProcessor& processor,
                       cdiRunControl* control = nullptr)
{
    std::string error;
    EXPECT_TRUE(cdiPhantom(options).Write(".", error)) << error;
    processor.SetNoiseMaps(maps);
    processor.SetNoiseReport(nullptr);
    std::ostringstream log;
    EXPECT_TRUE(processor.Run(cdiPhantom::ParameterFile, log, control)) << log.str();
    return log.str();
}

double Wrapped(double phase)
{
    return phase - 2.0 * Pi * std::round(phase / (2.0 * Pi));
}

// The value below which the given fraction of the values lie.
double Quantile(std::vector<double> values, double fraction)
{
    const std::size_t at = static_cast<std::size_t>(fraction * (values.size() - 1));
    std::nth_element(values.begin(), values.begin() + at, values.end());
    return values[at];
}

cdiPhantom::Options Phantom(int nx, int ny, int nz, double noise, unsigned seed)
{
    cdiPhantom::Options options;
    options.nx = nx;
    options.ny = ny;
    options.nz = nz;
    options.noise = noise;
    options.seed = seed;
    return options;
}

} // namespace

// Without added noise the raw files still hold the k-space rounded to 16-bit whole
// numbers: a rounding error uniform in -1/2..1/2 (variance 1/12) in every sample of
// both parts, which the unscaled transform sums over nx ny samples. So the noise
// measured in a noise-free phantom is not zero but this floor, sqrt(nx ny / 12); with
// added noise the SNR is that of the phantom, 1 / noise.
TEST(cdiNoiseMaps, MeasuredNoiseIsTheRoundingFloorOrThePhantomsNoise)
{
    const struct {
        int nx, ny;
        double noise;
    } cases[] = {{64, 64, 0.0}, {128, 64, 0.0}, {64, 64, 0.005}, {64, 64, 0.05}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny) + ", noise " +
                     std::to_string(c.noise));
        TempDir folder(true);
        cdiProcessor processor;
        RunPhantom(Phantom(c.nx, c.ny, 4, c.noise, 3), false, processor);
        const cdiNoiseSummary& noise = processor.GetNoise();
        ASSERT_EQ(noise.images.size(), 4u);
        EXPECT_EQ(noise.box.Voxels(), 31 * 31);
        EXPECT_FALSE(noise.maps);
        const char* names[] = {"Bx", "Bx", "By", "By"};
        for (std::size_t i = 0; i < noise.images.size(); ++i) {
            const cdiImageNoise& image = noise.images[i];
            EXPECT_EQ(image.dataset, names[i]);
            EXPECT_EQ(image.cycle, static_cast<int>(i % 2) + 1);
            EXPECT_GT(image.maskVoxels, 1000);
            // 2 x 961 values: the estimate's standard error is about 1.6 %.
            if (c.noise == 0.0)
                EXPECT_NEAR(image.sigma, std::sqrt(c.nx * c.ny / 12.0),
                            0.08 * std::sqrt(c.nx * c.ny / 12.0))
                    << i;
            else
                EXPECT_NEAR(image.Snr(), 1.0 / c.noise, 0.06 / c.noise) << i;
        }
    }
}

// Many runs of one phantom that differ only in the seed of their noise: per voxel, the
// spread of the field (the phase difference over k) and of Jz across the runs is what
// the maps predict, inside the masks. By is turned a quarter turn and both datasets
// are shifted, so that the maps must follow the images' orientation.
TEST(cdiNoiseMaps, MapsMatchTheSpreadOfManyNoiseSeeds)
{
    const int nx = 64, ny = 64, nz = 4, seeds = MonteCarloSeeds;
    const std::size_t n = static_cast<std::size_t>(nx) * ny * nz;
    const double k = cdiPhantom::Gamma * 6.283185308 * cdiPhantom::Tc;
    const double noise = 0.02;
    auto options = [&](double level, unsigned seed) {
        cdiPhantom::Options o = Phantom(nx, ny, nz, level, seed);
        o.rotateBy = true;
        const double bx[3] = {3.0, -2.0, 1.0}, by[3] = {-1.6, 2.5, 0.0};
        std::copy(bx, bx + 3, o.translateBx);
        std::copy(by, by + 3, o.translateBy);
        return o;
    };

    // The noise-free run gives the reference phase differences and Jz.
    std::vector<double> referenceBx(n), referenceBy(n), referenceJz;
    {
        TempDir folder(true);
        cdiProcessor processor;
        RunPhantom(options(0.0, 1), false, processor);
        const auto bx1 = ReadValues("phasBxc1.dat", nx, ny, nz);
        const auto bx2 = ReadValues("phasBxc2.dat", nx, ny, nz);
        const auto by1 = ReadValues("phasByc1.dat", nx, ny, nz);
        const auto by2 = ReadValues("phasByc2.dat", nx, ny, nz);
        for (std::size_t i = 0; i < n; ++i) {
            referenceBx[i] = bx2[i] - bx1[i];
            referenceBy[i] = by1[i] - by2[i];
        }
        referenceJz = ReadValues("Jz.dat", nx, ny, nz);
    }

    // Per voxel: sums of the deviations and of their squares, of the maps' variances,
    // and in how many runs the map was above 0 (inside the masks).
    struct Spread {
        std::vector<double> sum, squares, predicted;
        std::vector<int> inside;
        explicit Spread(std::size_t size) : sum(size), squares(size), predicted(size), inside(size)
        {
        }
        void Add(std::size_t i, double deviation, double sigma)
        {
            sum[i] += deviation;
            squares[i] += deviation * deviation;
            predicted[i] += sigma * sigma;
            inside[i] += sigma > 0.0;
        }
    };
    Spread bx(n), by(n), jz(n);
    for (int seed = 1; seed <= seeds; ++seed) {
        TempDir folder(true);
        cdiProcessor processor;
        RunPhantom(options(noise, static_cast<unsigned>(seed)), true, processor);
        ASSERT_TRUE(processor.GetNoise().maps);
        const auto bx1 = ReadValues("phasBxc1.dat", nx, ny, nz);
        const auto bx2 = ReadValues("phasBxc2.dat", nx, ny, nz);
        const auto by1 = ReadValues("phasByc1.dat", nx, ny, nz);
        const auto by2 = ReadValues("phasByc2.dat", nx, ny, nz);
        const auto sigmaBx = ReadValues("sigmaBx.dat", nx, ny, nz);
        const auto sigmaBy = ReadValues("sigmaBy.dat", nx, ny, nz);
        const auto sigmaJz = ReadValues("sigmaJz.dat", nx, ny, nz);
        const auto values = ReadValues("Jz.dat", nx, ny, nz);
        for (std::size_t i = 0; i < n; ++i) {
            // The field as the run forms it, up to whole turns that carry no noise.
            bx.Add(i, Wrapped(bx2[i] - bx1[i] - referenceBx[i]) / k, sigmaBx[i]);
            by.Add(i, Wrapped(by1[i] - by2[i] - referenceBy[i]) / k, sigmaBy[i]);
            jz.Add(i, values[i] - referenceJz[i], sigmaJz[i]);
        }
    }

    for (const auto& [name, spread] :
         {std::pair<const char*, const Spread&>{"Bx", bx}, {"By", by}, {"Jz", jz}}) {
        SCOPED_TRACE(name);
        std::vector<double> ratios, offsets;
        for (std::size_t i = 0; i < n; ++i) {
            if (spread.inside[i] != seeds)
                continue;
            const double mean = spread.sum[i] / seeds;
            const double empirical =
                std::sqrt((spread.squares[i] - seeds * mean * mean) / (seeds - 1));
            const double predicted = std::sqrt(spread.predicted[i] / seeds);
            ratios.push_back(empirical / predicted);
            // The noise is centred on the noise-free result: the same object.
            offsets.push_back(std::fabs(mean) / (predicted / std::sqrt(seeds)));
        }
        ASSERT_GT(ratios.size(), 1000u) << "voxels inside the masks of every run";
        std::vector<double> misfit;
        for (double r : ratios)
            misfit.push_back(std::fabs(r - 1.0));
        const double median = Quantile(ratios, 0.5), p90 = Quantile(misfit, 0.9);
        std::cout << name << ": " << ratios.size() << " voxels, median ratio " << median
                  << ", 90th percentile of |ratio - 1| " << p90 << '\n';
        EXPECT_NEAR(median, 1.0, 0.10);
        EXPECT_LE(p90, 0.25);
        // |N(0, 1)| has the median 0.67.
        EXPECT_LT(Quantile(offsets, 0.5), 1.0);
    }
}

// The maps are an extra: the log and every other output stay byte for byte as a run
// without them writes them; the maps hold 0 exactly where Jz is masked out.
TEST(cdiNoiseMaps, MapsAddThreeFilesAndStepsAndChangeNothingElse)
{
    const int nx = 64, ny = 64, nz = 4;
    const cdiPhantom::Options options = Phantom(nx, ny, nz, 0.01, 9);
    std::map<std::string, std::string> files[2];
    std::string logs[2];
    int steps[2] = {0, 0}, noiseSteps[2] = {0, 0};
    TempDir folders[2];
    for (int maps = 0; maps < 2; ++maps) {
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(folders[maps].Path());
        cdiProcessor processor;
        cdiRunControl control;
        int reports = 0;
        control.onProgress = [&](const cdiRunProgress& p) {
            steps[maps] = p.total;
            EXPECT_EQ(p.done, reports++);
            noiseSteps[maps] += p.stage == "Noise maps";
        };
        logs[maps] = RunPhantom(options, maps == 1, processor, &control);
        EXPECT_EQ(reports, steps[maps] + 1);
        std::filesystem::current_path(previous);
        for (const auto& entry : std::filesystem::directory_iterator(folders[maps].Path()))
            files[maps][entry.path().filename().string()] = FileText(entry.path());
    }
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_EQ(steps[1], steps[0] + 3) << "one step per field map and one for Jz";
    EXPECT_EQ(noiseSteps[0], 0);
    EXPECT_EQ(noiseSteps[1], 3);
    std::set<std::string> added;
    for (const auto& [name, bytes] : files[1]) {
        const auto other = files[0].find(name);
        if (other == files[0].end())
            added.insert(name);
        else
            EXPECT_EQ(bytes, other->second) << name;
    }
    EXPECT_EQ(added, (std::set<std::string>{"sigmaBx.dat", "sigmaBy.dat", "sigmaJz.dat"}));
    EXPECT_EQ(files[1].size(), files[0].size() + 3);

    const std::string folder = folders[1].Path().string() + "/";
    const auto jz = ReadValues(folder + "Jz.dat", nx, ny, nz);
    const auto sigmaJz = ReadValues(folder + "sigmaJz.dat", nx, ny, nz);
    const auto sigmaBx = ReadValues(folder + "sigmaBx.dat", nx, ny, nz);
    const auto maskBx = ReadValues(folder + "bmaskBx.dat", nx, ny, nz);
    for (std::size_t i = 0; i < jz.size(); ++i) {
        ASSERT_EQ(sigmaJz[i] > 0.0, jz[i] != 0.0) << "voxel " << i;
        if (maskBx[i] == 0.0) {
            ASSERT_EQ(sigmaBx[i], 0.0) << "voxel " << i;
        }
    }
}

// cdi process records the noise in run.json; the summary lines are read back from it.
// With the maps, the NIfTI copies of the maps come with their units.
TEST(cdiNoiseMaps, RunRecordHoldsTheNoiseAndTheMapsGetNiftiCopies)
{
    TempDir folder(true);
    std::string error;
    ASSERT_TRUE(cdiPhantom(Phantom(64, 64, 4, 0.02, 4)).Write(".", error)) << error;
    const std::string command = std::string(CDI_EXE) + " process phantom.cdi >log.txt 2>errors.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(FileText("errors.txt"), "") << "the noise goes to run.json, not standard error";
    const nlohmann::json record = nlohmann::json::parse(FileText("run.json"));
    ASSERT_TRUE(record.contains("noise"));
    const nlohmann::json& noise = record["noise"];
    ASSERT_EQ(noise["images"].size(), 4u);
    EXPECT_EQ(noise["maps"], false);
    EXPECT_FALSE(noise.contains("jzMedian"));
    for (const nlohmann::json& image : noise["images"])
        EXPECT_NEAR(image["snr"].get<double>(), 50.0, 3.0);
    const std::vector<std::string> lines = cdiRunRecords::NoiseSummaryLines(".");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].rfind("By cycle 1: sigma ", 0), 0u) << lines[2];

    // The same folder run with the maps, as a caller of cdiProcessor does.
    cdiProcessor processor;
    processor.SetNoiseMaps(true);
    std::ostringstream log, report;
    processor.SetNoiseReport(&report);
    ASSERT_TRUE(processor.Run(cdiPhantom::ParameterFile, log));
    const std::vector<std::string> reported = cdiNoiseLines(processor.GetNoise());
    ASSERT_EQ(reported.size(), 6u);
    std::string expected;
    for (const std::string& line : reported)
        expected += "noise: " + line + "\n";
    EXPECT_EQ(report.str(), expected);
    // Field noise of phase noise 0.02 rad in each cycle: sqrt(2) 0.02 / k.
    const double k = cdiPhantom::Gamma * 6.283185308 * cdiPhantom::Tc;
    EXPECT_NEAR(processor.GetNoise().fieldMedianBx, std::sqrt(2.0) * 0.02 / k, 0.1 * 0.028 / k);
    EXPECT_NEAR(processor.GetNoise().fieldMedianBy, std::sqrt(2.0) * 0.02 / k, 0.1 * 0.028 / k);
    EXPECT_GT(processor.GetNoise().jzMedian, 0.0);

    cdiVariables vars;
    std::ifstream in(cdiPhantom::ParameterFile);
    vars.SetFilename(cdiPhantom::ParameterFile);
    vars.Read(in);
    std::vector<std::string> written, missing;
    ASSERT_TRUE(
        cdiRunFiles::WriteNifti(vars, cdiLengthUnit::Metre, false, written, missing, error, true))
        << error;
    const struct {
        const char* name;
        const char* unit;
    } maps[] = {{"sigmaBx", "T"}, {"sigmaBy", "T"}, {"sigmaJz", "A/m^2"}};
    for (const auto& map : maps) {
        EXPECT_NE(std::find(written.begin(), written.end(), std::string(map.name) + ".nii.gz"),
                  written.end())
            << map.name;
        const nlohmann::json sidecar =
            nlohmann::json::parse(FileText(std::string(map.name) + ".json"));
        EXPECT_EQ(sidecar["Units"], map.unit) << map.name;
        EXPECT_EQ(sidecar["Sources"][0], "bids::" + std::string(map.name) + ".dat");
    }
}
