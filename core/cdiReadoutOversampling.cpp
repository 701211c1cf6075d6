// Readout oversampling removed by a transform to the image, a crop and a transform back.
#include "cdiReadoutOversampling.h"

#include <cmath>

#include "cdiFFT.h"

namespace {

// True for a positive n with a single set bit: n & (n - 1) clears the lowest set bit, so 8 (1000)
// gives 0 while 12 (1100) gives 8.
bool IsPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// The smallest b with 2^b >= n, which for the power-of-two lengths it is given is log2 n; 256
// gives 8.
int Bits(int n)
{
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    return bits;
}

// (-1)^k
double Alternate(long long k)
{
    // For a negative odd k, k % 2 is -1 rather than 1, which still falls to the -1 branch.
    return (k % 2 == 0) ? 1.0 : -1.0;
}

} // namespace

bool cdiReadoutOversampling::SetSize(int encodedLength, int reconLength, std::string& error)
{
    // Checked before any member changes, so a refused size leaves the earlier lengths and tables
    // in use.
    if (reconLength < 2 || encodedLength < reconLength || encodedLength % 2 != 0 ||
        reconLength % 2 != 0) {
        error = "a readout of " + std::to_string(encodedLength) + " samples cannot give " +
                std::to_string(reconLength) + " (both must be even, the second not larger)";
        return false;
    }
    // Only when both lengths are powers of two is the FFT path taken: 256 to 128 goes through it,
    // 384 to 192 through the direct sum.
    fft = IsPowerOfTwo(encodedLength) && IsPowerOfTwo(reconLength);
    // The direct table holds E * R entries: 384 * 192 = 73728 passes the 262144 limit, 768 * 384 =
    // 294912 is refused.
    if (!fft && static_cast<long long>(encodedLength) * reconLength > MaxTableEntries) {
        error = "a readout of " + std::to_string(encodedLength) +
                " samples, not a power of two, is too long to resample";
        return false;
    }
    encoded = encodedLength;
    recon = reconLength;
    revE.assign(static_cast<std::size_t>(encoded), 0);
    revR.assign(static_cast<std::size_t>(recon), 0);
    // Emptied so the FFT path keeps no direct-sum table from an earlier size; on the direct path
    // revE and revR are only zero-filled, and the FFT twiddles are left as they were.
    table.clear();
    if (fft) {
        cdiFFT::BitReversal(revE.data(), static_cast<unsigned>(Bits(encoded)),
                            static_cast<unsigned>(encoded));
        cdiFFT::BitReversal(revR.data(), static_cast<unsigned>(Bits(recon)),
                            static_cast<unsigned>(recon));
        // Twiddle arrays of n / 2 - 1 entries, at least one, filled by cdiFFT::WTS with the
        // transform's sign: +1 (inverse) for the encoded length, -1 (forward) for the
        // reconstructed one.
        const auto twiddles = [](int n, int sign, std::vector<double>& c, std::vector<double>& s) {
            c.assign(static_cast<std::size_t>(std::max(1, n / 2 - 1)), 0.0);
            s.assign(c.size(), 0.0);
            cdiFFT::WTS(c.data(), s.data(), n, sign);
        };
        twiddles(encoded, +1, cosE, sinE);
        twiddles(recon, -1, cosR, sinR);
        return true;
    }
    // out(j) = 1/R (-1)^(j+k) sum over x' of exp(-2 pi i j x' / R) exp(+2 pi i k (x' + off) / E)
    const double twoPi = 2.0 * std::acos(-1.0);
    // The first kept image sample: for E = 384 and R = 192 the samples 96 to 287 are kept.
    const int offset = (encoded - recon) / 2;
    table.assign(static_cast<std::size_t>(encoded) * recon, {});
    for (int j = 0; j < recon; ++j)
        for (int k = 0; k < encoded; ++k) {
            std::complex<double> sum = 0.0;
            for (int x = 0; x < recon; ++x) {
                // Both products are reduced modulo their length before dividing, so each angle
                // term stays below 2 pi and keeps its precision for long lines.
                const double angle =
                    -twoPi * static_cast<double>((static_cast<long long>(j) * x) % recon) / recon +
                    twoPi *
                        static_cast<double>((static_cast<long long>(k) * (x + offset)) % encoded) /
                        encoded;
                sum += std::polar(1.0, angle);
            }
            // Row j with the centring sign (-1)^(j+k) and the 1/R scale folded in, so RemoveDirect
            // is a plain matrix-vector product.
            table[static_cast<std::size_t>(j) * encoded + k] = sum * (Alternate(j + k) / recon);
        }
    return true;
}

void cdiReadoutOversampling::Remove(const std::complex<float>* in, std::complex<double>* out) const
{
    // Without oversampling the two transforms cancel, so samples are only widened to double and no
    // table is read.
    if (encoded == recon) {
        for (int j = 0; j < recon; ++j)
            out[j] = std::complex<double>(in[j]);
        return;
    }
    if (fft)
        RemoveFFT(in, out);
    else
        RemoveDirect(in, out);
}

void cdiReadoutOversampling::RemoveFFT(const std::complex<float>* in,
                                       std::complex<double>* out) const
{
    // out(j) = 1/R (-1)^j DFT_R[u](j) with u(x') = IDFT_E[(-1)^k in(k)](x' + (E - R)/2):
    // the centring shifts of both transforms reduce to these two sign patterns.
    std::vector<double> re(static_cast<std::size_t>(encoded)), im(re.size());
    // Each input sample is multiplied by (-1)^k and stored at its bit-reversed index from revE
    // before the transform of length E.
    for (int k = 0; k < encoded; ++k) {
        const double sign = Alternate(k);
        re[revE[static_cast<std::size_t>(k)]] = sign * in[k].real();
        im[revE[static_cast<std::size_t>(k)]] = sign * in[k].imag();
    }
    cdiFFT::FFT1D(re.data(), im.data(), cosE.data(), sinE.data(), Bits(encoded), encoded);
    const int offset = (encoded - recon) / 2;
    // These buffers are local to the call, so concurrent calls share only the tables, which Remove
    // only reads.
    std::vector<double> cropRe(static_cast<std::size_t>(recon)), cropIm(cropRe.size());
    for (int x = 0; x < recon; ++x) {
        // The middle R image samples are scattered into bit-reversed order for the length-R
        // transform; for E = 256 and R = 128 they are samples 64 to 191.
        cropRe[revR[static_cast<std::size_t>(x)]] = re[static_cast<std::size_t>(x + offset)];
        cropIm[revR[static_cast<std::size_t>(x)]] = im[static_cast<std::size_t>(x + offset)];
    }
    cdiFFT::FFT1D(cropRe.data(), cropIm.data(), cosR.data(), sinR.data(), Bits(recon), recon);
    for (int j = 0; j < recon; ++j) {
        // (-1)^j / R undoes the centring of the forward transform and gives the scale of the
        // header's rule.
        const double scale = Alternate(j) / recon;
        out[j] = {cropRe[static_cast<std::size_t>(j)] * scale,
                  cropIm[static_cast<std::size_t>(j)] * scale};
    }
}

void cdiReadoutOversampling::RemoveDirect(const std::complex<float>* in,
                                          std::complex<double>* out) const
{
    for (int j = 0; j < recon; ++j) {
        // Row j holds E coefficients, one per input sample, so each output costs E complex
        // multiplications.
        const std::complex<double>* row = table.data() + static_cast<std::size_t>(j) * encoded;
        std::complex<double> sum = 0.0;
        for (int k = 0; k < encoded; ++k)
            sum += row[k] * std::complex<double>(in[k]);
        out[j] = sum;
    }
}
