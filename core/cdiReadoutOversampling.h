// Removes readout oversampling from k-space lines, as ISMRMRD's own reconstruction does.
#pragma once

#include <complex>
#include <string>
#include <vector>

// A line of the encoded length E is transformed to the image along the readout (the
// centred inverse DFT, zero frequency at sample E/2, with the image centred at E/2),
// the R samples in the middle (from (E - R) / 2) are kept, and these are transformed
// back with the centred forward DFT of length R, divided by R. So a line that is not
// oversampled (E = R) comes back unchanged, and the transform of the result is the
// middle of the transform of the line, at the same scale: the image ISMRMRD's
// reconstruction gives. E and R are even, R <= E; power-of-two lengths go through an
// FFT, others through the direct sum.
class cdiReadoutOversampling {
  public:
    // Lengths whose direct sum would take more table entries than this are refused:
    // the table costs R operations per entry to make.
    static constexpr long long MaxTableEntries = 1LL << 18;

    // False, with the reason in error, for lengths that cannot be handled.
    bool SetSize(int encoded, int recon, std::string& error);
    int Encoded() const { return encoded; }
    int Recon() const { return recon; }

    // in: the Encoded() samples of a line; out: its Recon() samples. Safe to call
    // from several threads at once.
    void Remove(const std::complex<float>* in, std::complex<double>* out) const;

  private:
    void RemoveFFT(const std::complex<float>* in, std::complex<double>* out) const;
    void RemoveDirect(const std::complex<float>* in, std::complex<double>* out) const;

    int encoded = 0;
    int recon = 0;
    bool fft = false;
    // FFT tables: bit reversal and twiddles of both lengths, inverse (E) and forward (R).
    std::vector<unsigned> revE, revR;
    std::vector<double> cosE, sinE, cosR, sinR;
    // Direct sum: out(j) = sum over k of table[j * E + k] in(k).
    std::vector<std::complex<double>> table;
};
