// The echoes of a multi-echo phantom: echo times, T2* decay, a field phase that grows
// with the current's time.
#include "cdiPhantomEchoes.h"

#include <cmath>

#include "cdiEchoes.h"

double cdiPhantomEchoes::CurrentTime(int echo) const
{
    return cdiEchoCurrentTime(EchoTime(echo), currentStart);
}

std::complex<double> cdiPhantomEchoes::Voxel(double magnitude, double background, double fieldPhase,
                                             double phantomTc, int echo) const
{
    const double m = magnitude * std::exp(-EchoTime(echo) / t2Star);
    const double phase = background + fieldPhase * (CurrentTime(echo) / phantomTc);
    return std::polar(m, phase);
}
