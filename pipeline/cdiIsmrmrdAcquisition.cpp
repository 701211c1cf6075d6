// Acquisition of an ISMRMRD dataset: its lines into k-space, coil by coil, and the coils
// combined into the k-space of one image per phase cycle.
#include "cdiCoilCombine.h"
#include "cdiIsmrmrdInputs.h"
#include "cdiStages.h"

long long cdiStages::ReadIsmrmrd(const cdiDataset& dataset, cdiScalarDataset& real1,
                                 cdiScalarDataset& imag1, cdiScalarDataset& real2,
                                 cdiScalarDataset& imag2)
{
    const std::string what = cdiIsmrmrdInputs::Describe(dataset);
    cdiIsmrmrdFile file;
    cdiCoilKSpace kspace;
    cdiIsmrmrdSurvey survey;
    if (!file.Read(plan.In(dataset.rawFile), dataset.ismrmrdGroup, plan.ismrmrdCycles, kspace,
                   survey)) {
        Stop(what + ": " + file.LastError() + ".");
        return -1;
    }
    // The plan checked the sizes; the file may have been replaced since.
    if (survey.nx != plan.nx || survey.ny != plan.ny || survey.nz != plan.nz) {
        Stop(what + " changed after the run began: it now holds " + std::to_string(survey.nx) +
             " x " + std::to_string(survey.ny) + " x " + std::to_string(survey.nz) + ", not " +
             plan.Sizes() + ".");
        return -1;
    }
    if (kspace.coils == 1) {
        // One coil: its k-space as it is, as the raw files of one coil have always given.
        cdiScalarDataset* reals[2] = {&real1, &real2};
        cdiScalarDataset* imags[2] = {&imag1, &imag2};
        for (int cycle = 0; cycle < 2; ++cycle) {
            const std::complex<float>* samples = kspace.Slice(cycle, 0, 0);
            double* re = reals[cycle]->Data();
            double* im = imags[cycle]->Data();
            for (std::size_t i = 0; i < kspace.SliceSize() * static_cast<std::size_t>(plan.nz);
                 ++i) {
                re[i] = samples[i].real();
                im[i] = samples[i].imag();
            }
        }
    } else {
        cdiCoilCombine combine;
        if (!combine.SetNoise(kspace) || !combine.Combine(kspace, real1, imag1, real2, imag2)) {
            Stop(what + ": " + combine.LastError() + ".");
            return -1;
        }
    }
    return 4 * voxels;
}
