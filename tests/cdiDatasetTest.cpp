// The physics each dataset carries, read once from the parameters: what every stage, the
// noise maps and the report ask of it.
#include "cdiDataset.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cdiConstants.h"
#include "cdiVariables.h"

TEST(cdiDataset, EachDatasetCarriesItsCycleOrderAxisSignFactorAndFiles)
{
    // dHx1dy_sign and dHy1dx_sign set the derivative signs of Bx and By; dimensions 3 adds Bz.
    std::istringstream text("dimensions 3 gamma 42.576e6 Tc 0.02 dHx1dy_sign -1 dHy1dx_sign 1\n"
                            "Bx1_filename bx.raw By1_filename by.raw Bz1_filename bz.raw\n");
    cdiVariables vars;
    vars.Read(text);
    const std::vector<cdiDataset> datasets = cdiDatasetsOf(vars);
    ASSERT_EQ(datasets.size(), 3u);
    // Worked number: 42.576e6 × 2π × 0.02 ≈ 5.35e6. The product is written in the same
    // left-to-right order because it is compared exactly.
    const double factor = 42.576e6 * cdiConstants::TwoPi * 0.02;
    const struct {
        const char* name;
        int component;
        bool secondMinusFirst;
        char axis;
        int sign;
        bool keeps;
        const char* raw;
    } expected[] = {{"Bx", 0, true, 'y', -1, true, "bx.raw"},
                    {"By", 1, false, 'x', 1, true, "by.raw"},
                    {"Bz", 2, true, 0, 0, false, "bz.raw"}};
    // Datasets come in the order Bx, By, Bz. Bz has no derivative axis or sign (both 0) and does
    // not keep results.
    for (std::size_t d = 0; d < datasets.size(); ++d) {
        const cdiDataset& dataset = datasets[d];
        const auto& e = expected[d];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(dataset.name, e.name);
        EXPECT_EQ(dataset.component, e.component);
        EXPECT_EQ(dataset.secondMinusFirst, e.secondMinusFirst);
        EXPECT_EQ(dataset.derivativeAxis, e.axis);
        EXPECT_EQ(dataset.derivativeSign, e.sign);
        EXPECT_EQ(dataset.keepsResults, e.keeps);
        EXPECT_EQ(dataset.rawFile, e.raw);
        // Formed once, in the run's order, to the bit.
        EXPECT_EQ(dataset.fieldFactor, factor);
        EXPECT_EQ(cdiPhaseToFieldFactor(vars), factor);
        const std::string n = e.name;
        // Names are built from a prefix, the dataset name and a suffix: KSpaceFile('i', 2) gives
        // "kspcBxi2.dat". The VTK magnitude always uses c1, whatever is asked.
        EXPECT_EQ(dataset.KSpaceFile('i', 2), "kspc" + n + "i2.dat");
        EXPECT_EQ(dataset.MagnitudeFile(2), "mag" + n + "c2.dat");
        EXPECT_EQ(dataset.MagnitudeVtkFile(), "mag" + n + "c1.vtk");
        EXPECT_EQ(dataset.PhaseFile(1), "phas" + n + "c1.dat");
        EXPECT_EQ(dataset.MaskFile(), "bmask" + n + ".dat");
        EXPECT_EQ(dataset.FieldNoiseFile(), "sigma" + n + ".dat");
    }
    // Without dimensions 3 there is no Bz.
    std::istringstream twoD("dimensions 2");
    // Reading into the same variables replaces dimensions, so only Bx and By remain.
    vars.Read(twoD);
    EXPECT_EQ(cdiDatasetsOf(vars).size(), 2u);
}
