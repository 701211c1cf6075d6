// The one volume type: a dense 3-D grid of doubles with voxel spacings.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Storage order, used by every file of the project: voxel (x, y, z) lives at
// index x + nx * (y + ny * z). x varies fastest, then y, then z; a volume is a
// stack of nz slices, each slice ny rows of nx values. Use Index() or the
// accessors rather than writing the formula again.
class cdiScalarDataset {
  public:
    cdiScalarDataset();
    // Sizes must be positive with a product of at most INT_MAX; otherwise an
    // "ERROR: " line is logged and the dataset is empty (0 x 0 x 0, no values).
    cdiScalarDataset(int nx, int ny, int nz, double delx = 1.0, double dely = 1.0,
                     double delz = 1.0);
    // For a volume that is about to be overwritten whole: the values are left
    // unset instead of being filled with zeros first.
    struct Uninitialised {};
    cdiScalarDataset(int nx, int ny, int nz, double delx, double dely, double delz, Uninitialised);
    cdiScalarDataset(const cdiScalarDataset& other);
    // Takes over the other's values without copying; the other is left without values.
    cdiScalarDataset(cdiScalarDataset&& other) noexcept;
    ~cdiScalarDataset();

    // Frees the values early; sizes and spacings stay. Safe to call twice.
    void deleteScalarDataset();

    // Replaces the values by nx * ny * nz zeros and stores the spacings. Invalid
    // sizes are rejected with an "ERROR: " line; the dataset is then unchanged
    // and false is returned.
    bool SetSize(int nx, int ny, int nz, double delx = 1.0, double dely = 1.0, double delz = 1.0);

    int GetNx() const { return nx; }
    int GetNy() const { return ny; }
    int GetNz() const { return nz; }
    double Getdelx() const { return delx; }
    double Getdely() const { return dely; }
    double Getdelz() const { return delz; }

    // No range check: callers keep 0 <= x < nx, 0 <= y < ny, 0 <= z < nz.
    void SetValue(int x, int y, int z, double v) { data[Index(x, y, z)] = v; }
    double GetValue(int x, int y, int z) const { return data[Index(x, y, z)]; }

    std::size_t Index(int x, int y, int z) const
    {
        return static_cast<std::size_t>(x) +
               static_cast<std::size_t>(nx) *
                   (static_cast<std::size_t>(y) + static_cast<std::size_t>(ny) * z);
    }
    // Number of voxels (nx * ny * nz), and the values in storage order; null
    // after deleteScalarDataset.
    std::size_t Size() const
    {
        return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) *
               static_cast<std::size_t>(nz);
    }
    double* Data() { return data.get(); }
    const double* Data() const { return data.get(); }
    bool HasData() const { return data != nullptr; }

    cdiScalarDataset operator+(const cdiScalarDataset& other) const;
    cdiScalarDataset operator-(const cdiScalarDataset& other) const;
    cdiScalarDataset operator*(const cdiScalarDataset& other) const;
    cdiScalarDataset operator*(double s) const;
    cdiScalarDataset operator/(double s) const;
    // Copies the values of an equally sized dataset; never reallocates and keeps
    // this dataset's spacings. On a size mismatch logs it and copies nothing.
    cdiScalarDataset& operator=(const cdiScalarDataset& other);
    // The same checks and result as the copy, but the values are taken over
    // instead of copied (the other is left without values when they were).
    cdiScalarDataset& operator=(cdiScalarDataset&& other) noexcept;

    // Voxel-wise in place: the same sums as the operators above, without a new
    // volume. A size mismatch is logged as by the operators and changes nothing.
    cdiScalarDataset& operator-=(const cdiScalarDataset& other);
    cdiScalarDataset& operator*=(const cdiScalarDataset& other);
    cdiScalarDataset& operator*=(double s);
    cdiScalarDataset& operator/=(double s);

    // Exchanges sizes, spacings and values with other, without copying values.
    void Swap(cdiScalarDataset& other) noexcept;

    // Rotates every slice by quarterTurns quarter turns counter-clockwise (x to
    // the right, y downwards). Odd counts need square slices; on non-square
    // slices they log an error and leave the volume unchanged.
    void rotate90(int quarterTurns);
    // Cyclic shift by round(d) whole voxels along each axis.
    void translate(double dx, double dy, double dz);
    // Rounds half away from zero.
    static int round(double v);

    // True when the sizes are positive and their product is at most INT_MAX.
    static bool ValidSize(long long nx, long long ny, long long nz);
    // The one-line message for invalid sizes.
    static std::string SizeError(long long nx, long long ny, long long nz);
    // ValidSize that logs SizeError's line for invalid sizes.
    static bool CheckSize(long long nx, long long ny, long long nz);
    // True when the dataset has values and is at least nx x ny x nz; otherwise
    // logs "ERROR: Volume of ... is smaller than the <what> size ..." and is false.
    bool Covers(int nx, int ny, int nz, const char* what) const;
    // The check behind both: the dataset has values and is at least nx x ny x nz.
    bool IsAtLeast(long long nx, long long ny, long long nz) const;
    // The kernels' form: logs "ERROR: <what> dataset of ... is smaller than the
    // size set, ..." when the dataset is smaller than the sizes a kernel was given.
    bool CoversSizeSet(long long nx, long long ny, long long nz, const char* what) const;

  private:
    // Constructors' allocation: invalid sizes leave an empty 0 x 0 x 0 dataset.
    void Allocate(int nx, int ny, int nz, bool zeroed);
    enum class Op { Add, Subtract, Multiply };
    cdiScalarDataset Combine(const cdiScalarDataset& other, Op op) const;
    // Logs the first mismatching axis and returns false when sizes differ.
    bool SameSize(const cdiScalarDataset& other) const;

    std::unique_ptr<double[]> data;
    int nx = 1;
    int ny = 1;
    int nz = 1;
    double delx = 1.0;
    double dely = 1.0;
    double delz = 1.0;
};
