// Tests of the removal of readout oversampling: the crop of the line's image, at its scale.
#include "cdiReadoutOversampling.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

const double Pi = std::acos(-1.0);

// The definition, summed directly: the centred inverse DFT of the E samples, its
// middle R samples, and the centred DFT of those divided by R.
std::vector<std::complex<double>> Reference(const std::vector<std::complex<float>>& line, int r)
{
    const int e = static_cast<int>(line.size());
    const int offset = (e - r) / 2;
    std::vector<std::complex<double>> image(static_cast<std::size_t>(r));
    for (int x = 0; x < r; ++x)
        for (int k = 0; k < e; ++k)
            image[static_cast<std::size_t>(x)] +=
                std::complex<double>(line[static_cast<std::size_t>(k)]) *
                std::polar(1.0, 2.0 * Pi * (k - e / 2.0) * (x + offset - e / 2.0) / e);
    std::vector<std::complex<double>> out(static_cast<std::size_t>(r));
    for (int j = 0; j < r; ++j) {
        for (int x = 0; x < r; ++x)
            out[static_cast<std::size_t>(j)] +=
                image[static_cast<std::size_t>(x)] *
                std::polar(1.0, -2.0 * Pi * (j - r / 2.0) * (x - r / 2.0) / r);
        out[static_cast<std::size_t>(j)] /= r;
    }
    return out;
}

std::vector<std::complex<float>> RandomLine(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    std::vector<std::complex<float>> line(static_cast<std::size_t>(n));
    for (auto& v : line)
        v = {value(random), value(random)};
    return line;
}

} // namespace

TEST(cdiReadoutOversampling, EqualLengthsGiveTheLineBackExactly)
{
    cdiReadoutOversampling oversampling;
    std::string error;
    ASSERT_TRUE(oversampling.SetSize(16, 16, error)) << error;
    const auto line = RandomLine(16, 3);
    std::vector<std::complex<double>> out(16);
    oversampling.Remove(line.data(), out.data());
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(out[static_cast<std::size_t>(k)], std::complex<double>(line[k])) << k;
}

TEST(cdiReadoutOversampling, AgreesWithTheDefinitionForEveryPathAndRatio)
{
    const struct {
        int encoded, recon;
    } cases[] = {{16, 8}, {64, 32}, {32, 8}, {12, 8}, {24, 16}, {10, 6}, {256, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.encoded) + " -> " + std::to_string(c.recon));
        cdiReadoutOversampling oversampling;
        std::string error;
        ASSERT_TRUE(oversampling.SetSize(c.encoded, c.recon, error)) << error;
        const auto line = RandomLine(c.encoded, static_cast<unsigned>(c.encoded * 7 + c.recon));
        std::vector<std::complex<double>> out(static_cast<std::size_t>(c.recon));
        oversampling.Remove(line.data(), out.data());
        const auto expected = Reference(line, c.recon);
        double largest = 0.0;
        for (const auto& v : expected)
            largest = std::max(largest, std::abs(v));
        for (int j = 0; j < c.recon; ++j)
            EXPECT_LT(
                std::abs(out[static_cast<std::size_t>(j)] - expected[static_cast<std::size_t>(j)]),
                1e-9 * largest)
                << j;
    }
}

TEST(cdiReadoutOversampling, KeepsTheMiddleOfTheLinesImage)
{
    // A line whose image lies inside the middle half: oversampled twice, it is the same
    // image on a grid of twice the samples, so the result is every sample that
    // corresponds. The image of 8 points centred at 4 on 16 samples (encoded), kept
    // middle 8 (offset 4): image point x' = x - 4.
    const int e = 16, r = 8;
    std::vector<std::complex<double>> image(e);
    for (int x = 5; x < 11; ++x)
        image[static_cast<std::size_t>(x)] = {static_cast<double>(x), -1.0};
    // The line is the centred forward DFT of that image (its centred inverse is the image
    // up to e).
    std::vector<std::complex<float>> line(e);
    for (int k = 0; k < e; ++k) {
        std::complex<double> sum = 0.0;
        for (int x = 0; x < e; ++x)
            sum += image[static_cast<std::size_t>(x)] *
                   std::polar(1.0, -2.0 * Pi * (k - e / 2.0) * (x - e / 2.0) / e);
        line[static_cast<std::size_t>(k)] = std::complex<float>(sum / static_cast<double>(e));
    }
    cdiReadoutOversampling oversampling;
    std::string error;
    ASSERT_TRUE(oversampling.SetSize(e, r, error));
    std::vector<std::complex<double>> out(r);
    oversampling.Remove(line.data(), out.data());
    // The centred inverse DFT of the result is the image's middle.
    for (int x = 0; x < r; ++x) {
        std::complex<double> value = 0.0;
        for (int j = 0; j < r; ++j)
            value += out[static_cast<std::size_t>(j)] *
                     std::polar(1.0, 2.0 * Pi * (j - r / 2.0) * (x - r / 2.0) / r);
        EXPECT_NEAR(value.real(), image[static_cast<std::size_t>(x + 4)].real(), 1e-4) << x;
        EXPECT_NEAR(value.imag(), image[static_cast<std::size_t>(x + 4)].imag(), 1e-4) << x;
    }
}

TEST(cdiReadoutOversampling, RefusesLengthsItCannotResample)
{
    const struct {
        int encoded, recon;
    } cases[] = {{8, 16}, {15, 8}, {16, 7}, {16, 0}, {4096, 1000}};
    for (const auto& c : cases) {
        cdiReadoutOversampling oversampling;
        std::string error;
        EXPECT_FALSE(oversampling.SetSize(c.encoded, c.recon, error))
            << c.encoded << " -> " << c.recon;
        EXPECT_FALSE(error.empty());
    }
}
