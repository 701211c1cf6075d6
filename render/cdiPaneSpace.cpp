// Voxel indices to millimetres and back.
#include "cdiPaneSpace.h"

#include <cmath>

// The first three rows are copied; a null matrix gives a space without geometry.
cdiPaneSpace cdiPaneSpace::FromAffine(const double (*matrix)[4])
{
    cdiPaneSpace space;
    if (!matrix)
        return space;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            space.affine[row][column] = matrix[row][column];
    double x = 0.0, y = 0.0, z = 0.0;
    const double origin[3] = {space.affine[0][3], space.affine[1][3], space.affine[2][3]};
    // located must already be true, because ToVoxel refuses a space that is not located. Inverting
    // the translation column then only tests whether the matrix has an inverse; x, y and z are
    // discarded.
    space.located = true;
    // A singular affine (a zero voxel size) places nothing.
    space.located = space.ToVoxel(origin, x, y, z);
    return space;
}

cdiPaneSpace cdiPaneSpace::Centred(int nx, int ny, int nz, double dx, double dy, double dz)
{
    cdiPaneSpace space;
    // The !(d > 0.0) form also rejects NaN spacings.
    if (nx < 1 || ny < 1 || nz < 1 || !(dx > 0.0) || !(dy > 0.0) || !(dz > 0.0) ||
        !std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz))
        return space;
    // For nx = 3 and dx = 2, voxel 0 lies at -2 mm and voxel 2 at +2 mm. The y row is negated, so
    // y index 0 lies at +(ny - 1)/2 dy.
    const double matrix[3][4] = {{dx, 0.0, 0.0, -(nx - 1) / 2.0 * dx},
                                 {0.0, -dy, 0.0, (ny - 1) / 2.0 * dy},
                                 {0.0, 0.0, dz, -(nz - 1) / 2.0 * dz}};
    return FromAffine(matrix);
}

void cdiPaneSpace::Affine(double out[3][4]) const
{
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            out[row][column] = affine[row][column];
}

void cdiPaneSpace::ToMm(double x, double y, double z, double mm[3]) const
{
    for (int row = 0; row < 3; ++row)
        mm[row] = affine[row][0] * x + affine[row][1] * y + affine[row][2] * z + affine[row][3];
}

bool cdiPaneSpace::ToVoxel(const double mm[3], double& x, double& y, double& z) const
{
    if (!located)
        return false;
    const double(*a)[4] = affine;
    // The inverse of the 3 x 3 part by its adjugate.
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (!std::isfinite(det) || det == 0.0)
        return false;
    // b is the position with the translation removed. Each coordinate below is a row of the
    // adjugate applied to b and divided by the determinant.
    const double b[3] = {mm[0] - a[0][3], mm[1] - a[1][3], mm[2] - a[2][3]};
    x = ((a[1][1] * a[2][2] - a[1][2] * a[2][1]) * b[0] +
         (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * b[1] +
         (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * b[2]) /
        det;
    y = ((a[1][2] * a[2][0] - a[1][0] * a[2][2]) * b[0] +
         (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * b[1] +
         (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * b[2]) /
        det;
    z = ((a[1][0] * a[2][1] - a[1][1] * a[2][0]) * b[0] +
         (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * b[1] +
         (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * b[2]) /
        det;
    // x, y and z are written even when this returns false for results that overflow.
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}
