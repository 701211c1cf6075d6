// A long cylinder of uniform conductivity with two line electrodes on its edge, in closed
// form: the potential of two line sources on a circle, the current, its stream function
// and Bz = mu0 psi; and the Bz of a thin straight wire, for the leads' path.
#pragma once

#include <array>
#include <vector>

// Lengths in metres, in the plane of a slice; the cylinder is uniform along z and carries
// `currentPerLength` (A/m) per unit of its length, entering at angle a and leaving at
// angle b on its edge (radians about the centre, counter-clockwise from +x).
class cdiElectrodeDisk {
  public:
    cdiElectrodeDisk(double centreX, double centreY, double radius, double angleA, double angleB,
                     double currentPerLength, double conductivity);

    // Inside the cylinder (strictly).
    bool Inside(double x, double y) const;
    // The potential u (V), mean-free only up to a constant: (I'/(pi sigma)) ln(|p-b|/|p-a|).
    double Potential(double x, double y) const;
    // J = -sigma grad u (A/m^2).
    void Current(double x, double y, double& jx, double& jy) const;
    // The stream function psi (A/m) with J = (dpsi/dy, -dpsi/dx), 0 on the edge's arc from
    // b to a counter-clockwise (the arc that does not run from a to b counter-clockwise).
    double StreamFunction(double x, double y) const;
    // Bz = mu0 psi (tesla): the field of the long cylinder, 0 on that arc and, outside, in
    // the region beyond it.
    double Bz(double x, double y) const;
    // The points of the electrodes.
    std::array<double, 2> ElectrodeA() const { return {ax, ay}; }
    std::array<double, 2> ElectrodeB() const { return {bx, by}; }

  private:
    double RawStream(double x, double y) const;
    double cx, cy, r;
    double ax, ay, bx, by;
    double perLength, sigma;
    double offset = 0.0;
};

// Bz (tesla) at (x, y, z) of a thin wire carrying current (A) from each point of the path
// to the next (points in metres), each straight segment by the Biot-Savart law in closed form.
double cdiWirePathBz(const std::vector<std::array<double, 3>>& path, double current, double x,
                     double y, double z);
