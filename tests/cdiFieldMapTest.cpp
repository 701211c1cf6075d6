// The field maps a run writes and its report shows are those the run differentiated: from
// them, Jz again, to the bit. Tc as the current's duration in both cycles gives the true field.
#include "cdiFieldMap.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cdiConstants.h"
#include "cdiDerivative.h"
#include "cdiFFT.h"
#include "cdiPhantom.h"
#include "cdiProcessor.h"
#include "cdiTestUtil.h"
#include "cdiVTKReader.h"
#include "cdiVariables.h"

namespace {

// A volume file of the run, with the run's voxel spacing (which the derivatives divide by).
cdiScalarDataset Read(const std::string& name, const cdiVariables& vars)
{
    const int nx = vars.B_Nx, ny = vars.B_Ny, nz = vars.B_Nz;
    cdiScalarDataset volume(nx, ny, nz, vars.B_FOV / nx, vars.B_FOV / ny, vars.B_slice_thickness);
    cdiVTKReader reader;
    reader.SetSize(nx, ny, nz);
    reader.SetFilename(name.c_str());
    EXPECT_EQ(reader.ReadRawBinary(volume), static_cast<long long>(nx) * ny * nz) << name;
    return volume;
}

} // namespace

TEST(cdiFieldMap, DifferentiatedAsTheRunDoesItGivesTheRunsJz)
{
    for (int unwrap : {1, 2}) {
        SCOPED_TRACE("unwrap_dimension " + std::to_string(unwrap));
        TempDir dir(true);
        cdiPhantom::Options options;
        // The disk clears the masks' noise box from 48 voxels across.
        options.nx = 64;
        options.ny = 64;
        options.nz = 3;
        options.noise = 0.02;
        options.unwrapDimension = unwrap;
        options.messageLevel = 'n';
        std::string error;
        ASSERT_TRUE(cdiPhantom(options).Write(".", error)) << error;
        std::ostringstream log;
        cdiProcessor processor;
        processor.SetNoiseReport(nullptr);
        ASSERT_TRUE(processor.Run(cdiPhantom::ParameterFile, log)) << log.str();
        cdiVariables vars;
        ASSERT_TRUE(vars.Read(cdiPhantom::ParameterFile));
        const int nx = vars.B_Nx, ny = vars.B_Ny, nz = vars.B_Nz;

        cdiScalarDataset fields[2], masks[2];
        const std::vector<cdiDataset> datasets = cdiDatasetsOf(vars);
        for (int d = 0; d < 2; ++d) {
            const std::string& name = datasets[d].name;
            cdiScalarDataset mask = Read("bmask" + name + ".dat", vars);
            masks[d].Swap(mask);
            cdiScalarDataset phase1 = Read("phas" + name + "c1.dat", vars);
            cdiScalarDataset phase2 = Read("phas" + name + "c2.dat", vars);
            const cdiScalarDataset maskBefore = masks[d];
            cdiFieldMap::Compute(vars, datasets[d], phase1, phase2, masks[d], fields[d]);
            // The run wrote this very field map, to the bit.
            const cdiScalarDataset written = Read(datasets[d].FieldMapFile(), vars);
            for (std::size_t v = 0; v < written.Size(); ++v)
                ASSERT_EQ(fields[d].Data()[v], written.Data()[v]) << name << " voxel " << v;
            EXPECT_FALSE(phase1.HasData());
            EXPECT_EQ(std::vector<double>(masks[d].Data(), masks[d].Data() + masks[d].Size()),
                      std::vector<double>(maskBefore.Data(), maskBefore.Data() + maskBefore.Size()))
                << "the mask is left as it was";
        }
        // The rest of the current density stage, step by step.
        cdiDerivative derivatives;
        derivatives.SetSize(nx, ny, nz);
        derivatives.derivative(fields[0], 'y', 2, false);
        fields[0] *= vars.dHx1dy_sign;
        derivatives.derivative(fields[1], 'x', 2, false);
        fields[1] *= vars.dHy1dx_sign;
        cdiFFT fft;
        fft.SetSize(nx, ny, nz);
        fft.erode2d8(masks[0]);
        fft.erode2d8(masks[1]);
        cdiScalarDataset jz = fields[0];
        jz -= fields[1];
        jz /= cdiConstants::Mu0;
        jz *= masks[0];
        jz *= masks[1];

        const cdiScalarDataset written = Read("Jz.dat", vars);
        long long inside = 0;
        for (std::size_t v = 0; v < jz.Size(); ++v) {
            ASSERT_EQ(jz.Data()[v], written.Data()[v]) << "voxel " << v;
            inside += jz.Data()[v] != 0.0;
        }
        EXPECT_GT(inside, 100);
    }
}

// The phantom's cycles carry +-gamma 2 pi B Tc / 2 with its Tc of 0.02 s, both cycles' current
// together. A run given that Tc writes the phantom's field; given one cycle's duration, twice it.
TEST(cdiFieldMap, TcIsTheCurrentsDurationInBothCyclesTogether)
{
    TempDir dir(true);
    cdiPhantom::Options options;
    options.nx = 64;
    options.ny = 64;
    options.nz = 2;
    options.messageLevel = 'n';
    const cdiPhantom phantom(options);
    std::string error;
    ASSERT_TRUE(phantom.Write(".", error)) << error;

    const struct {
        double tc;      // the run's Tc
        double written; // the written field over the phantom's
    } cases[] = {{cdiPhantom::Tc, 1.0}, {cdiPhantom::Tc / 2.0, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("Tc " + std::to_string(c.tc));
        // A later key overrides the phantom's own Tc.
        std::ofstream(cdiPhantom::ParameterFile, std::ios::app) << "Tc " << c.tc << "\n";
        std::ostringstream log;
        cdiProcessor processor;
        processor.SetNoiseReport(nullptr);
        ASSERT_TRUE(processor.Run(cdiPhantom::ParameterFile, log)) << log.str();
        cdiVariables vars;
        ASSERT_TRUE(vars.Read(cdiPhantom::ParameterFile));
        ASSERT_EQ(vars.Tc, c.tc);

        const cdiScalarDataset maskBx = Read("bmaskBx.dat", vars);
        const cdiScalarDataset maskBy = Read("bmaskBy.dat", vars);
        const cdiScalarDataset region = cdiPhantom::EvaluationRegion(maskBx, maskBy);
        const cdiScalarDataset fieldBx = Read("fieldBx.dat", vars);
        const cdiScalarDataset fieldBy = Read("fieldBy.dat", vars);
        double worst = 0.0, largest = 0.0;
        long long compared = 0;
        for (int z = 0; z < vars.B_Nz; ++z)
            for (int y = 0; y < vars.B_Ny; ++y)
                for (int x = 0; x < vars.B_Nx; ++x) {
                    const std::size_t v =
                        (static_cast<std::size_t>(z) * vars.B_Ny + y) * vars.B_Nx + x;
                    if (region.Data()[v] != 1.0)
                        continue;
                    double bx = 0.0, by = 0.0;
                    phantom.Field(x, y, z, bx, by);
                    worst = std::max({worst, std::fabs(fieldBx.Data()[v] - c.written * bx),
                                      std::fabs(fieldBy.Data()[v] - c.written * by)});
                    largest = std::max({largest, std::fabs(bx), std::fabs(by)});
                    ++compared;
                }
        EXPECT_GT(compared, 200);
        EXPECT_GT(largest, 0.0);
        // Noise-free: the phases' rounding to the raw files' 16 bits alone.
        EXPECT_LT(worst, 1e-3 * largest) << "largest field " << largest << " T";
    }
}
