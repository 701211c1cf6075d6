// Tests of the NIfTI writer and reader: round trips, geometry, damaged and foreign files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "cdiNiftiFile.h"
#include "cdiTestUtil.h"

namespace {

// A volume whose every voxel tells where it is, with values no float could hold.
cdiScalarDataset Numbered(int nx, int ny, int nz)
{
    // Each voxel gets x + 100 y + 10000 z + 1/3; voxel (2, 1, 0) holds 102.333... The third makes
    // every value inexact in float, so exact equality after a round trip shows the values were
    // stored as doubles.
    cdiScalarDataset volume(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                volume.SetValue(x, y, z, x + 100.0 * y + 10000.0 * z + 1.0 / 3.0);
    return volume;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; it is empty when the file cannot be opened.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(cdiNiftiFile, RoundTripKeepsSizesValuesAndVoxelSizes)
{
    const struct {
        const char* name;
        int nx, ny, nz;
    } cases[] = {{"a.nii.gz", 5, 3, 2}, {"b.nii", 8, 8, 1}, {"c.NII.GZ", 200, 3, 2}};
    TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cdiScalarDataset written = Numbered(c.nx, c.ny, c.nz);
        // The voxel sizes written come back as the dataset's spacing (Getdelx and the others), and
        // the description comes back in the geometry.
        cdiNiftiGeometry geometry;
        geometry.voxelMm[0] = 1.5;
        geometry.voxelMm[1] = 2.5;
        geometry.voxelMm[2] = 5.0;
        geometry.description = "Jz [A/m^2]";
        std::string error;
        ASSERT_TRUE(cdiWriteNifti(folder.File(c.name), written, geometry, error)) << error;

        cdiScalarDataset read;
        cdiNiftiGeometry back;
        ASSERT_TRUE(cdiReadNifti(folder.File(c.name), read, back, error)) << error;
        ASSERT_EQ(read.GetNx(), c.nx);
        ASSERT_EQ(read.GetNy(), c.ny);
        ASSERT_EQ(read.GetNz(), c.nz);
        // Values are compared exactly, not within a tolerance, since none may be rounded.
        for (std::size_t i = 0; i < written.Size(); ++i)
            ASSERT_EQ(read.Data()[i], written.Data()[i]) << "voxel " << i;
        EXPECT_DOUBLE_EQ(read.Getdelx(), 1.5);
        EXPECT_DOUBLE_EQ(read.Getdely(), 2.5);
        EXPECT_DOUBLE_EQ(read.Getdelz(), 5.0);
        EXPECT_EQ(back.description, "Jz [A/m^2]");
    }
}

TEST(cdiNiftiFile, CompressionFollowsTheName)
{
    TempDir folder;
    const cdiScalarDataset volume = Numbered(4, 4, 2);
    std::string error;
    // A default geometry `{}` is enough to write a file.
    ASSERT_TRUE(cdiWriteNifti(folder.File("v.nii.gz"), volume, {}, error)) << error;
    ASSERT_TRUE(cdiWriteNifti(folder.File("v.nii"), volume, {}, error)) << error;
    const std::string gz = ReadBytes(folder.File("v.nii.gz"));
    const std::string plain = ReadBytes(folder.File("v.nii"));
    ASSERT_GE(gz.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f); // gzip magic
    EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
    // The plain file is the 348-byte header plus 4 bytes before the data at offset 352, then 4 * 4
    // * 2 = 32 voxels of 8 bytes: 608 bytes.
    EXPECT_EQ(plain.size(), 352u + 8u * 32u);
    // Bytes 344 to 347 of a NIfTI-1 header hold the magic "n+1\0" of a single-file image.
    EXPECT_EQ(plain.substr(344, 4), std::string("n+1\0", 4));
}

TEST(cdiNiftiFile, ReplacesAnEarlierFileAndLeavesNoTemporaryFile)
{
    TempDir folder;
    std::string error;
    ASSERT_TRUE(cdiWriteNifti(folder.File("v.nii.gz"), Numbered(4, 4, 1), {}, error));
    // A second write with another shape replaces the first; the read-back width of 8 proves the
    // new file is there.
    ASSERT_TRUE(cdiWriteNifti(folder.File("v.nii.gz"), Numbered(8, 2, 1), {}, error));
    cdiScalarDataset read;
    ASSERT_TRUE(cdiReadNifti(folder.File("v.nii.gz"), read, error)) << error;
    EXPECT_EQ(read.GetNx(), 8);
    int files = 0;
    // Exactly one entry in the folder means no temporary file was left beside the result.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(cdiNiftiFile, RefusesWhatItCannotWrite)
{
    TempDir folder;
    std::string error;
    cdiNiftiGeometry flat;
    // A voxel size of zero is refused before anything is written.
    flat.voxelMm[2] = 0.0;
    EXPECT_FALSE(cdiWriteNifti(folder.File("v.nii.gz"), Numbered(2, 2, 1), flat, error));
    EXPECT_NE(error.find("voxel sizes"), std::string::npos) << error;
    // A folder that does not exist makes the write fail, and the error names the path.
    EXPECT_FALSE(cdiWriteNifti(folder.File("missing/v.nii.gz"), Numbered(2, 2, 1), {}, error));
    EXPECT_NE(error.find("missing/v.nii.gz"), std::string::npos) << error;
    cdiScalarDataset empty;
    // An emptied dataset is refused, and no file is created for it.
    empty.deleteScalarDataset();
    EXPECT_FALSE(cdiWriteNifti(folder.File("e.nii.gz"), empty, {}, error));
    EXPECT_FALSE(std::filesystem::exists(folder.File("e.nii.gz")));
}

TEST(cdiNiftiFile, BadFilesAreRefusedWithOneLineAndTheVolumeKept)
{
    TempDir folder;
    std::string error;
    ASSERT_TRUE(cdiWriteNifti(folder.File("good.nii"), Numbered(6, 5, 4), {}, error));
    const std::string good = ReadBytes(folder.File("good.nii"));
    // Dropping the last 8 bytes removes one double, so the header is whole but the values fall
    // short.
    WriteBytes(folder.File("short.nii"), good.substr(0, good.size() - 8));
    WriteBytes(folder.File("header.nii"), good.substr(0, 100));
    WriteBytes(folder.File("text.nii"), "not a NIfTI file at all\n");
    WriteBytes(folder.File("empty.nii.gz"), "");
    std::string fourD = good;
    // dim is an array of shorts at offset 40, so dim[0] is at byte 40 and dim[4] at byte 48.
    fourD[40] = 4; // dim[0]
    fourD[48] = 2; // dim[4]: two volumes
    WriteBytes(folder.File("four.nii"), fourD);
    std::filesystem::create_directory(folder.File("folder.nii"));
    // 400 bytes is past the header length, so only the size field in the first four bytes can
    // reject it.
    WriteBytes(folder.File("junk.nii"), std::string(400, 'x'));

    // Each with the reason it cannot be read.
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"short.nii", "values of the NIfTI file"},
        {"header.nii", "holds 100 bytes, fewer than the 348 of a NIfTI-1 header."},
        {"text.nii", "holds 24 bytes, fewer than the 348"},
        {"junk.nii", "its first four bytes do not give the header size 348"},
        {"empty.nii.gz", "it is empty"},
        {"four.nii", "holds more than one volume"},
        {"folder.nii", "Cannot open the NIfTI file"},
        {"absent.nii", "Cannot open the NIfTI file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The volume is filled before each failed read so the test can check that a failed read
        // leaves it as it was.
        cdiScalarDataset volume(2, 2, 1);
        volume.SetValue(1, 1, 0, 7.0);
        error.clear();
        EXPECT_FALSE(cdiReadNifti(folder.File(c.name), volume, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The error must be a single line, with no newline in it.
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(volume.GetNx(), 2);
        EXPECT_EQ(volume.GetValue(1, 1, 0), 7.0);
    }
}

TEST(cdiNiftiFile, KnowsItsNames)
{
    EXPECT_TRUE(cdiIsNiftiName("Jz.nii"));
    EXPECT_TRUE(cdiIsNiftiName("dir/Jz.NII.gz"));
    EXPECT_FALSE(cdiIsNiftiName("Jz.dat"));
    // ".gz" alone is not a NIfTI name; only ".nii" or ".nii.gz" is, in any case.
    EXPECT_FALSE(cdiIsNiftiName("Jz.gz"));
    EXPECT_FALSE(cdiIsNiftiName("nii"));
}

// Values that compress go into gzip members that are much smaller; values that do not
// (noise) are stored, a few bytes a MiB larger than they are. Either way the file
// reads back exactly, across members of a MiB each.
TEST(cdiNiftiFile, CompressibleValuesShrinkAndNoiseIsStored)
{
    TempDir folder;
    // 128 * 128 * 20 = 327680 voxels of 8 bytes is 2621440 bytes (2.5 MiB), which needs three
    // members of a MiB.
    cdiScalarDataset smooth(128, 128, 20), noise(128, 128, 20); // 2.5 MiB: three members
    std::uint64_t state = 88172645463325252ull;
    for (std::size_t i = 0; i < noise.Size(); ++i) {
        smooth.Data()[i] = static_cast<double>(i % 128);
        state ^= state << 13; // xorshift64: every bit of the value random, never a NaN
        state ^= state >> 7;
        state ^= state << 17;
        // The mask clears the sign bit and the lowest exponent bit, so the exponent is never all
        // ones. No value is then an infinity or a NaN, and == still holds for equal bits.
        const std::uint64_t bits = state & 0x7fefffffffffffffull;
        std::memcpy(&noise.Data()[i], &bits, sizeof bits);
    }
    // The size of the plain file: a 352-byte header and the doubles.
    const std::size_t plainBytes = 352 + smooth.Size() * sizeof(double);
    const struct {
        const char* name;
        const cdiScalarDataset& volume;
        double smallest, largest; // of the plain file's size
    } cases[] = {{"smooth.nii.gz", smooth, 0.0, 0.1}, {"noise.nii.gz", noise, 1.0, 1.001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(cdiWriteNifti(folder.File(c.name), c.volume, {}, error)) << error;
        const double size = static_cast<double>(ReadBytes(folder.File(c.name)).size());
        EXPECT_GE(size, c.smallest * plainBytes);
        EXPECT_LE(size, c.largest * plainBytes);
        cdiScalarDataset read;
        ASSERT_TRUE(cdiReadNifti(folder.File(c.name), read, error)) << error;
        ASSERT_EQ(read.Size(), c.volume.Size());
        // Comparing with == is exact here because no noise value is a NaN.
        EXPECT_TRUE(std::equal(read.Data(), read.Data() + read.Size(), c.volume.Data()));
    }
}
