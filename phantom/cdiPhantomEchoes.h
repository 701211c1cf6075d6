// The echoes of a multi-echo phantom: when each is taken, how its magnitude decays and
// how its field phase grows, for any dataset of the phantom.
#pragma once

#include <complex>

struct cdiPhantomEchoes {
    // Defaults: echoes at 5, 10, 15, ... ms, T2* of 30 ms, the current from the excitation.
    static constexpr double DefaultFirstEcho = 0.005; // s
    static constexpr double DefaultSpacing = 0.005;   // s
    static constexpr double DefaultT2Star = 0.03;     // s
    static constexpr int MaxEchoes = 32;

    int count = 1; // 1: the phantom's one echo, as it has always been written
    double firstEcho = DefaultFirstEcho;
    double spacing = DefaultSpacing;
    double t2Star = DefaultT2Star;
    double currentStart = 0.0; // s after the excitation

    // The echo time of echo n (from 0), s.
    double EchoTime(int echo) const { return firstEcho + echo * spacing; }
    // Its current time Tc,n, both cycles together (cdiEchoCurrentTime).
    double CurrentTime(int echo) const;
    // Echo n of one voxel of a cycle: the magnitude decayed by exp(-TE_n / T2*), the
    // phase the background plus the field's share grown from the phantom's current time
    // phantomTc to Tc,n (the field's phase grows with the time the current acts).
    std::complex<double> Voxel(double magnitude, double background, double fieldPhase,
                               double phantomTc, int echo) const;
};
