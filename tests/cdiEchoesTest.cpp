// The echoes of a dataset: the current-time rule and its refusals, one echo's field, and
// the inverse-variance combination against an ensemble of noisy multi-echo phantoms.
#include "cdiEchoes.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiConstants.h"
#include "cdiFieldMap.h"
#include "cdiNoise.h"
#include "cdiPhantom.h"
#include "cdiUnwrap.h"
#include "cdiVariables.h"

namespace {

cdiVariables Variables(int unwrapDimension)
{
    cdiVariables vars;
    vars.gamma = cdiPhantom::Gamma;
    vars.Tc = cdiPhantom::Tc;
    vars.unwrap_dimension = unwrapDimension;
    vars.dHx1dy_sign = 1;
    vars.dHy1dx_sign = 1;
    vars.dimensions = 2;
    return vars;
}

cdiPhantom::Options Options(int echoes, double noise, unsigned seed)
{
    cdiPhantom::Options options;
    options.nx = 64; // the disk clear of the noise box
    options.ny = 64;
    options.nz = 2;
    options.noise = noise;
    options.seed = seed;
    options.echoes.count = echoes;
    return options;
}

// Echo `echo` of a phantom's dataset as the run sees it: magnitude and phase of both
// cycles, the noise measured in the noise box as the run measures it.
cdiEchoImages Echo(const cdiPhantom& phantom, const cdiPhantom::Options& options, char dataset,
                   int echo)
{
    cdiEchoImages images;
    for (int c = 0; c < 2; ++c) {
        cdiScalarDataset re, im;
        phantom.Images(dataset, c + 1, re, im, echo);
        cdiScalarDataset magnitude(re), phase(re);
        images.magnitude[c].Swap(magnitude);
        images.phase[c].Swap(phase);
        for (std::size_t i = 0; i < re.Size(); ++i) {
            images.magnitude[c].Data()[i] = std::hypot(re.Data()[i], im.Data()[i]);
            images.phase[c].Data()[i] = std::atan2(im.Data()[i], re.Data()[i]);
        }
        images.noiseSigma[c] = cdiNoiseSigma(images.magnitude[c], images.phase[c],
                                             cdiNoiseBox::Of(options.nx, options.ny, options.nz));
    }
    images.currentTime =
        options.echoes.count > 1 ? options.echoes.CurrentTime(echo) : cdiPhantom::Tc;
    return images;
}

// The phantom's disk, 1.0 inside.
cdiScalarDataset Disk(const cdiPhantom& phantom, const cdiPhantom::Options& options)
{
    cdiScalarDataset mask(options.nx, options.ny, options.nz);
    for (int z = 0; z < options.nz; ++z)
        for (int y = 0; y < options.ny; ++y)
            for (int x = 0; x < options.nx; ++x)
                mask.SetValue(x, y, z, phantom.InsideObject(x, y) ? 1.0 : 0.0);
    return mask;
}

// Running sums per voxel for a standard deviation over the ensemble.
struct Spread {
    std::vector<double> sum, sumSquares;
    void Add(const cdiScalarDataset& v)
    {
        sum.resize(v.Size(), 0.0);
        sumSquares.resize(v.Size(), 0.0);
        for (std::size_t i = 0; i < v.Size(); ++i) {
            sum[i] += v.Data()[i];
            sumSquares[i] += v.Data()[i] * v.Data()[i];
        }
    }
    // The root mean over the voxels of mask of each voxel's sample variance over n draws.
    double Sd(const cdiScalarDataset& mask, int n) const
    {
        double variance = 0.0;
        long long voxels = 0;
        for (std::size_t i = 0; i < mask.Size(); ++i)
            if (mask.Data()[i] == 1.0) {
                const double mean = sum[i] / n;
                variance += (sumSquares[i] - n * mean * mean) / (n - 1);
                ++voxels;
            }
        return std::sqrt(variance / static_cast<double>(voxels));
    }
};

} // namespace

TEST(cdiEchoes, CurrentTimeIsTwiceTheTimeFromTheCurrentsStartToTheEcho)
{
    EXPECT_DOUBLE_EQ(cdiEchoCurrentTime(0.010, 0.0), 0.020);
    EXPECT_DOUBLE_EQ(cdiEchoCurrentTime(0.015, 0.005), 0.020);
    cdiPhantomEchoes echoes;
    EXPECT_DOUBLE_EQ(echoes.EchoTime(2), 0.015);
    EXPECT_DOUBLE_EQ(echoes.CurrentTime(2), 0.030);
}

TEST(cdiEchoes, EchoTimesThatCannotBeUsedGiveOneReason)
{
    const double nan = std::nan("");
    const struct {
        std::vector<double> cycle1, cycle2;
        double start;
        const char* reason; // "" for none
    } cases[] = {
        {{0.005, 0.010}, {0.005, 0.010}, 0.0, ""},
        {{0.005}, {0.005}, 0.004, ""},
        {{0.005, 0.010}, {0.005}, 0.0, "an echo is missing in one cycle"},
        {{0.005, 0.010}, {0.005, 0.011}, 0.0, "the echo time of echo 2 differs between the cycles"},
        {{0.005, 0.010}, {0.005, 0.010}, 0.005, "the current time Tc of echo 1"},
        {{0.005, 0.010}, {0.005, 0.010}, 0.02, "the current time Tc of echo 1"},
        {{nan}, {nan}, 0.0, "the echo time of echo 1 is not a number"},
    };
    for (const auto& c : cases) {
        const std::string problem = cdiEchoTimesProblem(c.cycle1, c.cycle2, c.start);
        if (c.reason[0] == '\0') {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos);
        }
    }
}

TEST(cdiEchoes, OneEchoGivesTheFieldMapOfItsCycles)
{
    // Without noise the combination of the one echo is the field map of its two cycles,
    // and the weights of one echo are all its own.
    for (int unwrap : {0, 1, 2}) {
        const cdiVariables vars = Variables(unwrap);
        const cdiDataset dataset = cdiDatasetsOf(vars)[0];
        const cdiPhantom::Options options = Options(1, 0.0, 1);
        const cdiPhantom phantom(options);
        cdiScalarDataset mask = Disk(phantom, options);
        cdiEchoImages echo = Echo(phantom, options, 'x', 0);
        cdiEchoCombination combined;
        std::string error;
        ASSERT_TRUE(cdiCombineEchoes(vars, dataset, {echo}, mask, combined, error)) << error;
        ASSERT_EQ(combined.meanWeights.size(), 1u);
        EXPECT_DOUBLE_EQ(combined.meanWeights[0], 1.0);

        cdiScalarDataset field, phase1(echo.phase[0]), phase2(echo.phase[1]);
        cdiFieldMap::Compute(vars, dataset, phase1, phase2, mask, field);
        // One period of the field, 2 pi over the factor: without unwrapping, or unwrapped
        // row by row (each cycle's row fixed by its own first voxel), the two can differ
        // by whole periods; unwrapped in the slice, not at all. The phases pass through
        // single precision in the unwrapper.
        const double period = cdiConstants::TwoPi / dataset.fieldFactor;
        double worst = 0.0;
        long long voxels = 0;
        for (std::size_t i = 0; i < mask.Size(); ++i) {
            const bool border = combined.field.Data()[i] == 0.0;
            if (mask.Data()[i] != 1.0 || border)
                continue;
            double difference = combined.field.Data()[i] - field.Data()[i];
            if (unwrap != 2)
                difference -= period * std::round(difference / period);
            worst = std::max(worst, std::fabs(difference));
            ++voxels;
        }
        EXPECT_GT(voxels, 100);
        EXPECT_LT(worst, 1e-6 * period) << "unwrap " << unwrap;
    }
}

TEST(cdiEchoes, BadEchoesAreRefusedWithOneReason)
{
    const cdiVariables vars = Variables(2);
    const cdiDataset dataset = cdiDatasetsOf(vars)[0];
    const cdiPhantom::Options options = Options(1, 0.0, 1);
    const cdiPhantom phantom(options);
    cdiScalarDataset mask = Disk(phantom, options);
    const cdiEchoImages good = Echo(phantom, options, 'x', 0);
    cdiEchoImages noTime = good;
    noTime.currentTime = 0.0;
    cdiEchoImages small = good;
    small.phase[1].SetSize(8, 8, 2);
    const struct {
        std::vector<cdiEchoImages> echoes;
        const char* reason;
    } cases[] = {{{}, "has no echo"},
                 {{good, noTime}, "echo 2 of the Bx dataset is not above 0"},
                 {{small}, "do not have the mask's sizes"}};
    for (const auto& c : cases) {
        cdiEchoCombination combined;
        std::string error;
        EXPECT_FALSE(cdiCombineEchoes(vars, dataset, c.echoes, mask, combined, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(cdiEchoes, NoiselessEchoesGiveTheOneFieldWithWeightsThatGrowWithTcAndMagnitude)
{
    // Each echo's field phase grows with its Tc,n, so each echo gives the same field; with
    // no noise measured the weights follow (Tc,n M_n)^2.
    const cdiVariables vars = Variables(2);
    const cdiDataset dataset = cdiDatasetsOf(vars)[0];
    const cdiPhantom::Options options = Options(3, 0.0, 1);
    const cdiPhantom phantom(options);
    cdiScalarDataset mask = Disk(phantom, options);
    std::vector<cdiEchoImages> echoes;
    for (int n = 0; n < 3; ++n)
        echoes.push_back(Echo(phantom, options, 'x', n));
    cdiEchoCombination combined;
    std::string error;
    ASSERT_TRUE(cdiCombineEchoes(vars, dataset, echoes, mask, combined, error)) << error;
    cdiUnwrap unwrapper;
    unwrapper.SetSize(options.nx, options.ny, options.nz);
    cdiScalarDataset first;
    cdiEchoField(vars, dataset, echoes[0], mask, unwrapper, first);
    double largest = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < mask.Size(); ++i) {
        largest = std::max(largest, std::fabs(first.Data()[i]));
        worst = std::max(worst, std::fabs(combined.field.Data()[i] - first.Data()[i]));
        EXPECT_EQ(combined.sigma.Data()[i], 0.0);
    }
    ASSERT_GT(largest, 0.0);
    EXPECT_LT(worst, 1e-5 * largest);
    // Expected shares from (Tc,n exp(-TE_n / T2*))^2.
    double expected[3], total = 0.0;
    for (int n = 0; n < 3; ++n) {
        const double a = options.echoes.CurrentTime(n) *
                         std::exp(-options.echoes.EchoTime(n) / options.echoes.t2Star);
        expected[n] = a * a;
        total += expected[n];
    }
    for (int n = 0; n < 3; ++n)
        EXPECT_NEAR(combined.meanWeights[n], expected[n] / total, 1e-9) << "echo " << n;
}

TEST(cdiEchoes, CombinedNoiseIsTheWrittenMapsAndBelowTheBestEchoAndTheMean)
{
    // An ensemble of noisy three-echo phantoms: the spread of the combined field over the
    // seeds against the standard deviation the combination writes, and against that of
    // the best single echo and of the echoes' unweighted mean.
    constexpr int Seeds = 40;
    constexpr int Echoes = 3;
    // One slice: light enough for 40 seeds.
    const cdiVariables vars = Variables(2);
    const cdiDataset dataset = cdiDatasetsOf(vars)[0];
    cdiPhantom::Options first = Options(Echoes, 0.02, 1);
    first.nz = 1;
    cdiScalarDataset mask = Disk(cdiPhantom(first), first);
    // The voxels off the slice border, where the two-dimensional unwrapper keeps phases.
    cdiScalarDataset inside(mask);
    for (int z = 0; z < first.nz; ++z)
        for (int y = 0; y < first.ny; ++y)
            for (int x = 0; x < first.nx; ++x)
                if (x == 0 || y == 0 || x == first.nx - 1 || y == first.ny - 1)
                    inside.SetValue(x, y, z, 0.0);
    Spread combined, mean, single[Echoes];
    double mapVariance = 0.0;
    long long mapVoxels = 0;
    cdiUnwrap unwrapper;
    unwrapper.SetSize(first.nx, first.ny, first.nz);
    for (int seed = 1; seed <= Seeds; ++seed) {
        cdiPhantom::Options options = first;
        options.seed = static_cast<unsigned>(seed);
        const cdiPhantom phantom(options);
        std::vector<cdiEchoImages> echoes;
        for (int n = 0; n < Echoes; ++n)
            echoes.push_back(Echo(phantom, options, 'x', n));
        cdiEchoCombination result;
        std::string error;
        cdiScalarDataset seedMask(mask);
        ASSERT_TRUE(cdiCombineEchoes(vars, dataset, echoes, seedMask, result, error)) << error;
        combined.Add(result.field);
        cdiScalarDataset sum(first.nx, first.ny, first.nz);
        for (int n = 0; n < Echoes; ++n) {
            cdiScalarDataset field;
            cdiEchoField(vars, dataset, echoes[static_cast<std::size_t>(n)], seedMask, unwrapper,
                         field);
            single[n].Add(field);
            for (std::size_t i = 0; i < sum.Size(); ++i)
                sum.Data()[i] += field.Data()[i];
        }
        sum /= Echoes;
        mean.Add(sum);
        for (std::size_t i = 0; i < inside.Size(); ++i)
            if (inside.Data()[i] == 1.0) {
                mapVariance += result.sigma.Data()[i] * result.sigma.Data()[i];
                ++mapVoxels;
            }
    }
    const double map = std::sqrt(mapVariance / static_cast<double>(mapVoxels));
    const double measured = combined.Sd(inside, Seeds);
    const double unweighted = mean.Sd(inside, Seeds);
    double best = single[0].Sd(inside, Seeds);
    for (int n = 1; n < Echoes; ++n)
        best = std::min(best, single[n].Sd(inside, Seeds));
    std::cout << "combined field SD over " << Seeds << " seeds " << measured * 1e9
              << " nT, written map " << map * 1e9 << " nT, best single echo " << best * 1e9
              << " nT, unweighted mean " << unweighted * 1e9 << " nT\n";
    EXPECT_NEAR(measured / map, 1.0, 0.05);
    EXPECT_LT(measured, best);
    EXPECT_LT(measured, unweighted);
}
