// Constants of the processing: the FFT, the pipeline and the synthetic phantom that must match
// them.
#pragma once

namespace cdiConstants {

// Two pi as the FFT's twiddles and the phase-to-field conversion have always used it (ten
// decimals, relative error 1.3e-10); changing the digits changes every result.
constexpr double TwoPi = 6.283185308;
// Permeability of free space.
constexpr double Mu0 = 1.25663706e-06;
// Threshold factor of every mask: a multiple of the mean background magnitude.
constexpr float MaskThresholdFactor = 5.0f;
// Noise box of the masks (inclusive), clamped to the volume.
constexpr int MaskBoxStart = 5;
constexpr int MaskBoxEnd = 35;
constexpr int MaskBoxSlice = 3;

} // namespace cdiConstants
