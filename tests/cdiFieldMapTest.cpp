// The field maps a report shows are those the run differentiated: from them, Jz again, to the bit.
#include "cdiFieldMap.h"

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
